// The session lifecycle against the dev back end and the in-process network: a held workplace stays
// open through a headset rest and is opened again after it, after a failed attempt, after a dropped
// connection, and is let go when the server has ended it; the leave tears down in order.
#include <gtest/gtest.h>

#include <deque>

#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelSessionLifecycle.h"
#include "app/session/TarvelSignOut.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/services/Permissions.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "platform/text/Strings.h"
#include "tests/app/session/SessionFixture.h"
#include "tests/support/SteppedApps.h"

using namespace engine;
using Tarvel::Auth::AuthSession;
using Tarvel::Net::TarvelSessionBridge;
using Tarvel::Session::TarvelSessionLifecycle;
using Hold = Tarvel::Session::TarvelWorkplaceHold;
using XRMultiplayer::XRINetworkGameManager;

namespace {

// The cast publisher and the media-room voice are parts of their own; these record what the
// session parts ask of them.
struct Calls {
  std::vector<std::string> made;
};
struct RecordingCast : Tarvel::Cast::TarvelCastPublisherCalls {
  bool IsCasting() const override { return false; }
  bool IsBusy() const override { return false; }
  void StartCast() override { player().Statics<Calls>().made.push_back("cast start"); }
  void StopCast() override { player().Statics<Calls>().made.push_back("cast stop"); }
};
struct RecordingVoice : Tarvel::Voice::TarvelLiveKitVoiceCalls {
  bool IsConnected() const override { return false; }
  bool IsMicPublished() const override { return false; }
  void SetMuted(bool) override {}
  void Disconnect() override { player().Statics<Calls>().made.push_back("voice disconnect"); }
};

struct App {
  std::unique_ptr<Player> player;
  Ref<TarvelSessionBridge> bridge;
  Ref<TarvelSessionLifecycle> lifecycle;
  std::vector<std::string> statuses;  // the lifecycle's
};

struct SessionLifecycleTest : SessionFixture, testing_support::SteppedApps<App> {
  World world;

  App& Add(const std::string& name) {
    App app;
    app.player = LobbyPlayer(
        world, name,
        [] {
          XRMultiplayer::PlaceMultiplayerCore();
          GameObject::Create("TarvelSessionBridge")->AddComponent<TarvelSessionBridge>();
          GameObject::Create("TarvelEvidenceHook")->AddComponent<Tarvel::Evidence::TarvelEvidenceHook>();
          GameObject::Create("Cast")->AddComponent<RecordingCast>();
          GameObject::Create("Voice")->AddComponent<RecordingVoice>();
          GameObject::Create("TarvelSessionLifecycle")->AddComponent<TarvelSessionLifecycle>();
        },
        [] { return Player::Current().FindObjectOfType<TarvelSessionLifecycle>() != nullptr; });
    apps.push_back(std::move(app));
    App& a = apps.back();
    PlayerScope s(*a.player);
    a.bridge = Ref(FindObjectOfType<TarvelSessionBridge>());
    a.lifecycle = Ref(FindObjectOfType<TarvelSessionLifecycle>());
    a.lifecycle->onStatus.AddListener([&a](const std::string& t) { a.statuses.push_back(t); });
    EXPECT_TRUE(RunUntil([&a, this] { return In(a, [] { return XRINetworkGameManager::Instance()->IsAuthenticated(); }); }));
    return a;
  }
  void TearDown() override {
    for (auto& a : apps) {
      auto dir = a.player->dataDir();
      a.player.reset();
      std::filesystem::remove_all(dir);
    }
  }
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 20000) {
    return testing_support::SteppedApps<App>::RunUntil(pred, maxFrames);
  }
  // Hosts or joins through the bridge and holds the workplace as the board does on presence.
  std::string Open(App& a, const std::string& joinCode = "") {
    In(a, [&] {
      Hold::Forget();
      Hold::Arm();
      if (joinCode.empty())
        a.bridge->HostSession(std::nullopt);
      else
        a.bridge->JoinSession(joinCode);
    });
    EXPECT_TRUE(RunUntil([&] { return !a.bridge->IsBusy(); }));
    return In(a, [&] {
      std::string code = a.bridge->ActiveSession ? a.bridge->ActiveSession->room_code : "";
      Hold::Remember(code, a.bridge->LastConnectWasHost, a.bridge->ActiveSession->id, AuthSession::ClientId());
      return code;
    });
  }
  static bool Has(const std::vector<std::string>& v, const std::string& text) {
    return std::find(v.begin(), v.end(), text) != v.end();
  }
  static int Count(const std::vector<std::string>& v, const std::string& prefix) {
    int n = 0;
    for (auto& s : v) n += StartsWith(s, prefix);
    return n;
  }
  bool InSession(App& a) {
    return In(a, [] { return XRINetworkGameManager::Instance()->sessionManager()->currentSession() != nullptr; });
  }
  bool Reconnecting(App& a) { return a.lifecycle->IsReconnecting(); }
};

TEST_F(SessionLifecycleTest, AHeadsetRestKeepsTheWorkplaceAndComingBackOpensItAgainOnce) {
  App& a = Add("Ann");
  const std::string code = Open(a);
  ASSERT_EQ(code.size(), 6u);
  a.player->SetApplicationPaused(true);
  a.player->SetApplicationFocused(false);  // a focus loss after the pause counts once
  Frames(72 * 5);
  EXPECT_EQ(a.statuses, std::vector<std::string>{"Headset off \xE2\x80\x94 " + code + " stays open until EXIT SCENARIO"});
  EXPECT_TRUE(InSession(a));  // nothing was disconnected
  EXPECT_TRUE(a.player->log().Contains("[Tarvel Session] Headset off \xE2\x80\x94 " + code));  // on the board's line too

  a.player->SetApplicationFocused(true);
  a.player->SetApplicationPaused(false);
  Frames(1);
  ASSERT_TRUE(Reconnecting(a));
  ASSERT_TRUE(RunUntil([&] { return !Reconnecting(a); }));
  EXPECT_EQ(Count(a.statuses, "Resting \xE2\x80\x94 reconnecting workplace " + code), 1);
  EXPECT_EQ(a.statuses.back(), "Workplace " + code + " open \xE2\x80\x94 EXIT SCENARIO to leave");
  EXPECT_TRUE(InSession(a));
  EXPECT_EQ(a.player->log().Count("[Tarvel Session] Hosting workplace " + code + ". Share this code."), 2u);
  EXPECT_TRUE(In(a, [&] { return Hold::IsHeld() && Hold::Code() == code; }));
}

TEST_F(SessionLifecycleTest, AReJoinThatFailsIsTriedAgainAndOneThatFindsTheSessionEndedLetsTheWorkplaceGo) {
  App& a = Add("Ann");
  App& b = Add("Bob");
  const std::string code = Open(a);
  ASSERT_EQ(Open(b, code), code);
  ASSERT_TRUE(In(b, [] { return Hold::IsHeld() && !Hold::IsHost(); }));

  // The relay refuses the first re-join: 4 s later the loop tries again and gets in.
  world.sessions->FailNext(services::SessionOp::JoinByCode, services::SessionServiceException::Reason::Other, "relay down");
  b.player->SetApplicationPaused(true);
  Frames(5);
  const double back = b.player->realtimeSinceStartup();
  b.player->SetApplicationPaused(false);
  Frames(1);
  ASSERT_TRUE(Reconnecting(b));
  ASSERT_TRUE(RunUntil([&] { return !Reconnecting(b); }));
  EXPECT_EQ(Count(b.statuses, "Workplace " + code + " paused \xE2\x80\x94 waiting for the host, then reconnecting"), 2);
  EXPECT_EQ(b.statuses.back(), "Workplace " + code + " open \xE2\x80\x94 EXIT SCENARIO to leave");
  EXPECT_GE(b.player->realtimeSinceStartup() - back, 4.0);

  // The host ends the workplace: the next re-join hears "Session ended", forgets the hold and stops.
  In(a, [&] { a.bridge->EndHeldSession(a.bridge->ActiveSession->id); });
  ASSERT_TRUE(RunUntil([&] { return !RequestsTo("/end").empty(); }));
  b.player->SetApplicationFocused(false);
  Frames(2);
  b.player->SetApplicationFocused(true);
  Frames(1);
  ASSERT_TRUE(RunUntil([&] { return !Reconnecting(b); }));
  EXPECT_EQ(b.statuses.back(), "Join failed: Session ended \xE2\x80\x94 host a new room");
  EXPECT_FALSE(In(b, [] { return Hold::IsHeld(); }));
  EXPECT_TRUE(b.player->log().Contains("[Tarvel Lifecycle] Join failed: Session ended"));
}

TEST_F(SessionLifecycleTest, ADroppedConnectionReconnectsAHeldWorkplaceAndCleansUpWithoutOne) {
  App& a = Add("Ann");
  // The framework's own connect path is the one that raises the connection flag.
  auto connect = [&] {
    In(a, [] { XRINetworkGameManager::Instance()->CreateNewLobby("Drop room", false); });
    EXPECT_TRUE(RunUntil([&] { return In(a, [] { return XRINetworkGameManager::Connected().Value(); }); }));
  };
  auto drop = [&] {
    std::string network = In(a, [] { return XRINetworkGameManager::Instance()->sessionManager()->currentSession()->id(); });
    ASSERT_TRUE(world.hub->DropClient(network, world.hub->Clients(network).back()));
    EXPECT_TRUE(RunUntil([&] { return !In(a, [] { return XRINetworkGameManager::Connected().Value(); }); }));
  };
  connect();
  drop();
  Frames(5);
  EXPECT_EQ(a.statuses, std::vector<std::string>{"Network disconnected \xE2\x80\x94 cleaning up voice/media"});
  EXPECT_FALSE(Reconnecting(a));

  // With a workplace held, the drop pauses it and the loop opens it again.
  In(a, [] {
    Hold::Arm();
    Hold::Remember("DROPME", true, "", AuthSession::ClientId());
  });
  connect();
  drop();
  EXPECT_TRUE(Has(a.statuses, "Connection paused \xE2\x80\x94 reconnecting DROPME"));
  ASSERT_TRUE(RunUntil([&] { return !Reconnecting(a); }));
  EXPECT_EQ(a.statuses.back(), "Workplace DROPME open \xE2\x80\x94 EXIT SCENARIO to leave");

  // With the watch off a drop is ignored.
  a.statuses.clear();
  a.lifecycle->watchNetworkDisconnect = false;
  In(a, [&] {
    a.lifecycle->set_enabled(false);
    a.lifecycle->set_enabled(true);
  });
  connect();
  drop();
  Frames(10);
  EXPECT_TRUE(a.statuses.empty());
}

TEST_F(SessionLifecycleTest, TheLeaveTearsDownInOrderOnceAndSignOutGoesBackToLoginSignedOut) {
  App& a = Add("Ann");
  // The attempt's first event is answered a second late, so the leave comes while it is on its way.
  server.AddFault({"POST", "/xr/api/attempts/", 0, "", 1.0, false, 1, false});
  Open(a);
  ASSERT_TRUE(RunUntil([&] {
    return In(a, [] { return !FindObjectOfType<Tarvel::Evidence::TarvelEvidenceHook>()->ActiveAttemptId().empty(); });
  }));
  const std::string attempt =
      In(a, [] { return FindObjectOfType<Tarvel::Evidence::TarvelEvidenceHook>()->ActiveAttemptId(); });
  int left = 0;
  a.lifecycle->onSessionLeft.AddListener([&left] { ++left; });
  std::vector<std::string>& made = a.player->Statics<Calls>().made;
  In(a, [&] {
    a.lifecycle->LeaveSession();
    a.lifecycle->LeaveSession();  // one leave at a time
  });
  // Cast and voice at once; the attempt is closed before the shared session is left.
  EXPECT_EQ(made, (std::vector<std::string>{"cast stop", "voice disconnect"}));
  EXPECT_TRUE(InSession(a));
  ASSERT_TRUE(RunUntil([&] { return !InSession(a); }));
  auto journal = server.AttemptJournal(attempt);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), R"({"type":"session_left","phase":"induct","payload":{"reason":"user_leave"}})");
  ASSERT_TRUE(RunUntil([&] { return left == 1; }));
  EXPECT_EQ(Count(a.statuses, "Leaving session\xE2\x80\xA6"), 1);
  EXPECT_EQ(a.statuses.back(), "Left session \xE2\x80\x94 Host or Join again");
  EXPECT_EQ(a.bridge->ActiveSession, nullptr);
  EXPECT_EQ(a.bridge->LastJoin, nullptr);
  In(a, [&] { a.lifecycle->LeaveSession(); });  // a new leave can start once the last has ended
  ASSERT_TRUE(RunUntil([&] { return left == 2; }));

  // Sign-out: a scene without "Login" in the build stays put, signed out, with the hold forgotten.
  In(a, [] {
    Hold::Arm();
    Hold::Remember("SIGNED", true, "", AuthSession::ClientId());
    Tarvel::Auth::TarvelSignOut::SignOutAndReturnToLogin(std::nullopt);
  });
  EXPECT_EQ(made.back(), "voice disconnect");  // the sign-out's own cast stop and voice disconnect
  Frames(2);
  EXPECT_TRUE(a.player->log().Contains("[Tarvel] Sign out \xE2\x80\x94 switch profile"));
  EXPECT_TRUE(a.player->log().Contains(LogLevel::Error, "[Tarvel] Login scene missing \xE2\x80\x94 cannot return to check-in"));
  EXPECT_FALSE(In(a, [] { return AuthSession::IsAuthenticated(); }));
  EXPECT_EQ(In(a, [] { return Hold::Code(); }), "");
  EXPECT_EQ(a.player->activeScene().name, "Lobby");
}

}  // namespace
