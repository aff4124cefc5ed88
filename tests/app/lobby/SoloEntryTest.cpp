// ENTER of a recorded or live scenario on the board: the manifest becomes a join payload that the
// scene-mode controller builds, with no session; where that cannot be done the board hosts instead.
// And the board's ways out: SIGN OUT back to the check-in, EXIT out of the app.
#include <gtest/gtest.h>

#include "app/signin/DeviceCodeLoginController.h"
#include "app/workplace/TarvelMediaStage.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "platform/android/Android.h"
#include "tests/app/lobby/LobbyFixture.h"

using engine::GameObject;
using Tarvel::Media::TarvelSceneModeController;

namespace {

// Adds to the lobby fixture the steps and reads the solo tests share: walking the VOD page to a
// scenario, asking which scene mode runs, and counting session requests as the proof that an ENTER
// stayed alone.
struct SoloEntryTest : LobbyFixture {
  // The VOD page with its catalogue loaded, the pick on the scenario with that id.
  void OnVodPick(LobbyApp& a, const std::string& id) {
    Click(a, std::string(kPanel) + "PageModes/VodBtn");
    // The pick is dereferenced in the loop below, so the catalogue has to be in first. A failed
    // ASSERT leaves just this helper, not the test that called it, so the first test asserts the
    // picked id once more.
    ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
    // The loop gives up after ten clicks without failing, so an id that is not in the catalogue
    // shows up in the caller's next checks.
    for (int i = 0; i < 10 && In(a, [&] { return BoardOf(a)->CurrentScenario()->id; }) != id; ++i)
      Click(a, std::string(kPanel) + "PageVod/PickNextVod");
  }
  // The controller found is dereferenced unchecked: call this in a scene that has one.
  std::optional<std::string> ActiveMode(LobbyApp& a) {
    return In(a, [] { return engine::FindObjectOfType<TarvelSceneModeController>()->ActiveMode(); });
  }
  // A running count, not a yes or no. To show that an ENTER made no session, take the number
  // before the click and compare it afterwards.
  std::size_t SessionRequests() { return RequestsTo("/api/v1/xr/sessions").size(); }
};

TEST_F(SoloEntryTest, EnterOfARecordedScenarioIsBuiltAloneAndExitScenarioClearsIt) {
  LobbyApp& a = Add("Ann");
  // A code typed for a JOIN that was never made stays on the board, not on the solo scenario's chip.
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  Click(a, std::string(kPanel) + "PageDynamic/WorkplaceCodeBtn");
  Keypad(a, "QX7K2P");
  Click(a, std::string(kPanel) + "PageKeypad/KeyDone");
  Click(a, std::string(kPanel) + "PageDynamic/BackDynBtn");
  OnVodPick(a, "demo-scaffold-vod");
  ASSERT_EQ(In(a, [&] { return BoardOf(a)->CurrentScenario()->id; }), "demo-scaffold-vod");
  // Taken right before ENTER, so that session requests made earlier do not count against the solo
  // entry.
  const std::size_t sessionsBefore = SessionRequests();
  Click(a, std::string(kPanel) + "PageVod/PickSelectVod");
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Entering recorded: Scaffold walk-through"));
  // The escapes are the UTF-8 bytes of the ellipsis. A hex escape swallows every hex digit that
  // follows it, so text that goes on after one, as in the status further down, needs a character
  // such as the space to end it.
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Loading scenario demo-scaffold-vod\xE2\x80\xA6"));
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }, 72 * 60));
  EXPECT_EQ(ActiveMode(a), "vod");
  EXPECT_TRUE(Logged(a, "[Tarvel Scene] Scene mode vod / template induction_room"));
  EXPECT_EQ(Status(a), "In scenario \xE2\x80\x94 EXIT SCENARIO to return to Lobby");
  EXPECT_EQ(TextOf(a, "TQ_ExitScenarioBtn/Label"), "EXIT SCENARIO");
  // The code typed before ENTER is still on the board: building the solo scenario has not cleared
  // it.
  EXPECT_EQ(BoardOf(a)->WorkplaceCodeValue(), "QX7K2P");
  // Alone: no session, no presence, no hold, no attempt.
  EXPECT_EQ(SessionRequests(), sessionsBefore);
  EXPECT_TRUE(RequestsTo("/api/attempts").empty());
  EXPECT_FALSE(In(a, [] { return Hold::IsHeld(); }));
  // Exactly one manifest request is wanted, and the ASSERT also guards the index in the next line.
  ASSERT_EQ(RequestsTo("/manifest").size(), 1u);
  EXPECT_EQ(RequestsTo("/manifest")[0].path, "/xr/api/scenarios/demo-scaffold-vod/manifest");

  Click(a, "TQ_ExitScenarioBtn");
  // EXIT SCENARIO leads back to the page on which ENTER was pressed, not to the page of modes.
  EXPECT_EQ(BoardOf(a)->PageName(), "Vod");
  // The stage outlives the scenario, so what has to be gone is its projection; one left over would
  // still be set while the user is back on the board.
  EXPECT_FALSE(In(a, [] { return engine::FindObjectOfType<Tarvel::Media::TarvelMediaStage>()->ActiveProjection().has_value(); }));
  EXPECT_TRUE(Active(a, "TQ_WorkplaceFloor"));
}

// One ENTER button meets three manifest answers in turn. 401 stops with a text of its own, 200
// without media enters alone, and 500 falls back to hosting. The order matters: the board has to
// be out of a scenario before each new ENTER.
TEST_F(SoloEntryTest, ManifestsThatCannotBeUsedEndInTheirOwnTextsOrInAHostedSession) {
  LobbyApp& a = Add("Ann");
  OnVodPick(a, "demo-scaffold-vod");
  const std::string enter = std::string(kPanel) + "PageVod/PickSelectVod";

  // The fault is set just before the click that should meet it, and its path names the one
  // scenario picked.
  server.AddFault({"GET", "/xr/api/scenarios/demo-scaffold-vod/manifest", 401, R"({"error":"token_unknown"})", 0, false, 1});
  Click(a, enter);
  // A 401 is kept apart from other failures, because hosting would need the same sign-in that was
  // just refused; the user is told to approve again instead.
  EXPECT_EQ(Status(a), "Auth rejected \xE2\x80\x94 SIGN OUT \xC2\xB7 Approve again \xC2\xB7 retry ENTER");
  EXPECT_FALSE(BoardOf(a)->IsInScenario());

  // A manifest without media is entered all the same, with an empty media block and its own id and title.
  server.AddFault({"GET", "/xr/api/scenarios/demo-scaffold-vod/manifest", 200, R"({"id":"m-id","title":"Bare"})", 0, false, 1});
  Click(a, enter);
  // The wait also ends on "Enter failed", so a refused entry is reported at once by the check
  // below and does not use up the whole time limit.
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario() || engine::StartsWith(Status(a), "Enter failed"); }));
  auto config = In(a, [] { return engine::FindObjectOfType<TarvelSceneModeController>()->ActiveConfig(); });
  ASSERT_TRUE(config.has_value());
  // Id and title come from the manifest body: "m-id" and "Bare", not the "demo-scaffold-vod" of
  // the catalogue pick.
  EXPECT_EQ(config->scenario_id, "m-id");
  EXPECT_EQ(config->title, "Bare");
  ASSERT_TRUE(config->media.has_value());
  EXPECT_EQ(config->media->vod_mp4, "");
  // Back to the board, so that the third ENTER starts from the same place as the first two.
  Click(a, "TQ_ExitScenarioBtn");

  // Any other failure: the board hosts a shared session instead.
  server.AddFault({"GET", "/xr/api/scenarios/demo-scaffold-vod/manifest", 500, "oops", 0, false, 1});
  Click(a, enter);
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Manifest failed \xE2\x80\x94 trying HOST\xE2\x80\xA6"));
  // The fallback keeps the mode of the page: a recorded scenario is hosted as vod.
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] HOST clicked mode=vod (server will mint the code)"));
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }));
  // Being in a scenario does not tell solo from hosted. The hold does: it is absent after the solo
  // entry of the first test and present here, in the host's role.
  EXPECT_TRUE(In(a, [] { return Hold::IsHeld() && Hold::IsHost(); }));
}

// The first ENTER plays the stream with no new session; the second, with a changed manifest for
// the same scenario, ends in a hosted one.
TEST_F(SoloEntryTest, LiveEntersTheStreamAloneAndWithoutAnHlsLinkHostsALiveSession) {
  LobbyApp& a = Add("Ann");
  Click(a, std::string(kPanel) + "PageModes/LiveBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  const std::size_t sessionsBefore = SessionRequests();
  Click(a, std::string(kPanel) + "PageLive/PickSelectLive");
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Entering live: Crane yard camera"));
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }, 72 * 60));
  EXPECT_EQ(ActiveMode(a), "live");
  EXPECT_EQ(SessionRequests(), sessionsBefore);
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] In scenario \xE2\x80\x94 EXIT SCENARIO to return to Lobby"));
  Click(a, "TQ_ExitScenarioBtn");
  EXPECT_EQ(BoardOf(a)->PageName(), "Live");

  // The manifest still has a link, but under "live" and not under "media"; that link does not keep
  // the board from hosting.
  server.AddFault({"GET", "/xr/api/scenarios/demo-crane-live/manifest", 200,
                   R"({"id":"demo-crane-live","media":{"live_hls":""},"live":{"hls":"http://x/live.m3u8"}})", 0, false, 1});
  Click(a, std::string(kPanel) + "PageLive/PickSelectLive");
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Live URLs missing \xE2\x80\x94 hosting live session instead"));
  // The bridge must have been handed both the mode and the picked scenario, or the session would
  // be created for something else.
  EXPECT_EQ(BridgeOf(a)->SessionMode(), "live");
  EXPECT_EQ(BridgeOf(a)->ScenarioId(), "demo-crane-live");
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }));
  auto creates = RequestsTo("/api/v1/xr/sessions");
  ASSERT_FALSE(creates.empty());
  // rfind with position 0 can match at the very start alone, so this is a "starts with" test: mode
  // and seats come first, and the rest of the body is left open.
  EXPECT_EQ(creates[0].body.rfind(R"({"mode":"live","max_seats":8)", 0), 0u) << creates[0].body;
}

TEST_F(SoloEntryTest, EnterOnTheDynamicPageHostsThePickedScenario) {
  LobbyApp& a = Add("Ann");
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  ASSERT_TRUE(RunUntil([&] { return !BoardOf(a)->CatalogLoading(); }));
  Click(a, std::string(kPanel) + "PageDynamic/PickSelectDyn");
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Hosting full VR: Trench entry check"));
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] Hosting workplace session\xE2\x80\xA6"));
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }));
  auto creates = RequestsTo("/api/v1/xr/sessions");
  ASSERT_FALSE(creates.empty());
  // Searched for anywhere in the body, so the field's position does not matter; the id shows that
  // the pick was hosted and not a default.
  EXPECT_NE(creates[0].body.find(R"("scenario_id":"demo-dorvat-360-trench")"), std::string::npos);
}

// A hosted session comes first, so that SIGN OUT has both a login and a past hold to clear. Then
// the app goes through Login and the lobby a second time before EXIT is tried.
TEST_F(SoloEntryTest, SignOutReturnsToTheCheckInWithANewDeviceCodeAndExitQuitsThroughTheActivity) {
  LobbyApp& a = Add("Ann");
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  Click(a, std::string(kPanel) + "PageDynamic/HostBtn");
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }));
  // The first sign-in has already asked for a device code. The count is kept so that the request
  // made after SIGN OUT can be told from that one.
  const std::size_t deviceStarts = RequestsTo("/auth/device").size();
  Click(a, "TQ_ExitScenarioBtn");
  Click(a, std::string(kPanel) + "PageDynamic/BackDynBtn");
  Frames(100);
  Click(a, std::string(kPanel) + "PageModes/OutBtn");
  EXPECT_TRUE(Logged(a, "[Tarvel] Sign out \xE2\x80\x94 lobby SIGN OUT"));
  ASSERT_TRUE(RunUntil([&] { return a.player->activeScene().name == "Login"; }));
  EXPECT_FALSE(In(a, [] { return Tarvel::Auth::AuthSession::IsAuthenticated() || Hold::IsHeld(); }));
  // The second "Login" asks for a new device code at once.
  ASSERT_TRUE(RunUntil([&] {
    return In(a, [] {
      // While the scene is still coming up there may be no controller yet; the null check turns
      // that into "not yet", and the wait goes on.
      auto* login = engine::FindObjectOfType<Tarvel::Auth::DeviceCodeLoginController>();
      return login && !login->LastUserCode().empty();
    });
  }));
  EXPECT_GT(RequestsTo("/auth/device").size(), deviceStarts);

  // Signed in again (the dev back end approves at once), the lobby boots anew; EXIT quits the app.
  ASSERT_TRUE(RunUntil([&] { return a.player->activeScene().name == "XRPlayground" && BoardOf(a) && BoardOf(a)->IsBuilt(); }));
  Frames(250);
  Click(a, std::string(kPanel) + "PageModes/ExitBtn");
  EXPECT_TRUE(Logged(a, "[Tarvel] Exit app \xE2\x80\x94 lobby EXIT"));
  // EXIT has two effects to check: the player's quit flag and the calls to the activity, which
  // must come in this order.
  EXPECT_TRUE(a.player->quitRequested());
  EXPECT_EQ(In(a, [] { return engine::android::CurrentActivity().calls; }),
            (std::vector<std::string>{"finishAffinity", "finishAndRemoveTask"}));
}

}  // namespace
