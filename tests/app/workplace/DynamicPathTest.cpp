// The dynamic workplace path from join payloads of the dev back end (and a few built here): the
// templates, the server's layout, the modelled depot built over frames, the photographed site and
// the walk plate, with the board's load chip, the statuses and the races around a model that loads.
#include <gmock/gmock.h>

#include "app/workplace/TarvelSiteAtmosphere.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "app/workplace/TarvelWorkplaceGlb.h"
#include "devserver/lib/WorkplaceModel.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MeshRenderer.h"
#include "tests/app/workplace/ScenarioFixture.h"

namespace workplace_tests {
namespace {

using ::testing::ElementsAre;
using Walkable = Tarvel::XR::TarvelWalkableWorkplace;

// Adds to ScenarioFixture one extra media file, a payload builder for modelled sites, and helpers
// that look into the active workplace or count traces: downloads, imported models, calls on the
// board.
class DynamicPath : public ScenarioFixture {
 protected:
  static void SetUpTestSuite() {
    ScenarioFixture::SetUpTestSuite();
    // Nineteen bytes are one short of the 12-byte GLB header plus the 8-byte header of its first
    // chunk. The model failure test expects "workplace file was empty" for this file, not "not a
    // glb".
    extraMedia = {{"workplace-sim-19.glb", std::string(19, 'g')}};
  }
  static void TearDownTestSuite() {
    // extraMedia is static and outlives the suite, so without this a later suite on the same
    // fixture would still carry the file.
    extraMedia.clear();
    ScenarioFixture::TearDownTestSuite();
  }

  // A payload of the modelled depot's configuration with another title and model link.
  static std::string Modelled(const std::string& title, const std::string& glb, const std::string& scenario = "depot-1") {
    // The arguments are spliced into the JSON unescaped, so a quote or backslash in one of them
    // would break the payload. "simulated_mesh" and the model link belong together: without the
    // link the site does not count as modelled.
    return R"({"success":true,"mode":"dynamic","scene_config":{"scenario_id":")" + scenario + R"(","title":")" + title +
           R"(","media":{"scene_place":"simulated_mesh","workplace_glb":")" + glb +
           R"("},"workplace":{"template":"warehouse","hour":0}}})";
  }
  std::size_t Downloads(const std::string& file) const {
    std::size_t n = 0;
    // Adds one for each request with exactly this path, repeats included, so a second download of
    // the same model shows as 2.
    for (const auto& r : server.Requests()) n += r.path == "/media/" + file;
    return n;
  }
  engine::GameObject* Child(const std::string& name) {
    return In([&]() -> engine::GameObject* {
      // Searches below the active root, so a hit proves the object belongs to the current
      // workplace. The result is null both for a missing child and for no workplace at all; a
      // check for absence needs another check that a workplace stands.
      engine::Transform* root = Walkable::ActiveRoot();
      engine::Transform* t = root ? root->Find(name) : nullptr;
      return t ? &t->gameObject() : nullptr;
    });
  }
  std::size_t ImportedModels() {
    return In([] {
      std::size_t n = 0;
      // Goes through the player's objects rather than the active root's children, so a model that
      // a late load left outside the workplace is counted too.
      for (engine::GameObject* go : engine::Player::Current().AllObjects(true)) n += go->name() == "TQ_ImportedWorkplace";
      return n;
    });
  }
  // Starts an apply and runs until the board has been told the model is loading.
  engine::Task<void> StartModelled(const std::string& json) {
    // Returns the task unfinished, so the caller can dismiss, replace or destroy something in the
    // middle of the load and then wait for its end. An earlier "load Loading the workplace" still
    // in the board's list would end the wait too early.
    engine::Task<void> task = In([&] { return controller->ApplyAsync(Payload(json)); });
    EXPECT_TRUE(player->RunUntil([&] { return Called("load Loading the workplace"); }, 30));
    return task;
  }
  bool Called(const std::string& call) const {
    // Compares the whole entry, verb and text together, so a load step needs its full message
    // while "present" stands alone.
    return std::find(board->calls.begin(), board->calls.end(), call) != board->calls.end();
  }
};

TEST_F(DynamicPath, EachTemplateFromTheBackEndBecomesAWalkableWorkplaceWithPinsOnItsStations) {
  struct Case {
    const char* scenario;
    // The trench has its own wording. The others put the pack in brackets, and it can differ from
    // the template's name: the plant becomes plant_floor.
    const char* status;
    std::size_t stations;
  };
  const Case cases[] = {
      {"demo-template-trench", "Walk Coast road works. Roadworks site, cliff on your left. Stick and teleport. Pins:2", 6},
      {"demo-template-plant", "Walk Processing plant (plant_floor). Stick and teleport, same as the lobby. Pins:1", 6},
      {"demo-template-clinic", "Walk Treatment room (clinic_room). Stick and teleport, same as the lobby. Pins:1", 6},
      {"demo-template-warehouse", "Walk Distribution warehouse (warehouse). Stick and teleport, same as the lobby. Pins:1", 6},
      {"demo-template-kitchen", "Walk Commercial kitchen (kitchen). Stick and teleport, same as the lobby. Pins:1", 5},
      {"demo-template-induction", "Walk Site induction (induction_room). Stick and teleport, same as the lobby. Pins:1", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // The match below covers the whole list, so a "clear" left from the previous template would
    // fail the next round.
    board->calls.clear();
    Apply(JoinScenario(c.scenario, "dynamic"));
    EXPECT_TRUE(Said(c.status));
    EXPECT_TRUE(Said("PPE: hi_vis_vest, safety_boots"));
    EXPECT_EQ(In([] { return Walkable::Stations().size(); }), c.stations);
    // The walkable path reports no progress and does not enter the scenario view.
    EXPECT_THAT(board->calls, ElementsAre("clear"));
    // The number after "Pins:" is just text in the status; this shows that markers were really
    // spawned.
    EXPECT_FALSE(Markers().Spawned().empty());
  }
  EXPECT_EQ(Find("TQ_WorkplaceFloor"), nullptr);
}

TEST_F(DynamicPath, TheServerLayoutIsACoastalSiteWithItsOwnCrew) {
  Apply(JoinScenario("demo-server-layout", "dynamic"));
  EXPECT_TRUE(Said("Walk Harbour wall repair. Workplace from the server (11 parts). Stick and teleport. Pins:2"));
  EXPECT_NE(Child("ContainerA"), nullptr);
  EXPECT_NE(Child("TQ_Npc_Dogman"), nullptr);
  // The null result carries weight because the two checks above found other children under the
  // same root.
  EXPECT_EQ(Child("TQ_Npc_Barrier crew"), nullptr);
  EXPECT_EQ(In([] { return Walkable::Stations().size(); }), 4u);
  // 15.5 is exact in binary floating point, so a plain equality check is enough.
  EXPECT_EQ(In([] { return Tarvel::XR::TarvelSiteAtmosphere::ShiftHour(); }), 15.5f);
  EXPECT_NE(Find("TQ_Snd_Wind"), nullptr);
  // Server props never get a walk plate.
  EXPECT_EQ(Find("TQ_WalkPlate"), nullptr);
}

TEST_F(DynamicPath, TheModelledDepotIsBuiltOverFramesAndEnteredAgainWithoutADownload) {
  auto join = JoinScenario("demo-modelled-depot", "dynamic");
  Apply(join);
  // Order counts here: three loading steps, then the workplace is presented, and the chip is
  // cleared last.
  EXPECT_THAT(board->calls, ElementsAre("load Opening the workplace", "load Loading the workplace",
                                        "load Placing the task panels", "present", "clear"));
  EXPECT_TRUE(Said("Inside Parts depot. Walk to the panel ahead, read it, and confirm it. The next panel is further "
                   "along. EXIT SCENARIO returns to the lobby."));
  EXPECT_NE(Child("TQ_ImportedWorkplace"), nullptr);
  EXPECT_NE(Child("TQ_WalkFloor"), nullptr);
  const auto stations = In([] { return Walkable::Stations(); });
  // Stops the test on a wrong count, because the next lines index into the list.
  ASSERT_EQ(stations.size(), 5u);
  EXPECT_NEAR(stations[0].z, 2, 1e-4);  // "TQ_Station_1", 2 m ahead of the worker
  EXPECT_NEAR(stations[1].x, -3, 1e-4);
  EXPECT_EQ(In([] { return Tarvel::XR::TarvelSiteAtmosphere::ShiftHour(); }), 14.0f);
  EXPECT_EQ(Child("TQ_Npc_Barrier crew"), nullptr);  // a model site has no crew
  EXPECT_EQ(Downloads(devserver::WorkplaceModelName), 1u);

  // Leaves only the second entry's calls in the list. Re-entry shows no loading step, and the
  // download and model counts both stay at 1.
  board->calls.clear();
  Apply(join);
  EXPECT_TRUE(Said("Back in Parts depot. EXIT SCENARIO leaves the workplace."));
  EXPECT_THAT(board->calls, ElementsAre("present", "clear"));
  EXPECT_EQ(Downloads(devserver::WorkplaceModelName), 1u);
  EXPECT_EQ(ImportedModels(), 1u);

  // Once the workplace was dismissed, the same scenario downloads and builds again.
  In([] { Walkable::Dismiss(); });
  Apply(join);
  // The count runs on over the whole test, so 2 means exactly one further download after the
  // dismissal.
  EXPECT_EQ(Downloads(devserver::WorkplaceModelName), 2u);
  // Gives the dismissed model a frame to disappear before counting; the one left is then the new
  // model.
  player->RunFrames(1);
  EXPECT_EQ(ImportedModels(), 1u);
}

TEST_F(DynamicPath, ReEntryIgnoresTheCaseOfTheScenarioId) {
  Apply(Modelled("Depot test", "{media}/workplace-sim.glb", "Depot-Case"));
  // Each letter of the id changes case while title and link stay the same, so the id's spelling is
  // the only difference between the two payloads.
  Apply(Modelled("Depot test", "{media}/workplace-sim.glb", "dEPOT-cASE"));
  EXPECT_TRUE(Said("Back in Depot test. EXIT SCENARIO leaves the workplace."));
  EXPECT_EQ(Downloads(devserver::WorkplaceModelName), 1u);
}

TEST_F(DynamicPath, AModelThatCannotBeBuiltSendsTheWorkerBackOnce) {
  struct Case {
    const char* link;
    const char* warning;
  };
  // One case for each way to fail: a file too short to hold a GLB, bytes that are no GLB, and a
  // download that ends in 404.
  const Case cases[] = {
      {"{media}/workplace-sim-19.glb", "workplace file was empty"},
      {"{media}/broken.jpg?workplace-sim", "not a glb"},
      {"{media}/missing-workplace-sim.glb", "download 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    board->calls.clear();
    // The title is the same in each round, so the failure status of the round before would
    // otherwise satisfy the check below. The log needs no clearing, as each case expects a
    // different warning.
    statuses.clear();
    Apply(Modelled("Depot test", c.link));
    EXPECT_TRUE(LogHas(std::string("[Tarvel Scene] modelled workplace failed: ") + c.warning));
    EXPECT_TRUE(Said("Media apply failed: Depot test"));
    // Counts instead of using Called, so that telling the worker twice about one failure also
    // fails the test.
    EXPECT_EQ(std::count(board->calls.begin(), board->calls.end(),
                         "failed The workplace model did not finish. You are back in the lobby."),
              1);
    EXPECT_EQ(board->calls.back(), "clear");
    EXPECT_FALSE(Called("present"));
  }
}

TEST_F(DynamicPath, AModelFinishedAfterItsWorkplaceWasDismissedIsDestroyed) {
  engine::Task<void> task = StartModelled(Modelled("Depot test", "{media}/workplace-sim.glb"));
  In([] { Walkable::Dismiss(); });
  // The apply has to finish by itself although its workplace is gone; a task that hangs stops the
  // test here.
  ASSERT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, 30));
  player->RunFrames(1);
  EXPECT_EQ(ImportedModels(), 0u);
  EXPECT_FALSE(Called("present"));
  EXPECT_EQ(board->calls.back(), "clear");
  // rfind with position 0 matches only at the start of the text, so any "Inside ..." status
  // counts, whatever its title.
  EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](const std::string& s) { return s.rfind("Inside", 0) == 0; }), 0);
}

TEST_F(DynamicPath, AModelFinishedAfterANewerApplyIsNotAttachedToTheNewerWorkplace) {
  // Fetched before the model load starts, so the newer apply can follow at once while the model is
  // still loading.
  auto plant = JoinScenario("demo-template-plant", "dynamic");
  engine::Task<void> first = StartModelled(Modelled("Depot test", "{media}/workplace-sim.glb"));
  Apply(plant);
  ASSERT_TRUE(player->RunUntil([&] { return first.IsCompleted(); }, 30));
  player->RunFrames(1);
  EXPECT_EQ(ImportedModels(), 0u);
  // The plant's slab and its six stations show that the late model neither replaced nor disturbed
  // the newer workplace.
  EXPECT_NE(Child("Slab"), nullptr);
  EXPECT_EQ(In([] { return Walkable::Stations().size(); }), 6u);
  EXPECT_FALSE(Said("Inside Depot test. Walk to the panel ahead, read it, and confirm it. The next panel is further "
                    "along. EXIT SCENARIO returns to the lobby."));
}

TEST_F(DynamicPath, AControllerDestroyedWhileItsModelLoadsEndsQuietlyAndTakesTheModelAlong) {
  engine::Task<void> task = StartModelled(Modelled("Depot test", "{media}/workplace-sim.glb"));
  EXPECT_EQ(ImportedModels(), 1u);  // the loader's root, still being filled
  // Taken before the controller goes, so the last check proves that the abandoned apply reports
  // nothing more.
  const std::size_t said = statuses.size();
  In([&] { engine::Object::Destroy(&controller->gameObject()); });
  ASSERT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, 30));
  // Losing its controller counts as a normal end for the apply, not as an error.
  EXPECT_FALSE(task.IsFaulted());
  player->RunFrames(1);
  EXPECT_EQ(ImportedModels(), 0u);
  EXPECT_EQ(statuses.size(), said);
}

TEST_F(DynamicPath, APhotographedSiteShowsItsSkyPlateOverTheFloorOnly) {
  NeedMedia();
  Apply(JoinScenario("demo-varnel-ridge-lookout", "dynamic"));
  EXPECT_TRUE(Said("Inside Varnel Ridge lookout. Task panels are on the pad. EXIT SCENARIO returns to the lobby."));
  EXPECT_THAT(board->calls, ElementsAre("load Loading the photograph", "load Placing the task panels", "present", "clear"));
  EXPECT_NE(Find("TQ_SkyPlate"), nullptr);
  EXPECT_FALSE(In([] { return engine::Graphics::Current().renderSettings.fog; }));
  // The road object stays in the workplace; only its renderer is off, so the photograph shows in
  // its place.
  EXPECT_FALSE(Child("Road")->GetComponent<engine::MeshRenderer>()->enabled());
  EXPECT_TRUE(Markers().Spawned().empty());

  // With the site's model, the model comes first and stays visible; a video plate is no photograph.
  board->calls.clear();
  // Uses a scenario id of its own, and gives the same site both a photograph and a model link.
  const std::string site = R"({"mode":"dynamic","scene_config":{"scenario_id":"VARNEL-RIDGE-2","title":"Ridge",)"
                           R"("media":{"plate_poster":"{media}/plate360.jpg","workplace_glb":"{media}/site-model.glb"},)"
                           R"("workplace":{"template":"road"}}})";
  Apply(site);
  EXPECT_THAT(board->calls, ElementsAre("load Loading the workplace", "load Loading the photograph",
                                        "load Placing the task panels", "present", "clear"));
  ASSERT_NE(Child("TQ_ImportedWorkplace"), nullptr);
  // Unlike the road above, the model's parts keep their renderers on under the sky plate.
  EXPECT_TRUE(Child("TQ_ImportedWorkplace")->transform().Find("Press")->gameObject().GetComponent<engine::MeshRenderer>()->enabled());
  EXPECT_EQ(In([] { return Walkable::Stations().size(); }), 5u);

  // The id and the model link are unchanged, yet with a video in place of the photograph the
  // status is the plain one for the road template.
  Apply(engine::ReplaceAll(site, "plate360.jpg", "recording360.mp4"));
  EXPECT_TRUE(Said("Walk Ridge. Roadworks site, cliff on your left. Stick and teleport. Pins:0"));
}

TEST_F(DynamicPath, AWalkPlateReplacesTheMeshesOfABuiltInIndoorLayout) {
  NeedMedia();
  Apply(R"({"mode":"dynamic","scene_config":{"scenario_id":"clinic-photo","title":"Clinic test","ppe_checklist":["gloves"],)"
        R"("media":{"plate_poster":"{media}/plate360.jpg"},"workplace":{"template":"clinic"}}})");
  EXPECT_TRUE(Said("Walk Clinic test. The photograph is the workplace. Stick and teleport, same as the lobby. Pins:0"));
  EXPECT_TRUE(Said("PPE: gloves"));
  EXPECT_NE(Find("TQ_WalkPlate"), nullptr);
  // The photograph stands in for the built meshes, so the bed is hidden while the workplace title
  // below stays active.
  EXPECT_FALSE(Child("Bed")->GetComponent<engine::MeshRenderer>()->enabled());
  EXPECT_TRUE(Child("TQ_WorkplaceTitle")->activeSelf());

  // The trench never gets a walk plate; a photograph that cannot be shown leaves the plain status.
  Apply(R"({"mode":"dynamic","scene_config":{"title":"Trench","media":{"plate_poster":"{media}/plate360.jpg"},)"
        R"("workplace":{"template":"trench"}}})");
  EXPECT_TRUE(Said("Walk Trench. Roadworks site, cliff on your left. Stick and teleport. Pins:0"));
  Apply(R"({"mode":"dynamic","scene_config":{"title":"Broken","media":{"plate_poster":"{media}/broken.jpg"},)"
        R"("workplace":{"template":"kitchen"}}})");
  // The failed plate is logged and the apply carries on, so the kitchen is announced by its pack
  // as if no photograph had been given.
  EXPECT_TRUE(LogHas("[Tarvel Scene] walk plate failed: "));
  EXPECT_TRUE(Said("Walk Broken (kitchen). Stick and teleport, same as the lobby. Pins:0"));
}

TEST_F(DynamicPath, WithoutAModelFileOrAConfigurationThePathStillBuildsAWorkplace) {
  // "simulated_mesh" without a model link is not modelled.
  Apply(R"({"mode":"dynamic","session":{"unity_template":"kitchen"},"scene_config":{"title":"Mesh",)"
        R"("media":{"scene_place":"simulated_mesh"}}})");
  // The configuration names no template, so the session's unity_template supplies the kitchen.
  EXPECT_TRUE(Said("Walk Mesh (kitchen). Stick and teleport, same as the lobby. Pins:0"));
  // No configuration: the template names the title and the pack.
  Apply(R"({"mode":"dynamic","session":{"unity_template":"Warehouse 3"}})");
  // "Warehouse 3" is kept unchanged as the title, while the pack is reduced to warehouse.
  EXPECT_TRUE(Said("Walk Warehouse 3 (warehouse). Stick and teleport, same as the lobby. Pins:0"));
}

}  // namespace
}  // namespace workplace_tests
