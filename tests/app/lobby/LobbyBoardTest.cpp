// The lobby board as a person meets it: shown in front of the head after sign-in, following the
// head by yaw, its pages, keypad and catalogue picks pressed with the controller's ray.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Camera.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRRig.h"
#include "tests/app/lobby/LobbyFixture.h"

using engine::GameObject;
using engine::Vector3;
using Tarvel::UI::LobbyPage;
using Tarvel::UI::TarvelLobbyOverlay;

namespace {

// Adds two pose readings to the shared fixture, both taken by path from the live scene through In.
// A test moves the head or trigger, lets frames run, then reads where the board has got to.
struct LobbyBoardTest : LobbyFixture {
  Vector3 Position(LobbyApp& a, const std::string& path) {
    return In(a, [&] {
      // A path that finds nothing gives -99 on each axis, far from every expected position, so the
      // nearness checks fail with a readable value instead of the lookup crashing.
      GameObject* go = GameObject::Find(path, true);
      return go ? go->transform().position() : Vector3{-99, -99, -99};
    });
  }
  // Degrees about the vertical axis, so a head turned by SetLook(90, 0) is matched by a board yaw
  // of 90. The path must name an existing object.
  float Yaw(LobbyApp& a, const std::string& path) {
    return In(a, [&] { return GameObject::Find(path, true)->transform().eulerAngles().y; });
  }
};

TEST_F(LobbyBoardTest, AfterSignInTheBoardStandsBeforeTheHeadAndFollowsItByYawAboveTheFloor) {
  LobbyApp& a = Add("Ann");
  Board* board = BoardOf(a);
  // An assertion that stops the test, because the lines below dereference the board.
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->PageName(), "Modes");
  EXPECT_EQ(board->ModeName(), "dynamic");
  EXPECT_TRUE(Active(a, std::string(kPanel) + "PageModes/DynBtn"));
  EXPECT_FALSE(Active(a, std::string(kPanel) + "PageDynamic"));
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "Title"), "Tarvel Lobby");
  // Every button of the five pages and both chips carries a collider, so that rays find it.
  auto* bridge = In(a, [] { return engine::FindObjectOfType<Tarvel::UI::TarvelLobbyUiClickBridge>(); });
  ASSERT_NE(bridge, nullptr);
  // The first five terms are the buttons of one page each and the last is the two chips, 70 in
  // all. A button added to a page must raise that page's term.
  EXPECT_EQ(bridge->Buttons().size(), 7u + 8u + 6u + 7u + 40u + 2u);

  // 1.85 m ahead of the head at 1.6 m, 8 cm below it, turned to it.
  Vector3 p = Position(a, "TQ_LobbyOverlay");
  // The head starts out looking along +z, so the whole 1.85 m lies on z and x stays 0. The height
  // is 1.6 - 0.08 = 1.52.
  EXPECT_NEAR(p.x, 0, 1e-3);
  EXPECT_NEAR(p.y, 1.52f, 1e-3);
  EXPECT_NEAR(p.z, 1.85f, 1e-3);

  // Turned to the right, the board moves round with the head and faces it again.
  tarvel_player::RigControl::Of(*a.player).SetLook(90, 0);
  // Ten frames are enough to see movement but too few to arrive: x must lie between 0.1 and 1.8,
  // short of the final 1.85.
  Frames(10);
  Vector3 moving = Position(a, "TQ_LobbyOverlay");
  EXPECT_GT(moving.x, 0.1f);
  EXPECT_LT(moving.x, 1.8f);  // on its way, not there at once
  Frames(400);
  p = Position(a, "TQ_LobbyOverlay");
  // After a quarter turn the 1.85 m lies on x and z falls to 0. The board arrives by a gradual
  // move, so this reading comes 400 frames later and allows 1 cm where the first placing allowed 1
  // mm.
  EXPECT_NEAR(p.x, 1.85f, 1e-2);
  EXPECT_NEAR(p.z, 0, 1e-2);
  EXPECT_NEAR(Yaw(a, "TQ_LobbyOverlay"), 90, 0.5);

  // Looking straight down, the board goes along the raw forward and the floor clamp lifts it.
  tarvel_player::RigControl::Of(*a.player).SetLook(90, -89.9f);
  Frames(600);
  p = Position(a, "TQ_LobbyOverlay");
  // The expected centre is the 0.08 m clearance plus half of the 1.518 m height, 0.839 m.
  // Unclamped, a point 1.85 m straight down from a head at 1.6 m would lie below the floor.
  EXPECT_NEAR(p.y, 0.08f + 1.518f / 2, 1e-2);

  // While a trigger is held the board stands still.
  tarvel_player::RigControl::Of(*a.player).SetLook(0, 0);
  // The trigger goes down before any frame runs with the new look, so the board has no chance to
  // start towards the new place.
  tarvel_player::RigControl::Of(*a.player).SetTrigger(true);
  Frames(60);
  // With the head level again a following board would rise from about 0.84 m towards 1.52 m, so an
  // unchanged height shows that it is held still.
  EXPECT_NEAR(Position(a, "TQ_LobbyOverlay").y, p.y, 1e-4);
  tarvel_player::RigControl::Of(*a.player).SetTrigger(false);
  // Once the trigger is released the following resumes by itself, and the board returns to its
  // place ahead on z.
  Frames(400);
  EXPECT_NEAR(Position(a, "TQ_LobbyOverlay").z, 1.85f, 1e-2);
}

TEST_F(LobbyBoardTest, TheKeypadTakesTwelveKeysInUpperCaseAndTheCodeLabelsFollowIt) {
  LobbyApp& a = Add("Ann");
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  EXPECT_EQ(BoardOf(a)->PageName(), "Dynamic");
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageDynamic/WorkplaceCodeBtn/Label"), "WORKPLACE CODE \xE2\x80\x94 tap for keypad");
  Click(a, std::string(kPanel) + "PageDynamic/WorkplaceCodeBtn");
  EXPECT_EQ(BoardOf(a)->PageName(), "Keypad");
  EXPECT_EQ(Status(a), "Keypad \xE2\x80\x94 type workplace code \xC2\xB7 DONE");
  // A lone dash stands for an empty code on the display.
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageKeypad/KeypadDisplay"), "\xE2\x80\x94");

  Click(a, std::string(kPanel) + "PageKeypad/KeyBack");  // nothing to take back
  Keypad(a, "AB12CD34EF56");
  Keypad(a, "Z");  // a thirteenth key changes nothing
  EXPECT_EQ(BoardOf(a)->WorkplaceCodeValue(), "AB12CD34EF56");
  // One press takes off one character, the last: the 6 goes and eleven remain.
  Click(a, std::string(kPanel) + "PageKeypad/KeyBack");
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageKeypad/KeypadDisplay"), "AB12CD34EF5");
  Click(a, std::string(kPanel) + "PageKeypad/KeyClear");
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageKeypad/KeypadDisplay"), "\xE2\x80\x94");
  // DONE takes a code of two characters, so the keypad sets an upper limit on the length but
  // requires no full code.
  Keypad(a, "Q7");
  Click(a, std::string(kPanel) + "PageKeypad/KeyDone");
  EXPECT_EQ(BoardOf(a)->PageName(), "Dynamic");
  EXPECT_EQ(Status(a), "Workplace code Q7 \xE2\x80\x94 JOIN when ready");
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageDynamic/WorkplaceCodeBtn/Label"), "WORKPLACE: Q7");

  // The live page shows the same code; CANCEL there keeps it; a typed code is stored trimmed, upper-case.
  Click(a, std::string(kPanel) + "PageDynamic/BackDynBtn");
  Click(a, std::string(kPanel) + "PageModes/LiveBtn");
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageLive/WorkplaceCodeLive/Label"), "WORKPLACE: Q7");
  Click(a, std::string(kPanel) + "PageLive/WorkplaceCodeLive");
  // The keypad goes back to the page that opened it: Live here, Dynamic after the DONE above.
  Click(a, std::string(kPanel) + "PageKeypad/KeypadCancel");
  EXPECT_EQ(BoardOf(a)->PageName(), "Live");
  In(a, [&] { BoardOf(a)->SetWorkplaceCode("  ab3 "); });
  EXPECT_EQ(BoardOf(a)->WorkplaceCodeValue(), "AB3");
  // Trimming leaves nothing of a code made of spaces, so it counts as no code and the label
  // returns to its prompt.
  In(a, [&] { BoardOf(a)->SetWorkplaceCode("   "); });
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageLive/WorkplaceCodeLive/Label"), "WORKPLACE CODE \xE2\x80\x94 tap for keypad");
}

TEST_F(LobbyBoardTest, PickCaptionsStepRoundTheCatalogueAndCutLongTitles) {
  // Of the three entries the dynamic page drops s2, whose delivery is vod. That is why the
  // captions below count to 2 and s3 is the second pick.
  server.AddFault({"GET", "/xr/api/scenarios", 200,
                   R"({"items":[{"id":"s1","title":"Thirty characters of a title!!","delivery":"hybrid"},)"
                   R"({"id":"s2","title":"Short","delivery":"vod"},{"id":"s3","title":"Third","delivery":"hybrid"}]})"});
  server.AddFault({"GET", "/xr/api/rooms", 200,
                   R"({"items":[{"id":"r1","title":"A live room title of thirty c","scenario_id":"live-1"},)"
                   R"({"id":"r2","title":"Yard","scenario_id":""}]})"});
  LobbyApp& a = Add("Ann");
  const std::string pick = std::string(kPanel) + "PageDynamic/PickSelectDyn/Label";
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  Frames(2);
  EXPECT_EQ(Status(a), "Loaded 2 scenarios \xE2\x80\x94 ENTER with trigger");
  // The caption keeps 23 characters of the 30 and adds the ellipsis, 24 in all. The space before
  // the ellipsis stays.
  EXPECT_EQ(TextOf(a, pick), "HOST SIM 1/2: Thirty characters of a \xE2\x80\xA6");
  Click(a, std::string(kPanel) + "PageDynamic/PickPrevDyn");  // back from the first: the last
  EXPECT_EQ(TextOf(a, pick), "HOST SIM 2/2: Third");
  // Stepping alone already hands the picked scenario to the bridge, with no press on the pick
  // itself.
  EXPECT_EQ(BridgeOf(a)->ScenarioId(), "s3");
  Click(a, std::string(kPanel) + "PageDynamic/PickNextDyn");
  EXPECT_EQ(TextOf(a, pick), "HOST SIM 1/2: Thirty characters of a \xE2\x80\xA6");

  Click(a, std::string(kPanel) + "PageDynamic/BackDynBtn");
  Click(a, std::string(kPanel) + "PageModes/LiveBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  Frames(2);
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageLive/PickSelectLive/Label"),
            "ENTER LIVE 1/2: A live room title of thir\xE2\x80\xA6");
  // The bridge receives the room's scenario_id, not the room's own id r1.
  EXPECT_EQ(BridgeOf(a)->ScenarioId(), "live-1");
  Click(a, std::string(kPanel) + "PageLive/PickNextLive");
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageLive/PickSelectLive/Label"), "ENTER LIVE 2/2: Yard");
  EXPECT_EQ(BridgeOf(a)->ScenarioId(), "live-1");  // a room without a scenario keeps the last one

  // The cut counts characters, not bytes.
  EXPECT_EQ(TarvelLobbyOverlay::Truncate("Gerüstbau – Überprüfung der Höhe", 10), "Gerüstbau\xE2\x80\xA6");
  EXPECT_EQ(TarvelLobbyOverlay::Truncate("", 5), "");
}

TEST_F(LobbyBoardTest, CatalogueFiltersByModeAndFallsBackToSeedEntries) {
  // Each entry tests one rule. Hybrid fits both pages opened here, an empty delivery falls back to
  // session_mode_default in either letter case, and entries with an empty or missing id are
  // dropped. The closing 2 matches the two loads, dynamic and then VOD, that read this list.
  server.AddFault({"GET", "/xr/api/scenarios", 200,
                   R"({"items":[{"id":"h","title":"Hybrid","delivery":"hybrid"},)"
                   R"({"id":"v","title":"Preset vod","delivery":"","session_mode_default":"VOD"},)"
                   R"({"id":"","title":"No id","delivery":"vod"},{"title":"Missing id"},)"
                   R"({"id":"d","title":"Dyn","delivery":"dynamic"},{"id":"l","title":"Live one","delivery":"live"}]})",
                   0, false, 2});
  LobbyApp& a = Add("Ann");
  auto ids = [&] {
    std::string out;
    // The comma after each id keeps neighbours apart, and the string also checks that the server's
    // order is kept.
    for (auto& s : BoardOf(a)->Scenarios()) out += s.id + ",";
    return out;
  };
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  EXPECT_EQ(ids(), "h,d,");
  Click(a, std::string(kPanel) + "PageDynamic/BackDynBtn");
  Click(a, std::string(kPanel) + "PageModes/VodBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  EXPECT_EQ(ids(), "h,v,");

  // A refused list: the seed scenarios, with both texts on the status line and in the diagnostics file.
  server.AddFault({"GET", "/xr/api/scenarios", 401, R"({"success":false,"error":"token_unknown"})", 0, false, 1});
  // Leaving the page and entering the mode again starts a new load, which is the one that meets
  // the 401.
  Click(a, std::string(kPanel) + "PageVod/BackVodBtn");
  Click(a, std::string(kPanel) + "PageModes/VodBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  Frames(2);
  EXPECT_EQ(ids(), "demo-dorvat-360-trench,demo-dorvat-360-live,uat-a-trench-duct,");
  std::vector<std::string> titles;
  for (auto& s : BoardOf(a)->Scenarios()) titles.push_back(s.title);
  // The third title is its id with the dashes turned into spaces, while the other two have titles
  // of their own.
  EXPECT_EQ(titles, (std::vector<std::string>{"Demo trench", "Demo live", "uat a trench duct"}));
  EXPECT_EQ(Status(a), "Seed scenarios ready \xE2\x80\x94 ENTER to open \xC2\xB7 pull trigger");
  std::string diag = testing_support::ReadAll(a.dataDir / "tq_boot_diag.txt");
  std::size_t refused = diag.find(" Catalogue auth failed \xE2\x80\x94 using seed scenarios\n");
  // The status line shows only the later text, so the earlier one is looked for in the file.
  // Starting the second search at this offset also proves their order.
  ASSERT_NE(refused, std::string::npos);
  EXPECT_NE(diag.find(" Seed scenarios ready", refused), std::string::npos);

  // An empty room list gives the one seed room.
  server.AddFault({"GET", "/xr/api/rooms", 200, R"({"items":[]})", 0, false, 1});
  Click(a, std::string(kPanel) + "PageVod/BackVodBtn");
  Click(a, std::string(kPanel) + "PageModes/LiveBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  // Stops the test when the list is empty, since the next lines index its first entry.
  ASSERT_EQ(BoardOf(a)->LiveRooms().size(), 1u);
  EXPECT_EQ(BoardOf(a)->LiveRooms()[0].title, "Demo live workplace (seed)");
  EXPECT_EQ(BoardOf(a)->LiveRooms()[0].scenario_id, "demo-dorvat-360-live");
}

TEST_F(LobbyBoardTest, SwitchingToLiveWhileScenariosLoadFiltersTheLateReplyByTheLiveRule) {
  // One entry for each delivery, so the ids that remain tell which mode's rule was applied.
  server.AddFault({"GET", "/xr/api/scenarios", 200,
                   R"({"items":[{"id":"h","delivery":"hybrid"},{"id":"l","delivery":"live"},{"id":"v","delivery":"vod"}]})",
                   0, false, 1});
  LobbyApp& a = Add("Ann");
  // Both in one frame: the dynamic load is still waiting for its reply when LIVE is picked.
  In(a, [&] {
    BoardOf(a)->EnterMode("dynamic");
    BoardOf(a)->EnterMode("live");
  });
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  std::string ids;
  for (auto& s : BoardOf(a)->Scenarios()) ids += s.id;
  // The dynamic rule would leave only h, as vod entries are dropped there. Getting hv shows that
  // the filter uses the mode current when the reply arrives, not the one that sent the request.
  EXPECT_EQ(ids, "hv");
  EXPECT_TRUE(BoardOf(a)->LiveRooms().empty());
  EXPECT_EQ(TextOf(a, std::string(kPanel) + "PageLive/PickSelectLive/Label"), "No live workplaces");
  // Entering live during a running load starts no second one, so the rooms are not requested and
  // the live page has nothing to pick.
  EXPECT_EQ(RequestsTo("/api/rooms").size(), 0u);
}

TEST_F(LobbyBoardTest, HideIsRefusedInItsGraceThenTheShowChipBringsTheBoardBack) {
  LobbyApp& a = Add("Ann");
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  Click(a, std::string(kPanel) + "PageDynamic/BackDynBtn");
  // Within 1.2 s of the page change the trigger does not fire HIDE; a call from elsewhere is refused.
  Press(a, std::string(kPanel) + "PageModes/HideBtn");
  EXPECT_FALSE(Logged(a, "FIRE via=TriggerDown \xE2\x86\x92 HideBtn"));
  // This call goes round the trigger, so the refusal must come from the board itself.
  In(a, [&] { BoardOf(a)->HidePanel(); });
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Hide ignored (grace "));
  EXPECT_FALSE(BoardOf(a)->IsHidden());

  // Long enough for the 1.2 s grace to run out, so the same button now works.
  Frames(100);
  Click(a, std::string(kPanel) + "PageModes/HideBtn");
  EXPECT_TRUE(BoardOf(a)->IsHidden());
  EXPECT_FALSE(Active(a, "TQ_LobbyOverlay"));
  EXPECT_TRUE(Active(a, "TQ_LobbyShowBtn"));
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Lobby hidden \xE2\x80\x94 SHOW LOBBY to return"));
  Click(a, "TQ_LobbyShowBtn");
  EXPECT_FALSE(BoardOf(a)->IsHidden());
  EXPECT_TRUE(Active(a, "TQ_LobbyOverlay"));
  EXPECT_FALSE(Active(a, "TQ_LobbyShowBtn"));
  EXPECT_EQ(BoardOf(a)->PageName(), "Modes");  // the page does not change
  EXPECT_EQ(Status(a), "Lobby shown");
}

TEST_F(LobbyBoardTest, TheExitChipCarriesTheWorkplaceCodeAndGrowsForIt) {
  LobbyApp& a = Add("Ann");
  auto chip = [&] {
    return In(a, [] {
      GameObject* go = GameObject::Find("TQ_ExitScenarioBtn", true);
      // The drawn width and the collider width are read together because they must change
      // together, or rays would hit an area other than the one seen.
      return std::pair(go->GetComponent<engine::ui::RectTransform>()->sizeDelta->x, go->GetComponent<engine::BoxCollider>()->size.get().x);
    });
  };
  In(a, [&] {
    BoardOf(a)->SetWorkplaceCode("K3X9QA");
    // Opens the scenario view directly, without hosting or joining, so only the board's own
    // switching is tested.
    BoardOf(a)->PresentScenario();
  });
  Frames(2);
  EXPECT_TRUE(BoardOf(a)->IsInScenario());
  EXPECT_FALSE(Active(a, "TQ_LobbyOverlay"));
  EXPECT_EQ(TextOf(a, "TQ_ExitScenarioBtn/Label"), "EXIT  K3X9QA");
  // 420 wide with a code and 280 without, in both the drawn size and the collider.
  EXPECT_EQ(chip(), std::pair(420.0f, 420.0f));
  // SHOW and the boot flow's re-show keep the scenario view.
  In(a, [&] { BoardOf(a)->ForceShow(); });
  EXPECT_TRUE(BoardOf(a)->IsInScenario());
  Click(a, "TQ_ExitScenarioBtn");
  EXPECT_FALSE(BoardOf(a)->IsInScenario());
  EXPECT_TRUE(Active(a, "TQ_LobbyOverlay"));
  EXPECT_EQ(TextOf(a, "TQ_ExitScenarioBtn/Label"), "EXIT SCENARIO");
  EXPECT_EQ(chip(), std::pair(280.0f, 280.0f));
  // The board was on Modes before the scenario view, so the exit opens the Dynamic page rather
  // than going back to the earlier one.
  EXPECT_EQ(BoardOf(a)->PageName(), "Dynamic");
}

}  // namespace
