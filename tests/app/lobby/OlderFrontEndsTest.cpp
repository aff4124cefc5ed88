// The older lobby front ends in the real lobby scene against the dev back end: the stakeholder board
// with its world blocks, the role tools and the linked HUD, driving the session bridge, the
// lifecycle's leave, the voice's mute, the cast publisher and the comfort settings.
#include <gtest/gtest.h>

#include <vector>

#include "app/lobby/TarvelDedicatedLobby.h"
#include "app/lobby/TarvelLobbyHud.h"
#include "app/lobby/TarvelOlderLobbyStation.h"
#include "app/lobby/TarvelRoleToolsHud.h"
#include "app/session/TarvelComfortController.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/signin/AuthSession.h"
#include "platform/android/Android.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/xr/XRSimpleInteractable.h"
#include "tests/app/lobby/LobbyFixture.h"

using engine::GameObject;
using Tarvel::UI::TarvelDedicatedLobby;
using Tarvel::UI::TarvelRoleToolsHud;

namespace {

// The voice and the cast publisher are reached through their calls; these stand at that boundary.
struct RecordingVoice : Tarvel::Voice::TarvelLiveKitVoiceCalls {
  // One flag answers both IsConnected and IsMicPublished, so a test moves the voice from not
  // connected to ready in a single step.
  bool published = false;
  // Holds the argument of each SetMuted call in call order, so a test can compare the whole
  // sequence, whichever front end made the calls.
  std::vector<bool> muted;
  bool IsConnected() const override { return published; }
  bool IsMicPublished() const override { return published; }
  void SetMuted(bool m) override { muted.push_back(m); }
  void Disconnect() override {}
};

struct RecordingCast : Tarvel::Cast::TarvelCastPublisherCalls {
  // Set by the test and left alone by StartCast and StopCast, which only count. A press therefore
  // never changes the state that the next press meets.
  bool busy = false, casting = false;
  int starts = 0, stops = 0;
  bool IsCasting() const override { return casting; }
  bool IsBusy() const override { return busy; }
  void StartCast() override { ++starts; }
  void StopCast() override { ++stops; }
};

// Adds the older front ends to the lobby fixture. Their buttons and blocks are fired through their
// events, not through the aimed controller of Press, so aim and click cooldown play no part here.
struct OlderFrontEndsTest : LobbyFixture {
  static constexpr const char* kStation = "TQ_OlderLobbyStation/";
  // The board is a child of the station, while the world blocks are its siblings directly under
  // kStation. SelectBlock therefore takes a bare block name and ClickButton a full path.
  static constexpr const char* kBoard = "TQ_OlderLobbyStation/TQ_DedicatedLobby/";

  // The returned pointer is not owned by the caller: the component lives in the app's scene and
  // goes with it. It is null when no board came up.
  TarvelDedicatedLobby* PlaceStation(LobbyApp& a) {
    return In(a, [] {
      Tarvel::UI::TarvelOlderLobbyStation::Place();
      return engine::FindObjectOfType<TarvelDedicatedLobby>();
    });
  }
  // A missing status object yields the "<no text at ...>" string of TextOf, so a comparison fails
  // with the path in its message instead of crashing.
  std::string LobbyStatus(LobbyApp& a) { return TextOf(a, std::string(kBoard) + "Status"); }
  void ClickButton(LobbyApp& a, const std::string& path) {
    In(a, [&] {
      GameObject* go = GameObject::Find(path);
      // ASSERT_NE returns from the lambda only. The failure is recorded and the press skipped, but
      // the frames below still run and the calling test goes on.
      ASSERT_NE(go, nullptr) << path;
      go->GetComponent<engine::ui::Button>()->onClick.Invoke();
    });
    Frames(2);
  }
  void SelectBlock(LobbyApp& a, const std::string& name) {
    In(a, [&] {
      GameObject* go = GameObject::Find(std::string(kStation) + name);
      ASSERT_NE(go, nullptr) << name;
      // The blocks are XR interactables without a UI Button, so the select event is what a trigger
      // pull on them amounts to.
      go->GetComponent<engine::xr::XRSimpleInteractable>()->selectEntered.Invoke();
    });
    Frames(2);
  }
  // Takes the lobby's own voice or publisher away, as in a build without it.
  template <class Calls>
  void RemoveReal(LobbyApp& a) {
    // Destroys the whole game object that carries the part, along with anything else on it. The
    // search goes by the calls interface, so it also matches a recorder added by a test.
    In(a, [] {
      for (Calls* real : engine::FindObjectsOfType<Calls>()) engine::Object::Destroy(&real->gameObject());
    });
    Frames(2);
  }
  // The type of T decides at compile time which real part is taken out first. A T that is neither
  // a voice nor a cast publisher is simply added.
  template <class T>
  T* AddPartner(LobbyApp& a, const char* name) {
    // The stand-in takes the place of the lobby's own part, so the calls find it.
    if constexpr (std::is_base_of_v<Tarvel::Voice::TarvelLiveKitVoiceCalls, T>) RemoveReal<Tarvel::Voice::TarvelLiveKitVoiceCalls>(a);
    if constexpr (std::is_base_of_v<Tarvel::Cast::TarvelCastPublisherCalls, T>) RemoveReal<Tarvel::Cast::TarvelCastPublisherCalls>(a);
    // Creation has to come after the removal: the recorder implements the same interface, so
    // RemoveReal run afterwards would destroy it too. The scene owns the result.
    return In(a, [&] { return GameObject::Create(name)->AddComponent<T>(); });
  }
  std::string Host(LobbyApp&) {
    std::string host = server.hostUrl();
    return host.substr(host.find("://") + 3);
  }
};

TEST_F(OlderFrontEndsTest, TheStakeholderBoardBuildsOnceWithItsTextsButtonsBlocksAndRoleTools) {
  LobbyApp& a = Add("Ann");
  TarvelDedicatedLobby* lobby = PlaceStation(a);
  ASSERT_NE(lobby, nullptr);
  // Ann signs in without a role being set by the test, and the board greets her as a worker. The
  // cast line depends on the dev server's host, so it is put together at run time.
  EXPECT_EQ(LobbyStatus(a), "Welcome Ann (worker).\n"
                            "Stakeholder lobby \xE2\x80\x94 board stays still so you can aim.\n"
                            "GREEN HOST / BLUE JOIN / purple CAST blocks under the board.\n"
                            "RED OUT block or SIGN OUT on the panel = switch profile.\n"
                            "Cast \xE2\x86\x92 " + Host(a) + "/qep/tarvel/cast");
  EXPECT_EQ(TextOf(a, std::string(kBoard) + "Title"), "Tarvel Lobby");
  EXPECT_EQ(TextOf(a, std::string(kBoard) + "RoomCodeInput/Placeholder"), "ROOM CODE (to join)");
  const std::pair<const char*, const char*> buttons[] = {
      {"TQ_HostSessionBtn", "HOST SESSION"}, {"TQ_JoinRoomBtn", "JOIN ROOM"}, {"ModeDynamic", "Dynamic"},
      {"ModeLive", "Live"},                  {"ModeVod", "VOD"},              {"MuteButton", "Mute mic"},
      {"LeaveButton", "Leave room"},         {"CastButton", "Cast"},          {"SignOutButton", "SIGN OUT"},
      {"ExitAppButton", "EXIT"}};
  for (auto [name, label] : buttons) EXPECT_EQ(TextOf(a, std::string(kBoard) + name + "/Label"), label) << name;
  for (const char* block : {"TQ_WorldHost", "TQ_WorldJoin", "TQ_WorldCast", "TQ_WorldSignOut"})
    EXPECT_TRUE(Active(a, std::string(kStation) + block)) << block;
  EXPECT_EQ(TextOf(a, std::string(kStation) + "TQ_WorldCast/TQ_WorldCast_Label/Text"), "CAST");
  // The blocks hang under the board, not behind it.
  In(a, [] {
    // Adds 0.07 to the block's own height to get its top edge, which must still lie below the
    // station's origin.
    const float blockTop = GameObject::Find("TQ_OlderLobbyStation/TQ_WorldHost")->transform().position().y + 0.07f;
    EXPECT_LT(blockTop, GameObject::Find("TQ_OlderLobbyStation")->transform().position().y);
  });
  EXPECT_EQ(TextOf(a, "TQ_RoleTools/Title"), "Worker tools \xE2\x80\x94 Ann");

  // Built again, by the same component or by a second one under the same parent: nothing is added.
  In(a, [&] {
    GameObject* station = GameObject::Find("TQ_OlderLobbyStation");
    // BuildNow must be repeatable: the first call repeats it on the component that already built,
    // the second comes from a new component that has to notice the board already under the same
    // parent.
    lobby->BuildNow(station);
    GameObject::Create("SecondLobby")->AddComponent<TarvelDedicatedLobby>()->BuildNow(station);
    int boards = 0, hosts = 0;
    for (GameObject* go : engine::Player::Current().AllObjects(true)) {
      // The comparison adds 1 for a match and 0 otherwise. Counting by name over the app's objects
      // catches a duplicate that a lookup by path would hide behind the first hit.
      boards += go->name() == TarvelDedicatedLobby::RootName;
      hosts += go->name() == "TQ_WorldHost";
    }
    EXPECT_EQ(boards, 1);
    EXPECT_EQ(hosts, 1);
    // The role tools stand at the scene root and not under the station, which is why their paths
    // start with TQ_RoleTools.
    EXPECT_EQ(GameObject::Find("TQ_RoleTools")->transform().parent(), nullptr);
  });
}

TEST_F(OlderFrontEndsTest, JoinRoomAsksTheBridgeEvenWithoutACodeWhileTheBlueBlockAsksForOneFirst) {
  LobbyApp& a = Add("Ann");
  PlaceStation(a);
  // The phrase may already be in the log, so the count is taken before the press. An unchanged
  // count afterwards shows that the blue block stopped at its own hint and never asked the bridge.
  const std::size_t asked = LogCount(a, "Enter a workplace code");
  SelectBlock(a, "TQ_WorldJoin");
  EXPECT_EQ(LobbyStatus(a), "Type a ROOM CODE on the board first, then trigger the blue JOIN block");
  EXPECT_EQ(LogCount(a, "Enter a workplace code"), asked);

  ClickButton(a, std::string(kBoard) + "TQ_JoinRoomBtn");
  // The code is empty, so nothing stands between "room " and the ellipsis. With ZZ9ZZ9 typed, the
  // same message carries the code.
  EXPECT_TRUE(Logged(a, "[Tarvel Lobby] Joining room \xE2\x80\xA6"));
  // The bridge answers on its status event, which the board shows.
  EXPECT_TRUE(RunUntil([&] { return LobbyStatus(a) == "Enter a workplace code"; }, 200)) << LobbyStatus(a);

  // A code of the right form, six capitals or digits, that no one hosts here. It gets past the
  // block's empty check and fails only at the join, so just the start of the answer is compared.
  In(a, [] { engine::FindObjectOfType<TarvelDedicatedLobby>()->RoomCodeField()->set_text("ZZ9ZZ9"); });
  SelectBlock(a, "TQ_WorldJoin");
  EXPECT_TRUE(Logged(a, "[Tarvel Lobby] Joining room ZZ9ZZ9\xE2\x80\xA6"));
  EXPECT_TRUE(RunUntil([&] { return engine::StartsWith(LobbyStatus(a), "Join failed: "); })) << LobbyStatus(a);
}

TEST_F(OlderFrontEndsTest, TheGreenBlockHostsAWorkplaceAndLeaveRoomLeavesIt) {
  LobbyApp& a = Add("Ann");
  PlaceStation(a);
  ClickButton(a, std::string(kBoard) + "ModeVod");
  EXPECT_EQ(LobbyStatus(a), "Mode: vod");
  // The mode is kept by the bridge, not just shown on the board, so the ModeDynamic press below is
  // needed to host in dynamic mode again.
  EXPECT_EQ(BridgeOf(a)->SessionMode(), "vod");
  ClickButton(a, std::string(kBoard) + "ModeDynamic");
  SelectBlock(a, "TQ_WorldHost");
  EXPECT_TRUE(Logged(a, "[Tarvel Lobby] HOST \xE2\x80\x94 creating session\xE2\x80\xA6 (trigger on green block)"));
  // Every bridge status reaches the board as it comes (later ones follow the hosting one).
  ASSERT_TRUE(RunUntil([&] { return Logged(a, "[Tarvel Lobby] Hosting workplace "); })) << LobbyStatus(a);
  // Without a session at this point the wait after LEAVE could be met at once and would prove
  // nothing.
  ASSERT_NE(BridgeOf(a)->ActiveSession, nullptr);
  ClickButton(a, std::string(kBoard) + "LeaveButton");
  // Leaving takes further frames and has two results, the bridge's session cleared and the
  // workplace hold released. Both must be true in the same check.
  EXPECT_TRUE(RunUntil([&] { return BridgeOf(a)->ActiveSession == nullptr && !In(a, [] { return Hold::IsHeld(); }); }));

  // Without a lifecycle the leave says so.
  In(a, [] { engine::Object::Destroy(&engine::FindObjectOfType<Tarvel::Session::TarvelSessionLifecycle>()->gameObject()); });
  Frames(2);
  ClickButton(a, std::string(kBoard) + "LeaveButton");
  EXPECT_EQ(LobbyStatus(a), "Leave unavailable");
}

TEST_F(OlderFrontEndsTest, CastOnTheBoardAndThePurpleBlockStartsStopsOrWaitsForTheBusyPublisher) {
  LobbyApp& a = Add("Ann");
  PlaceStation(a);
  // Covers the build without a publisher first. The later AddPartner runs the same removal again,
  // finds nothing left to destroy and adds the recorder.
  RemoveReal<Tarvel::Cast::TarvelCastPublisherCalls>(a);
  ClickButton(a, std::string(kBoard) + "CastButton");
  EXPECT_EQ(LobbyStatus(a), "Cast is not available in this build");

  RecordingCast* cast = AddPartner<RecordingCast>(a, "Cast");
  struct Case {
    // Busy wins over casting: with busy set the press only asks to wait, whether or not a cast is
    // running. Only when it is not busy does casting choose between stop and start.
    bool busy, casting;
    std::string text;
    int starts, stops;
  } cases[] = {
      {true, false, "Cast busy \xE2\x80\x94 wait a moment, then tap again", 0, 0},
      {true, true, "Cast busy \xE2\x80\x94 wait a moment, then tap again", 0, 0},
      {false, true, "Cast stopped \xE2\x80\x94 tap Cast to start again", 0, 1},
      {false, false, "Starting cast \xE2\x86\x92 https://" + Host(a) + "/qep/tarvel/cast", 1, 0},
  };
  // Four states, pressed once on the board's button and once on the purple block, make eight
  // presses. Both ways in must give the same text and the same calls.
  for (const Case& c : cases)
    for (bool block : {false, true}) {
      cast->busy = c.busy;
      cast->casting = c.casting;
      // Cleared before each press, so the expected 0 or 1 counts that press alone and not the sum
      // of the earlier ones.
      cast->starts = cast->stops = 0;
      if (block) SelectBlock(a, "TQ_WorldCast");
      else ClickButton(a, std::string(kBoard) + "CastButton");
      EXPECT_EQ(LobbyStatus(a), c.text) << block;
      EXPECT_EQ(cast->starts, c.starts) << c.text;
      EXPECT_EQ(cast->stops, c.stops) << c.text;
    }
}

TEST_F(OlderFrontEndsTest, MuteWaitsForThePublishedMicrophoneAndEachFrontEndKeepsItsOwnState) {
  LobbyApp& a = Add("Ann");
  PlaceStation(a);
  In(a, [] { Tarvel::UI::TarvelOlderLobbyStation::PlaceLobbyHud(); });
  Frames(2);
  // Added after both front ends are placed, so they have to find a voice that appears later than
  // they do.
  RecordingVoice* voice = AddPartner<RecordingVoice>(a, "Voice");
  const std::string hud = std::string(Tarvel::UI::TarvelOlderLobbyStation::HudName) + "/";

  ClickButton(a, std::string(kBoard) + "MuteButton");
  EXPECT_EQ(LobbyStatus(a), "Voice not connected yet \xE2\x80\x94 Host/Join first");
  ClickButton(a, hud + "MuteButton");
  EXPECT_EQ(TextOf(a, hud + "Status"), "Voice not connected yet");
  // A refused press must not reach SetMuted, nor flip the front end's own state: the first press
  // after publishing still has to mute.
  EXPECT_TRUE(voice->muted.empty());

  voice->published = true;
  ClickButton(a, std::string(kBoard) + "MuteButton");
  EXPECT_EQ(LobbyStatus(a), "Mic muted");
  ClickButton(a, std::string(kBoard) + "MuteButton");
  EXPECT_EQ(LobbyStatus(a), "Mic live");
  ClickButton(a, hud + "MuteButton");  // the HUD's own state is still unmuted: its first press mutes
  EXPECT_EQ(TextOf(a, hud + "MuteButton/Label"), "Unmute mic");
  ClickButton(a, hud + "MuteButton");
  EXPECT_EQ(TextOf(a, hud + "MuteButton/Label"), "Mute mic");
  // The board's two presses come first, true then false, followed by the HUD's two in the same
  // order. The refused presses at the start add nothing.
  EXPECT_EQ(voice->muted, (std::vector<bool>{true, false, true, false}));
}

TEST_F(OlderFrontEndsTest, TheRoleToolsFollowTheStoredRoleAndOpenTheHostsPages) {
  LobbyApp& a = Add("Ann");
  PlaceStation(a);
  // The role is stored just as written here. "Mentor " with its capital and trailing space still
  // counts as mentor, while an unknown or empty role falls back to the worker tools.
  struct Case {
    const char* role;
    const char* title;
    // A count, while the buttons are numbered from 0. The observer's 3 means that Tool_2 must be
    // there and Tool_3 must not.
    std::size_t tools;
    const char* firstTool;
  } cases[] = {
      {"Mentor ", "Mentor tools \xE2\x80\x94 Ann", 4, "\xE2\x9C\xA8  Orvyn Studio\nAuthor four-phase scenarios"},
      {"funder", "Worker tools \xE2\x80\x94 Ann", 4, "\xF0\x9F\xA5\xBD  Open XR attempt\nInduct \xE2\x86\x92 Prove on authenticated plates"},
      {"", "Worker tools \xE2\x80\x94 Ann", 4, "\xF0\x9F\xA5\xBD  Open XR attempt\nInduct \xE2\x86\x92 Prove on authenticated plates"},
      {"observer", "Observer tools \xE2\x80\x94 Ann", 3, "\xF0\x9F\x93\xBA  Cast monitor\nWatch live casts \xC2\xB7 board packs"},
      {"CORE_TEAM", "Core Team tools \xE2\x80\x94 Ann", 4, "\xF0\x9F\x9B\xA0\xEF\xB8\x8F  Studio + admin\nFull XR authoring surface"},
  };
  // The order matters: CORE_TEAM comes last and stays stored, and the presses on Tool_0 and Tool_1
  // after the loop rely on its tools.
  for (const Case& c : cases) {
    In(a, [&] {
      using Tarvel::Auth::AuthSession;
      // Token, client id and name are written back unchanged, so only the role differs and Ann
      // stays signed in.
      AuthSession::Store(AuthSession::SyncToken(), AuthSession::ClientId(), "Ann", c.role);
      // The old panel has to be gone before Build, or the lookups by name could read the previous
      // role's texts. The component that builds it sits on another object and survives.
      engine::Object::Destroy(GameObject::Find(TarvelRoleToolsHud::RootName));
    });
    Frames(1);
    In(a, [] { engine::FindObjectOfType<TarvelRoleToolsHud>()->Build(); });
    EXPECT_EQ(TextOf(a, "TQ_RoleTools/Title"), c.title) << c.role;
    EXPECT_EQ(TextOf(a, "TQ_RoleTools/Tool_0/Label"), c.firstTool) << c.role;
    EXPECT_TRUE(Active(a, "TQ_RoleTools/Tool_" + std::to_string(c.tools - 1))) << c.role;
    EXPECT_FALSE(Active(a, "TQ_RoleTools/Tool_" + std::to_string(c.tools))) << c.role;
  }
  // 1.8 m ahead of the head, 15 cm above it, facing the same way.
  In(a, [] {
    engine::Camera* camera = Board::ResolveCamera();
    // The offset is added along the world axes, so it means "ahead" only while the head faces
    // along +z, as it does here. The tolerance is 2 cm.
    const engine::Vector3 expected = camera->transform().position() + engine::Vector3{0, 0.15f, 1.8f};
    EXPECT_LT((GameObject::Find("TQ_RoleTools")->transform().position() - expected).magnitude(), 0.02f);
  });

  // The core team's first tool opens the studio page in the browser; "host" hosts as the stored role.
  ClickButton(a, "TQ_RoleTools/Tool_0");
  EXPECT_EQ(LobbyStatus(a), "Opened studio on linked surface");
  // Looks at the newest activity call only, so nothing else may call the activity between the
  // press and this check.
  EXPECT_EQ(In(a, [] { return engine::android::CurrentActivity().calls.back(); }),
            "openURL https://" + Host(a) + "/xr/studio.html");
  const std::pair<const char*, const char*> urls[] = {
      {"live", "/xr/live.html"},       {"impact", "/qep/tarvel/impact"}, {"xr", "/xr/?authed=1"},
      {"monitor", "/xr/monitor.html"}, {"evidence", "/qep/tarvel/m#/evidence"},
      {"board", "/qep/tarvel/m#/board"}, {"anything", "/qep/tarvel/m"}};
  // An action without a page of its own, like "anything" in the table, falls back to the plain
  // /qep/tarvel/m page.
  for (auto [action, path] : urls)
    EXPECT_EQ(In(a, [&] { return TarvelRoleToolsHud::UrlFor(action); }), "https://" + Host(a) + path);
  In(a, [] { TarvelRoleToolsHud::OnTool("join"); });
  EXPECT_EQ(LobbyStatus(a), "Enter a room code on the lobby board, then JOIN");
  // A tool name that is not handled is only echoed on the lobby board's status line.
  In(a, [] { TarvelRoleToolsHud::OnTool("wave"); });
  EXPECT_EQ(LobbyStatus(a), "Tool: wave");
  ClickButton(a, "TQ_RoleTools/Tool_1");
  EXPECT_TRUE(Logged(a, "[Tarvel Lobby] Creating session as CORE_TEAM\xE2\x80\xA6"));
  EXPECT_TRUE(RunUntil([&] { return Logged(a, "[Tarvel Lobby] Hosting workplace "); })) << LobbyStatus(a);
}

TEST_F(OlderFrontEndsTest, TheLinkedHudSetsModesComfortAndSaysWhatIsMissing) {
  LobbyApp& a = Add("Ann");
  // Only the HUD is placed, without the station, so its answers are read from its own Status line
  // and not from the board's.
  In(a, [] { Tarvel::UI::TarvelOlderLobbyStation::PlaceLobbyHud(); });
  Frames(2);
  const std::string hud = std::string(Tarvel::UI::TarvelOlderLobbyStation::HudName) + "/";
  EXPECT_EQ(TextOf(a, hud + "Status"), "Signed in as Ann. Pick mode, then Host or Join.");
  EXPECT_EQ(TextOf(a, hud + "VignetteButton/Label"), "Vignette on");

  auto colour = [&](const char* name) {
    return In(a, [&] { return GameObject::Find(hud + name)->GetComponent<engine::ui::Image>()->color; });
  };
  ClickButton(a, hud + "ModeLive");
  EXPECT_EQ(BridgeOf(a)->SessionMode(), "live");
  // The chosen mode turns green and the other two are grey. The colours are compared exactly, so a
  // new tint in the HUD needs the same numbers here.
  EXPECT_EQ(colour("ModeLive"), (engine::Color{0.15f, 0.55f, 0.35f, 1}));
  EXPECT_EQ(colour("ModeVod"), (engine::Color{0.2f, 0.25f, 0.28f, 1}));
  EXPECT_EQ(colour("ModeDynamic"), (engine::Color{0.2f, 0.25f, 0.28f, 1}));

  ClickButton(a, hud + "VignetteButton");
  EXPECT_EQ(TextOf(a, hud + "Status"), "Comfort vignette off");
  EXPECT_EQ(TextOf(a, hud + "VignetteButton/Label"), "Vignette off");
  ClickButton(a, hud + "SnapPlus");
  EXPECT_EQ(TextOf(a, hud + "Status"), "Snap turn 60\xC2\xB0");
  // Starts from the 60 degrees left by the press above. Six presses down must end at 15.
  for (int i = 0; i < 6; ++i) ClickButton(a, hud + "SnapMinus");
  EXPECT_EQ(TextOf(a, hud + "Status"), "Snap turn 15\xC2\xB0");

  ClickButton(a, hud + "EnterXrButton");
  EXPECT_EQ(TextOf(a, hud + "Status"), "Already in XR playground.");
  // The parts are removed one after another, each only once the checks that need it are done: the
  // comfort controller goes after the vignette and snap presses. Hosting at the end has to work
  // without either.
  In(a, [] { engine::Object::Destroy(&engine::FindObjectOfType<Tarvel::Session::TarvelSessionLifecycle>()->gameObject()); });
  Frames(2);
  ClickButton(a, hud + "LeaveButton");
  EXPECT_EQ(TextOf(a, hud + "Status"), "Leave unavailable \xE2\x80\x94 lifecycle missing");
  In(a, [] { engine::Object::Destroy(&engine::FindObjectOfType<Tarvel::Comfort::TarvelComfortController>()->gameObject()); });
  Frames(2);
  ClickButton(a, hud + "VignetteButton");
  EXPECT_EQ(TextOf(a, hud + "Status"), "Comfort controller missing");

  ClickButton(a, hud + "HostButton");
  // The HUD writes no log: it is seen on its line while the bridge reports the hosting.
  EXPECT_TRUE(RunUntil([&] { return engine::StartsWith(TextOf(a, hud + "Status"), "Hosting workplace ") ||
                                    Logged(a, "[Tarvel Session] Hosting workplace "); }));
  // Compared with the bridge's current status rather than a fixed text, because later statuses may
  // already have replaced the hosting one when the wait ends through the log.
  EXPECT_EQ(TextOf(a, hud + "Status"), BridgeOf(a)->LastStatus);
}

}  // namespace
