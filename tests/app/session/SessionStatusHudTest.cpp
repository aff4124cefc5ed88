/*
 * Checks the single text line the HUD composes from the sign-in, the session bridge, the
 * framework's connection and two optional callbacks, sceneMode and voice. Most tests set those
 * sources up and read the line through Line, which refreshes by hand; the timing test lets frames
 * do the refreshing instead. The last test builds its own player, because it needs a network and
 * session service attached before boot.
 */
#include "app/session/TarvelSessionStatusHud.h"

#include <gtest/gtest.h>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/signin/AuthSession.h"
#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/services/SessionService.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using Tarvel::Auth::AuthSession;
using Tarvel::Net::TarvelSessionBridge;
using Tarvel::Net::TqSessionInfo;
using Tarvel::Net::TqSessionJoinResponse;
using Tarvel::Session::TarvelSessionStatusHud;

namespace {

// This dash marks a missing value and differs in its last byte from the one ending kNetOff, so the
// two are not interchangeable.
const std::string kDash = "\xE2\x80\x94";
const std::string kNetOff = "net\xE2\x80\x93";

// Each helper that touches the engine opens its own PlayerScope, so tests call them without one.
// Test code that uses AuthSession or other static state has to open a scope itself.
struct StatusHud : ::testing::Test {
  std::unique_ptr<Player> player = [] {
    auto p = testing_support::MakePlayer(testing_support::TestOptions("hud"));
    p->Boot();
    return p;
  }();

  TarvelSessionBridge* AddBridge() {
    PlayerScope s(*player);
    return GameObject::Create("Bridge")->AddComponent<TarvelSessionBridge>();
  }
  // The bridge is looked up when the HUD is created, so a test that wants one seen must call
  // AddBridge first.
  TarvelSessionStatusHud* AddHud() {
    PlayerScope s(*player);
    auto* go = GameObject::Create("Hud");
    auto* text = go->AddComponent<ui::Text>();
    auto* hud = go->AddComponent<TarvelSessionStatusHud>();
    hud->statusLine = engine::Ref(text);
    return hud;
  }
  // Refreshes directly without running a frame, so the refresh period plays no part in tests that
  // use it.
  std::string Line(TarvelSessionStatusHud* hud) {
    PlayerScope s(*player);
    hud->Refresh();
    return hud->statusLine->text;
  }
  static std::shared_ptr<const TqSessionInfo> Session(std::string code, std::string templ, int members) {
    auto info = std::make_shared<TqSessionInfo>();
    info->room_code = std::move(code);
    info->unity_template = std::move(templ);
    info->member_count = members;
    return info;
  }
};

}  // namespace

// With no bridge, mode and template are both dashes, and "voice?" is what an unset voice callback
// gives.
TEST_F(StatusHud, NothingAroundShowsGuestDashesAndNoMarks) {
  auto* hud = AddHud();
  EXPECT_EQ(Line(hud), "guest  |  room " + kDash + "  |  " + kDash + "/" + kDash + "  |  0p  |  " + kNetOff + " voice?");
}

// Being signed in decides between name and "guest", not whether the name has text: an empty name
// leaves the line starting with the two spaces before the first bar. rfind with position 0 is a
// prefix test.
TEST_F(StatusHud, SignedInNameEvenWhenEmpty) {
  auto* hud = AddHud();
  {
    PlayerScope s(*player);
    AuthSession::Store("a-token-long-enough", "client-a", "Dana", "worker");
  }
  EXPECT_EQ(Line(hud).rfind("Dana  |  room ", 0), 0u);
  {
    PlayerScope s(*player);
    AuthSession::Store("a-token-long-enough", "client-a", "", "worker");
  }
  EXPECT_EQ(Line(hud).rfind("  |  room ", 0), 0u);
  {
    PlayerScope s(*player);
    AuthSession::Clear();
  }
  EXPECT_EQ(Line(hud).rfind("guest  |", 0), 0u);
}

// The room code comes from the bridge's session, then the framework, then a dash. The mode comes
// from sceneMode, then the join response, then "dynamic" when there is a bridge but no join. The
// template comes from sceneMode before the session.
TEST_F(StatusHud, BridgeSuppliesCodeModeTemplateAndMembersInOrderOfPreference) {
  auto* bridge = AddBridge();
  auto* hud = AddHud();  // created after the bridge, so it finds it

  // Only the host mode is known.
  EXPECT_EQ(Line(hud), "guest  |  room " + kDash + "  |  dynamic/" + kDash + "  |  0p  |  " + kNetOff + " voice?");

  {
    PlayerScope s(*player);
    // This value stays set for the rest of the test: AB12CD hides it while a session is active,
    // and it shows again once the session is reset.
    XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode() = "FW1234";
  }
  EXPECT_NE(Line(hud).find("room FW1234  |"), std::string::npos);

  auto join = std::make_shared<TqSessionJoinResponse>();
  join->mode = "vod";
  bridge->LastJoin = join;
  bridge->ActiveSession = Session("AB12CD", "", 3);
  // The API session wins over the framework code; an empty template is still a value.
  EXPECT_EQ(Line(hud), "guest  |  room AB12CD  |  vod/  |  3p  |  " + kNetOff + " voice?");

  bridge->ActiveSession = Session("AB12CD", "warehouse", 5);
  // The callback replaces both "vod" and "warehouse", while the code and the 5 members still come
  // from the session.
  hud->sceneMode = [] { return TarvelSessionStatusHud::SceneModeReading{"live", "induction_room"}; };
  EXPECT_EQ(Line(hud), "guest  |  room AB12CD  |  live/induction_room  |  5p  |  " + kNetOff + " voice?");

  // The scene-mode controller keeps its last values after a leave.
  bridge->ActiveSession.reset();
  bridge->LastJoin.reset();
  // Only the parts taken from the session fall back: the room to FW1234 and the count to 0p.
  EXPECT_EQ(Line(hud), "guest  |  room FW1234  |  live/induction_room  |  0p  |  " + kNetOff + " voice?");
}

// A refresh does not search again for a bridge, so the room code set here never reaches the line.
TEST_F(StatusHud, BridgeCreatedLaterIsNotSeen) {
  auto* hud = AddHud();
  auto* bridge = AddBridge();
  bridge->ActiveSession = Session("AB12CD", "warehouse", 2);
  EXPECT_EQ(Line(hud).find("AB12CD"), std::string::npos);
}

TEST_F(StatusHud, VoiceMarks) {
  auto* hud = AddHud();
  struct Case {
    bool connected, mic;
    std::string mark;
  };
  // The first case has the microphone on without a connection and still expects the unconnected
  // mark, so the microphone counts only once voice is connected.
  for (const Case& c : {Case{false, true, "voice\xE2\x80\x93"}, Case{true, true, "voice\xE2\x97\x8F"},
                        Case{true, false, "voice\xE2\x97\x8B"}}) {
    // Captures c by value because the HUD keeps the callback after this pass of the loop has
    // ended.
    hud->voice = [c] { return TarvelSessionStatusHud::VoiceReading{c.connected, c.mic}; };
    std::string line = Line(hud);
    EXPECT_EQ(line.substr(line.size() - c.mark.size()), c.mark) << line;
    EXPECT_NE(line.find(kNetOff + " " + c.mark), std::string::npos) << line;
  }
}

TEST_F(StatusHud, RefreshesOnFirstFrameThenEveryPeriodOfUnscaledTime) {
  auto* hud = AddHud();
  // Cleared so that "guest" below can only have been written by the frame's own refresh.
  hud->statusLine->text = "";
  player->RunFrames(1);
  EXPECT_EQ(hud->statusLine->text.rfind("guest", 0), 0u);

  {
    PlayerScope s(*player);
    AuthSession::Store("a-token-long-enough", "client-a", "Dana", "worker");
    Time::set_timeScale(0);  // unscaled time drives it
  }
  player->RunFrames(36);  // 0.5 s: not yet
  EXPECT_EQ(hud->statusLine->text.rfind("guest", 0), 0u);
  // That makes 72 frames, about 1 s, since the first refresh. The name is missing after 36 and
  // present now, so the period lies between 0.5 s and 1 s.
  player->RunFrames(36);
  EXPECT_EQ(hud->statusLine->text.rfind("Dana", 0), 0u);
}

// There is nothing to compare: the test passes if neither the direct refresh nor the two frames
// fail on the null text.
TEST_F(StatusHud, WithoutATextItDoesNothing) {
  auto* hud = AddHud();
  PlayerScope s(*player);
  hud->statusLine = nullptr;
  hud->Refresh();
  player->RunFrames(2);
}

TEST(StatusHudNetwork, MarkFollowsTheFrameworkConnection) {
  auto hub = net::NetworkHub::Create();
  auto sessions = services::SessionService::Create();
  auto o = testing_support::TestOptions("hud-net");
  o.scenes.emplace_back("Test", [] { XRMultiplayer::PlaceMultiplayerCore(); });
  auto player = testing_support::MakePlayer(std::move(o));
  net::NetworkHub::Attach(*player, hub);
  services::SessionService::Attach(*player, sessions);
  player->Boot();
  using XRMultiplayer::XRINetworkGameManager;
  // The lobby is requested only after the framework has authenticated, which takes some frames
  // after boot.
  ASSERT_TRUE(player->RunUntil(
      [] { return XRINetworkGameManager::CurrentConnectionState().Value() == XRMultiplayer::ConnectionState::Authenticated; },
      30));

  TarvelSessionStatusHud* hud;
  {
    PlayerScope s(*player);
    auto* go = GameObject::Create("Hud");
    hud = go->AddComponent<TarvelSessionStatusHud>();
    hud->statusLine = engine::Ref(go->AddComponent<ui::Text>());
    XRINetworkGameManager::Instance()->CreateNewLobby("Room", false);
  }
  ASSERT_TRUE(player->RunUntil([] { return XRINetworkGameManager::Connected().Value(); }, 30));
  std::string code;
  {
    PlayerScope s(*player);
    // Read in the same scope as the refresh, with no frame between, so the expected line holds the
    // code the HUD saw. There is no bridge here, so the framework is its only source.
    code = XRINetworkGameManager::ConnectedRoomCode();
    hud->Refresh();
  }
  EXPECT_FALSE(code.empty());
  EXPECT_EQ(hud->statusLine->text,
            "guest  |  room " + code + "  |  " + kDash + "/" + kDash + "  |  0p  |  net\xE2\x97\x8F voice?");

  {
    PlayerScope s(*player);
    XRINetworkGameManager::Instance()->Disconnect();
  }
  ASSERT_TRUE(player->RunUntil([] { return !XRINetworkGameManager::Connected().Value(); }, 30));
  // No manual refresh this time: the HUD has to notice the lost connection through its own timer.
  player->RunFrames(60);  // past the next refresh
  EXPECT_NE(hud->statusLine->text.find("  |  " + kNetOff + " voice?"), std::string::npos) << hud->statusLine->text;
}
