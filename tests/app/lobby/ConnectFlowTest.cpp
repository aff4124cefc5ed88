// HOST, JOIN and EXIT SCENARIO pressed on the board against the dev back end and the in-process
// multiplayer network: the watch and mirror, the held workplace, failures back in the lobby.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "app/workplace/TarvelMediaStage.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "tests/app/lobby/LobbyFixture.h"

using engine::GameObject;
using XRMultiplayer::XRINetworkGameManager;

namespace {

struct ConnectFlowTest : LobbyFixture {
  const std::string host = std::string(kPanel) + "PageDynamic/HostBtn";
  const std::string join = std::string(kPanel) + "PageDynamic/JoinBtn";

  // Signed in, on the dynamic page, the multiplayer services signed in too.
  LobbyApp& Ready(const std::string& name) {
    LobbyApp& a = Add(name);
    Click(a, std::string(kPanel) + "PageModes/DynBtn");
    EXPECT_TRUE(RunUntil([&] { return In(a, [] { return XRINetworkGameManager::Instance()->IsAuthenticated(); }); }));
    return a;
  }
  bool InMultiplayerSession(LobbyApp& a) {
    return In(a, [] { return XRINetworkGameManager::Instance()->sessionManager()->currentSession() != nullptr; });
  }
  std::string Held(LobbyApp& a) {
    return In(a, [] { return Hold::IsHeld() ? Hold::Code() + (Hold::IsHost() ? ":host" : ":joined") : std::string("-"); });
  }
};

TEST_F(ConnectFlowTest, AHostedWorkplaceIsHeldUntilExitScenarioTearsItDownInOrder) {
  LobbyApp& a = Ready("Ann");
  Click(a, host);
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }));
  const std::string code = BoardOf(a)->WorkplaceCodeValue();
  // The board's texts in their order: its own, the bridge's mirrored, then the connected view.
  std::vector<std::string> overlay;
  for (auto& line : a.player->log().lines())
    if (engine::StartsWith(line.text, "[Tarvel Overlay] ")) overlay.push_back(line.text.substr(17));
  auto at = [&](const std::string& text) { return std::find(overlay.begin(), overlay.end(), text) - overlay.begin(); };
  EXPECT_LT(at("Hosting workplace session\xE2\x80\xA6"), at("HOST clicked mode=dynamic (server will mint the code)"));
  EXPECT_LT(at("HOST clicked mode=dynamic (server will mint the code)"), at("entered scenario view"));
  EXPECT_LT(at("entered scenario view"), at("workplace connected"));
  EXPECT_LT(at("workplace connected"), static_cast<long>(overlay.size()));
  ASSERT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]{6}"))) << code;
  EXPECT_EQ(Held(a), code + ":host");
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] In workplace " + code + " \xE2\x80\x94 share this code \xC2\xB7 EXIT SCENARIO to return"));
  EXPECT_EQ(TextOf(a, "TQ_ExitScenarioBtn/Label"), "EXIT  " + code);
  EXPECT_FALSE(Active(a, "TQ_LobbyOverlay"));
  // The scene-mode controller built the workplace and cleared the load chip; the evidence hook opened an attempt.
  ASSERT_TRUE(RunUntil([&] { return Active(a, Tarvel::XR::TarvelWalkableWorkplace::RootName) && !Active(a, "TQ_WorkplaceLoad"); }));
  ASSERT_TRUE(RunUntil([&] {
    return In(a, [] { return !engine::FindObjectOfType<Tarvel::Evidence::TarvelEvidenceHook>()->ActiveAttemptId().empty(); });
  }));
  const std::string sessionId = BridgeOf(a)->ActiveSession->id;
  const std::string attempt =
      In(a, [] { return engine::FindObjectOfType<Tarvel::Evidence::TarvelEvidenceHook>()->ActiveAttemptId(); });

  Click(a, "TQ_ExitScenarioBtn");
  EXPECT_EQ(Held(a), "-");
  EXPECT_FALSE(BoardOf(a)->IsInScenario());
  EXPECT_EQ(BoardOf(a)->PageName(), "Dynamic");
  EXPECT_FALSE(Active(a, Tarvel::XR::TarvelWalkableWorkplace::RootName));
  EXPECT_TRUE(Active(a, "TQ_WorkplaceFloor"));  // the lobby's own dressing is back
  ASSERT_TRUE(RunUntil([&] { return !InMultiplayerSession(a); }));
  EXPECT_TRUE(Logged(a, "[Tarvel Lifecycle] Left session \xE2\x80\x94 Host or Join again"));
  // The hosted API session is ended with the held id; the attempt is closed before the relay leave.
  ASSERT_TRUE(RunUntil([&] { return !RequestsTo("/sessions/" + sessionId + "/end").empty(); }));
  auto journal = server.AttemptJournal(attempt);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), R"({"type":"session_left","phase":"induct","payload":{"reason":"user_leave"}})");
  EXPECT_EQ(BridgeOf(a)->ActiveSession, nullptr);
}

TEST_F(ConnectFlowTest, ASecondPlayerJoinsByTheCodeTypedOnItsKeypadAndItsExitLeavesTheHostsSessionOpen) {
  LobbyApp& a = Ready("Ann");
  LobbyApp& b = Ready("Bob");
  Click(a, host);
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }));
  const std::string code = BoardOf(a)->WorkplaceCodeValue();

  // JOIN without a code opens the keypad first.
  Click(b, join);
  EXPECT_EQ(BoardOf(b)->PageName(), "Keypad");
  Keypad(b, code);
  Click(b, std::string(kPanel) + "PageKeypad/KeyDone");
  Click(b, join);
  EXPECT_TRUE(Logged(b, "[Tarvel Overlay] JOIN clicked " + code));
  ASSERT_TRUE(RunUntil([&] { return BoardOf(b)->IsInScenario(); }));
  EXPECT_EQ(Held(b), code + ":joined");
  EXPECT_TRUE(Logged(b, "[Tarvel Session] Joined workplace " + code + ". Presence connected."));
  ASSERT_TRUE(RunUntil([&] {
    return In(a, [] { return XRINetworkGameManager::Instance()->currentPlayerIDs().size() == 2; });
  }));

  const std::size_t ends = RequestsTo("/end").size();
  Click(b, "TQ_ExitScenarioBtn");
  ASSERT_TRUE(RunUntil([&] { return !InMultiplayerSession(b); }));
  Frames(60);
  EXPECT_EQ(RequestsTo("/end").size(), ends);  // a joiner's exit ends nobody's API session
  EXPECT_TRUE(BoardOf(a)->IsInScenario());
  EXPECT_TRUE(InMultiplayerSession(a));
}

TEST_F(ConnectFlowTest, AFailedHostReturnsToTheLobbyPageWithItsTextAndALatePresenceChangesNothing) {
  LobbyApp& a = Ready("Ann");
  server.AddFault({"POST", "/xr/api/v1/xr/sessions", 403, R"({"success":false,"error":"session_full"})", 0, false, 1});
  Click(a, host);
  ASSERT_TRUE(StatusStarts(a, "Host failed: "));
  EXPECT_EQ(Status(a), "Host failed: Room is full");
  EXPECT_EQ(BoardOf(a)->PageName(), "Dynamic");
  EXPECT_FALSE(Active(a, "TQ_WorkplaceLoad"));
  EXPECT_FALSE(BoardOf(a)->IsInScenario());
  EXPECT_EQ(Held(a), "-");
  EXPECT_TRUE(Logged(a, "[Tarvel Overlay] lobby restored after failed connect"));

  // A presence that arrives after EXIT SCENARIO (the hold forgotten) switches nothing and holds nothing.
  Click(a, std::string(kPanel) + "PageDynamic/ExitScenDyn");
  In(a, [&] { BridgeOf(a)->onPresenceConnected.Invoke(); });
  Frames(5);
  EXPECT_FALSE(BoardOf(a)->IsInScenario());
  EXPECT_EQ(Held(a), "-");
}

TEST_F(ConnectFlowTest, AnIdleBridgeWithoutPresenceSaysTheWorkplaceDidNotOpenAndASlowOneIsStillConnecting) {
  LobbyApp& a = Ready("Ann");
  // JOIN of a code whose host never publishes its relay: the bridge polls on, busy, for 120 s.
  BridgeOf(a)->hostReadyPollSeconds = 4;
  std::string code;
  {
    engine::PlayerScope s(*a.player);
    auto created = Await(*a.player, BridgeOf(a)->api().CreateSessionAsync("dynamic", "", "", 8, "", ""));
    code = created->session->room_code;
  }
  In(a, [&] { BoardOf(a)->SetWorkplaceCode(code); });
  Click(a, join);
  ASSERT_TRUE(RunUntil([&] { return Logged(a, "[Tarvel Overlay] Waiting for host\xE2\x80\xA6 1/30"); }));
  // A second JOIN while the first is connecting only says so.
  const std::string still = "[Tarvel Overlay] Still connecting this workplace\xE2\x80\xA6";
  Click(a, join);
  EXPECT_EQ(LogCount(a, still), 1u);
  EXPECT_EQ(LogCount(a, "[Tarvel Overlay] JOIN clicked "), 1u);
  // Still busy 90 s after the start: said once, on the status line and the load chip.
  ASSERT_TRUE(RunUntil([&] { return LogCount(a, still) == 2; }, 72 * 100));
  EXPECT_EQ(TextOf(a, "TQ_WorkplaceLoad/Label"), "Still connecting this workplace\xE2\x80\xA6");
  // The 30 polls end in a failure: back to the lobby with the friendly text.
  ASSERT_TRUE(StatusStarts(a, "Join failed: "));
  EXPECT_EQ(BoardOf(a)->PageName(), "Dynamic");

  // The bridge refuses at once (signed out on the server's side): after 1.5 s the watch says why.
  In(a, [&] {
    BoardOf(a)->SetWorkplaceCode("ZZ");
    Tarvel::Auth::AuthSession::Clear();
  });
  Click(a, join);
  Frames(120);
  EXPECT_EQ(Status(a), "Sign in first (device code on Login scene)");
  EXPECT_FALSE(Active(a, "TQ_WorkplaceLoad"));
}

TEST_F(ConnectFlowTest, TheBoardStartingWithAHeldWorkplaceWaitsForTheIdentityAndReopensIt) {
  LobbyApp& a = Ready("Ann");
  Click(a, host);
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a)->IsInScenario(); }));
  const std::string code = BoardOf(a)->WorkplaceCodeValue();

  // The app comes back later with the same data folder: the lobby opens before the identity is read.
  const std::filesystem::path dir = a.dataDir;
  a.player.reset();
  auto o = testing_support::TestOptions("Ann2");
  std::filesystem::remove_all(o.dataDir);
  o.dataDir = dir;
  o.settings["backend_host"] = server.hostUrl();
  o.firstScene = "Test";
  o.scenes.emplace_back("Test", [] {});
  Tarvel::Scenes::Install(o);
  a.player = std::make_unique<engine::Player>(std::move(o));
  engine::net::NetworkHub::Attach(*a.player, hub);
  engine::services::SessionService::Attach(*a.player, sessions);
  engine::services::VoiceService::Attach(*a.player, voice);
  a.player->Boot();
  std::string token, client;
  {
    engine::PlayerScope s(*a.player);
    token = Tarvel::Auth::AuthSession::SyncToken();
    client = Tarvel::Auth::AuthSession::ClientId();
    // The client id is there, the sync token not yet: not signed in.
    Tarvel::Auth::AuthSession::Store("late", client, "Ann", "worker");
    engine::SceneManager::LoadScene("XRPlayground");
  }
  ASSERT_TRUE(RunUntil([&] { return BoardOf(a) && BoardOf(a)->IsBuilt(); }));
  Frames(72 * 5);
  EXPECT_FALSE(Logged(a, "is still open"));
  In(a, [&] { Tarvel::Auth::AuthSession::Store(token, client, "Ann", "worker"); });
  ASSERT_TRUE(RunUntil([&] { return Logged(a, "[Tarvel Overlay] Workplace " + code + " is still open \xE2\x80\x94 reconnecting"); }));
  ASSERT_TRUE(RunUntil([&] { return Logged(a, "[Tarvel Lifecycle] Workplace " + code + " open \xE2\x80\x94 EXIT SCENARIO to leave"); }));
  EXPECT_TRUE(Logged(a, "[Tarvel Session] Hosting workplace " + code + ". Share this code."));
}

}  // namespace
