/*
 * Runs join payloads through the scene-mode controller and checks what the viewer would get:
 * status lines, calls to the lobby board, the stage's surface with its video or still, the markers
 * and the hidden lobby. An apply first settles mode and template and reports them, then takes the
 * recorded or live path, which falls back to a poster or reports failure when a link does not
 * play. Statuses and board calls pile up in the fixture, so tests that apply more than once clear
 * them before checking exact lists. Engine calls made directly by a test go through In, which
 * makes the test's player current.
 */
#include "app/workplace/TarvelSceneModeController.h"

#include <gtest/gtest.h>

#include "app/session/TarvelSessionApi.h"
#include "app/workplace/TarvelLobbyHidden.h"
#include "app/workplace/TqPlateGaze.h"
#include "platform/graphics/Camera.h"
#include "tests/app/workplace/ScenarioFixture.h"

using Tarvel::Media::TarvelSceneModeController;
using workplace_tests::ScenarioFixture;

namespace {

using SceneModes = ScenarioFixture;

// The mode comes from the payload, then the session, then the scene config's default, and ends at
// dynamic; it is trimmed and put in lower case. For the template, the scene config goes before the
// session. An empty string counts as a value and stops the search, while null or a value of the
// wrong type, such as the 7, counts as absent.
TEST_F(SceneModes, ModeAndTemplateFallThroughOnlyWhenAbsent) {
  struct Case {
    const char* payload;
    const char* mode;
    const char* templ;
  } cases[] = {
      {R"({"mode":" LIVE "})", "live", "induction_room"},
      {R"({})", "dynamic", "induction_room"},
      {R"({"session":{"mode":"vod","unity_template":"trench_site"}})", "vod", "trench_site"},
      {R"({"scene_config":{"session_mode_default":"Vod"}})", "vod", "induction_room"},
      {R"({"mode":"","session":{"mode":"vod"}})", "", "induction_room"},
      {R"({"mode":null,"session":{"mode":"vod"}})", "vod", "induction_room"},
      {R"({"session":{"unity_template":"trench_site"},"scene_config":{"unity_template":""}})", "dynamic", ""},
      {R"({"session":{"unity_template":"trench_site"},"scene_config":{"unity_template":7}})", "dynamic", "trench_site"},
  };
  for (const Case& c : cases) {
    // Without this, front() below would still be the first case's status.
    statuses.clear();
    Apply(c.payload);
    ASSERT_FALSE(statuses.empty()) << c.payload;
    EXPECT_EQ(statuses.front(), std::string("Scene mode ") + c.mode + " / template " + c.templ) << c.payload;
    EXPECT_EQ(controller->ActiveMode(), c.mode) << c.payload;
    EXPECT_EQ(controller->ActiveTemplate(), c.templ) << c.payload;
    EXPECT_EQ(bridge->LastStatus, statuses.back()) << c.payload;
  }
  EXPECT_TRUE(LogHas("[Tarvel Scene] Scene mode live / template induction_room"));

  // Without a payload the Active values stay.
  statuses.clear();
  // The empty pointer is spelled out with its type because a bare nullptr would fit both Apply
  // overloads and not compile.
  Apply(std::shared_ptr<const Tarvel::Net::TqSessionJoinResponse>());
  EXPECT_EQ(statuses, std::vector<std::string>{"No join payload for media modes"});
  // Left over from the last row of the table.
  EXPECT_EQ(controller->ActiveTemplate(), "trench_site");
}

TEST_F(SceneModes, WithoutAScenarioConfigurationTheRecordedAndLivePathsHaveNoLink) {
  Apply(R"({"mode":"vod"})");
  EXPECT_TRUE(Said("VOD mode but no media URL in scene_config"));
  // A poster that is present but empty is no link either, so there is no fallback picture.
  Apply(R"({"mode":"live","scene_config":{"media":{"plate_poster":""}}})");
  EXPECT_TRUE(Said("Live mode but no HLS/WebRTC URL \xE2\x80\x94 waiting for stream"));
  EXPECT_FALSE(controller->ActiveConfig()->media->plate_poster->size());
  // Each apply clears the board's loading notice once; having no link is not reported to it as a
  // failure.
  EXPECT_EQ(board->calls, (std::vector<std::string>{"clear", "clear"}));
}

TEST_F(SceneModes, StatusesReachTheEventTheLogAndTheBridgeWhenThereIsOne) {
  In([&] { controller->Status("Checking"); });
  EXPECT_EQ(statuses.back(), "Checking");
  EXPECT_TRUE(LogHas("[Tarvel Scene] Checking"));
  EXPECT_EQ(bridge->LastStatus, "Checking");

  In([&] {
    // Only the controller's reference is dropped. The fixture holds its own, so the bridge can
    // still be read below and must keep the earlier status.
    controller->bridge.reset();
    controller->Status("Alone");
  });
  EXPECT_EQ(statuses.back(), "Alone");
  EXPECT_TRUE(LogHas("[Tarvel Scene] Alone"));
  EXPECT_EQ(bridge->LastStatus, "Checking");
}

TEST_F(SceneModes, TheBridgesPresenceAppliesItsLastJoinPayload) {
  In([&] {
    // The payload has to be in place before the event, because the handler applies whatever
    // LastJoin holds at that moment.
    bridge->LastJoin = Payload(R"({"mode":"vod","session":{"unity_template":"yard"}})");
    bridge->onPresenceConnected.Invoke();
  });
  // The event hands back no task to wait on, so the test runs frames until the closing status
  // appears.
  ASSERT_TRUE(player->RunUntil([&] { return Said("VOD mode but no media URL in scene_config"); }, 5));
  EXPECT_EQ(statuses.front(), "Scene mode vod / template yard");
}

TEST_F(SceneModes, AControllerMadeAtRunTimeFindsItsPartners) {
  auto* made = In([&] {
    return engine::GameObject::Create("TarvelSceneModeController")->AddComponent<TarvelSceneModeController>();
  });
  EXPECT_EQ(made->bridge.get(), bridge.get());
  EXPECT_EQ(made->stage.get(), made->GetComponent<Tarvel::Media::TarvelMediaStage>());
  EXPECT_EQ(made->pins.get(), made->GetComponent<Tarvel::Media::TarvelPinMarkers>());
  EXPECT_TRUE(made->autoApplyOnPresence);
  EXPECT_TRUE(made->keepAvatarsInMediaModes);
  // No value until the first apply, which differs from the empty mode that a payload may set.
  EXPECT_EQ(made->ActiveMode(), std::nullopt);
}

// The back end's own join payload of a recorded scenario: the poster as the plate workplace with
// gaze markers, then the looping recording on the sphere around the head.
TEST_F(SceneModes, ARecorded360ScenarioBecomesAPlateWorkplaceThenPlaysItsRecording) {
  auto join = JoinScenario("demo-scaffold-vod", "vod");
  ASSERT_TRUE(join && join->scene_config);
  In([&] {
    // Away from the origin, so that a stage or marker that ignored the head would show up in the
    // positions below.
    engine::Camera::main()->transform().set_position({2, 1.7f, -1});
    // Facing +x, away from the first viewpoint, so no marker is gazed at.
    engine::Camera::main()->transform().set_rotation(engine::Quaternion::Euler(0, 90, 0));
  });
  // Cleared after the join and before the apply, so the list below is exactly what the apply said,
  // in order.
  statuses.clear();
  Apply(join);
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "Scene mode vod / template induction_room",
                          "Inside the workplace. Look at a green place marker to move. Pins:3",
                          "Recorded 360 scene",
                      }));
  EXPECT_EQ(board->calls, std::vector<std::string>{"clear"});

  // The stage sits on the head; its sphere shows the recording, prepared and looping.
  EXPECT_EQ(Stage().transform().position(), (engine::Vector3{2, 1.7f, -1}));
  engine::GameObject* sphere = Stage().Surface();
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->name(), "TQ_MediaEquirect");
  // The minus on x mirrors the sphere, so a change of size has to keep the sign.
  EXPECT_EQ(sphere->transform().localScale(), (engine::Vector3{-24, 24, 24}));
  EXPECT_TRUE(Stage().SurfaceRenderer()->enabled());
  engine::VideoPlayer* video = Stage().Video();
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->isPrepared() && video->isPlaying() && video->isLooping);
  // Read now because JoinScenario stored a new token in place of the fixture's.
  const std::string token = In([] { return Tarvel::Auth::AuthSession::SyncToken(); });
  EXPECT_EQ(video->url, Media("recording360.mp4") + "?sync_token=" + token);
  EXPECT_TRUE(LogHas("[Tarvel Media] Video equirect_360 " + Media("recording360.mp4")));
  // The player needs the token in its link, but no log line may contain it, which is why the
  // logged link above ends at the file name.
  for (const auto& line : player->log().lines()) EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;

  // Viewpoints and pins around the head; the viewpoints and the moving pin carry gaze triggers.
  std::vector<std::string> gazed;
  for (const auto& marker : Markers().Spawned())
    if (auto* gaze = marker->GetComponent<Tarvel::Media::TqPlateGaze>()) gazed.push_back(marker->name() + ">" + gaze->ViewpointId);
  // Three viewpoints and three pins; the status above counts only the pins. Four of the six carry
  // a trigger, as the other two pins lead nowhere.
  EXPECT_EQ(Markers().Spawned().size(), 6u);
  EXPECT_EQ(gazed, (std::vector<std::string>{"TQ_Pin_deck>deck", "TQ_Pin_bay>bay", "TQ_Pin_ladder>ladder",
                                              "TQ_Pin_to-bay>bay"}));
  engine::Vector3 deck = Find("TQ_Pin_deck")->transform().position();
  // The first viewpoint is straight ahead in world terms, 6° below the eyes: 3.2 × sin 6° = 0.3345
  // down and 3.2 × cos 6° = 3.1825 along z, whichever way the head is turned.
  engine::Vector3 expected = engine::Vector3{2, 1.7f, -1} + engine::Vector3{0, -0.33450f, 3.18247f};
  EXPECT_NEAR((deck - expected).magnitude(), 0, 1e-3);

  // The lobby is hidden, remembered for the workplace's dismissal once each, and the head sees black.
  for (const std::string& name : workplace_tests::kLobbyDressing) EXPECT_EQ(Find(name), nullptr) << name;
  In([&] {
    EXPECT_EQ(engine::Camera::main()->clearFlags, engine::CameraClearFlags::SolidColor);
    EXPECT_EQ(engine::Camera::main()->backgroundColor, engine::Color::black());
    // Hiding a second time must not add entries, so the list still has the six names of the
    // dressing.
    controller->HideDemoProps();
    controller->HideLobbyShell();
    EXPECT_EQ(Tarvel::XR::TarvelLobbyHidden::List().size(), workplace_tests::kLobbyDressing.size());
    Tarvel::XR::TarvelLobbyHidden::RestoreAll();
  });
  for (const std::string& name : workplace_tests::kLobbyDressing) EXPECT_NE(Find(name), nullptr) << name;
}

TEST_F(SceneModes, AWorkplaceLeftDuringItsDownloadGetsNothingMore) {
  auto join = Payload(R"({"mode":"vod","scene_config":{"viewpoints":[{"id":"a"}],
      "media":{"plate_poster":"{media}/poster.jpg","vod_mp4":"{media}/recording360.mp4"}}})");
  // Started directly, because the fixture's Apply would run it to its end and leave no moment for
  // the clearing in between.
  engine::Task<void> apply = In([&] { return controller->ApplyAsync(join); });
  In([&] {  // EXIT SCENARIO while the plate downloads
    Stage().Clear();
    Markers().Clear();
  });
  ASSERT_TRUE(player->RunUntil([&] { return apply.IsCompleted(); }, 30));
  // Neither the workplace status nor a failure may follow: after its wait the apply has to notice
  // that the stage was cleared, and stop quietly.
  EXPECT_EQ(statuses, std::vector<std::string>{"Scene mode vod / template induction_room"});
  EXPECT_TRUE(Markers().Spawned().empty());
  EXPECT_EQ(Stage().Surface(), nullptr);
  EXPECT_EQ(Stage().Video(), nullptr);
}

TEST_F(SceneModes, ARecordedPhotoLinkIsAPlateWorkplaceThatPlaysNothing) {
  // The recording's link points to a photo, so it is taken as the plate, goes before the poster
  // and starts no video.
  Apply(R"({"mode":"vod","scene_config":{"pins":[{"label":"Gate"}],
            "media":{"vod_mp4":"{media}/plate360.jpg","plate_poster":"{media}/poster.jpg"}}})");
  EXPECT_TRUE(Said("Inside the workplace. Look at a green place marker to move. Pins:1"));
  EXPECT_FALSE(Said("Recorded 360 scene"));
  EXPECT_EQ(Stage().Video(), nullptr);
  ASSERT_NE(Stage().Still(), nullptr);
  EXPECT_EQ(Stage().Still()->width(), 1024);  // the plate, not the poster
  EXPECT_TRUE(LogHas("[Tarvel Media] Still equirect_360 " + Media("plate360.jpg")));
}

TEST_F(SceneModes, A360RecordingWithoutAPosterTriesItselfAsThePlateThenPlays) {
  // With no poster, the recording's own link is tried as a picture. That decode fails, but the
  // failure costs only the plate: the markers stay and the same link then plays as video.
  Apply(JoinScenario("demo-stairs-hls", "vod"));
  EXPECT_TRUE(LogHas("[Tarvel Scene] workplace plate failed: texture decode failed"));
  EXPECT_TRUE(Said("Workplace plate did not load (texture decode failed). Markers only."));
  EXPECT_TRUE(Said("Recorded 360 scene"));
  ASSERT_NE(Stage().Video(), nullptr);
  EXPECT_TRUE(Stage().Video()->isPlaying());
}

TEST_F(SceneModes, A180RecordingPlaysOnTheStageWithoutTouchingTheLobby) {
  // Set before the apply, which reads it when deciding about the demo props.
  In([&] { controller->keepAvatarsInMediaModes = false; });
  Apply(JoinScenario("demo-phone-180", "vod"));
  EXPECT_TRUE(Said("VOD playing (phone_180)"));
  engine::GameObject* sphere = Stage().Surface();
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->name(), "TQ_MediaPhone180");
  // A 180 sphere hangs 1.5 above a stage left at the origin, whereas the 360 path moves the stage
  // to the head.
  EXPECT_EQ(sphere->transform().localPosition(), (engine::Vector3{0, 1.5f, 0}));
  EXPECT_EQ(sphere->transform().localScale(), (engine::Vector3{-16, 16, 16}));
  EXPECT_EQ(Stage().transform().position(), engine::Vector3::zero());
  EXPECT_NE(Find("TQ_LobbyTable"), nullptr);
  EXPECT_EQ(Find("TQ_GrabCube_1"), nullptr);  // the demo props go when avatars are not kept
  // The cube is inactive, so it has to be looked up with inactive objects included. Being on the
  // hidden list is what lets a later restore bring it back.
  EXPECT_TRUE(In([] { return Tarvel::XR::TarvelLobbyHidden::Holds(engine::GameObject::Find("TQ_GrabCube_1", true)); }));
}

TEST_F(SceneModes, A180RecordingThatNeverPreparesFallsBackToItsPosterOrFails) {
  // The projection is matched without regard to case, and the poster goes on the same 180 surface
  // that the video would have used.
  Apply(R"({"mode":"vod","scene_config":{"media":{"projection":"Phone_180","vod_mp4":"{media}/gone.mp4",
            "plate_poster":"{media}/poster.jpg"}}})", 40);
  EXPECT_TRUE(LogHas("[Tarvel Media] Video prepare failed \xE2\x80\x94 falling back if poster available"));
  EXPECT_TRUE(Said("VOD fallback to plate poster"));
  EXPECT_EQ(Stage().Surface()->name(), "TQ_MediaPhone180");
  ASSERT_NE(Stage().Still(), nullptr);

  statuses.clear();
  board->calls.clear();
  // Now the poster link is the missing clip too, so nothing is left to show; the board hears of
  // the failure and gets no clear call.
  Apply(R"({"mode":"vod","scene_config":{"media":{"projection":"phone_180","vod_mp4":"{media}/gone.mp4",
            "plate_poster":"{media}/gone.mp4"}}})", 40);
  EXPECT_EQ(statuses.back(), "Media apply failed: video_prepare_failed");
  EXPECT_EQ(board->calls, std::vector<std::string>{"failed The workplace did not finish loading."});
}

TEST_F(SceneModes, LiveStreamsPlayTheirHlsLinkElseFallBackToThePoster) {
  Apply(JoinScenario("demo-crane-live", "live"));
  EXPECT_TRUE(Said("Live stream (phone_180)"));
  ASSERT_NE(Stage().Video(), nullptr);
  EXPECT_NE(Stage().Video()->url.find("/media/live/index.m3u8?sync_token="), std::string::npos);
  EXPECT_NE(Find("TQ_Pin_swing"), nullptr);
  EXPECT_NE(Find("TQ_LobbyTable"), nullptr);  // the live path leaves the lobby as it is

  // In order: a link that fails with a poster to show, a link that fails with none, and a poster
  // with no link at all, which is shown at once as the live picture.
  struct Case {
    const char* sceneConfig;
    const char* status;
  } cases[] = {
      {R"({"media":{"plate_poster":"{media}/poster.jpg"},"live":{"webrtc":"webrtc://127.0.0.1/live/crane-1"}})",
       "Live offline \xE2\x80\x94 showing plate poster"},
      {R"({"live":{"webrtc":"webrtc://127.0.0.1/live/crane-1"}})", "Live stream unavailable: video_prepare_failed"},
      {R"({"media":{"plate_poster":"{media}/poster.jpg"}})", "Live stream (equirect_360)"},
  };
  In([] { engine::Time::set_timeScale(0); });  // a paused game clock does not stretch the wait
  for (const Case& c : cases) {
    statuses.clear();
    // Real time, since the game clock stands still in this loop.
    const double started = player->realtimeSinceStartup();
    Apply(std::string(R"({"mode":"live","scene_config":)") + c.sceneConfig + "}", 40);
    EXPECT_EQ(statuses.back(), c.status) << c.sceneConfig;
    if (std::string(c.status).find("Live stream (") != 0) {
      EXPECT_TRUE(LogHas("[Tarvel Scene] live play failed: video_prepare_failed"));
      // A stream that does not prepare is given up after 25 seconds of real time. A wait on game
      // time would never end here and would run into the 40 second limit.
      EXPECT_NEAR(player->realtimeSinceStartup() - started, 25.0, 0.2) << c.sceneConfig;
    }
  }
  // These two describe the last case, where the poster is on the stage and no player is left.
  ASSERT_NE(Stage().Still(), nullptr);
  EXPECT_EQ(Stage().Video(), nullptr);
}

TEST_F(SceneModes, GazeHeldOnAViewpointMarkerMovesTheViewerOnce) {
  Apply(JoinScenario("demo-scaffold-vod", "vod"));
  ASSERT_TRUE(Said("Recorded 360 scene"));
  // The camera looks straight ahead, where the first viewpoint's marker stands.
  player->RunFrames(3 * 72);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Standing at Scaffold deck"), 1);
  ASSERT_NE(Stage().Still(), nullptr);
  EXPECT_EQ(Stage().Video(), nullptr);
  EXPECT_TRUE(LogHas("[Tarvel Media] Still equirect_360 " + Media("plate360.jpg")));
}

TEST_F(SceneModes, ViewpointMovesNeedAnExactIdAndALink) {
  // Turned to +x, where the pin with yaw 90 stands. The nearest viewpoint is at 120°, and cos 30°
  // = 0.87 is outside the gaze cone.
  In([] { engine::Camera::main()->transform().set_rotation(engine::Quaternion::Euler(0, 90, 0)); });
  Apply(R"({"mode":"vod","scene_config":{
      "viewpoints":[{"id":"bay","title":"Loading bay","plate_poster":"{media}/plate360-b.jpg"},
                    {"id":"nowhere"},{"id":"broken","plate_poster":"{media}/broken.jpg"}],
      "pins":[{"label":"To the bay","teleport_to":"BAY","yaw":90,"pitch":0}],
      "media":{"vod_mp4":"{media}/plate360.jpg"}}})");
  player->RunFrames(3 * 72);  // looking at the pin whose target differs only in case
  // Counted after the gaze, so that the two moves below can be shown to say nothing.
  const std::size_t before = statuses.size();
  EXPECT_FALSE(Said("Standing at Loading bay"));

  auto move = [&](const char* id) {
    // A failed assertion in here leaves only the lambda, and the test goes on to its next check.
    engine::Task<void> task = In([&] { return controller->ShowViewpointAsync(id); });
    ASSERT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, 10));
  };
  // A viewpoint without a link and an empty id are both passed over in silence.
  move("nowhere");
  move("");
  EXPECT_EQ(statuses.size(), before);
  // This one has a link, so the failed load is reported, under its id because it has no title.
  move("broken");
  EXPECT_EQ(statuses.back(), "Could not move to broken: texture decode failed");
  // The exact id works after the failed move, and the status uses the title.
  move("bay");
  EXPECT_EQ(statuses.back(), "Standing at Loading bay");
}

}  // namespace
