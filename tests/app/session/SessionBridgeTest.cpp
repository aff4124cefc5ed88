/*
 * Drives the session bridge through whole host and join attempts, with players that share one
 * World and one development server. Hosting creates an API session, then a multiplayer session,
 * registers its relay code and joins through the API. Joining asks the API by room code, polls
 * until the relay code is there, then connects. Tests start an attempt, step frames until the
 * bridge is idle, and read the collected statuses, presence calls and requests. A newer attempt, a
 * Forget or the bridge's destruction makes a running attempt stop quietly, and several tests check
 * what it leaves behind.
 */
#include <gtest/gtest.h>

#include <deque>

#include "tests/support/SteppedApps.h"
#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "app/session/TarvelFriendlyErrors.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/services/Permissions.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "platform/text/Strings.h"
#include "tests/app/session/SessionFixture.h"

using namespace engine;
using Tarvel::Auth::AuthSession;
using Tarvel::Net::TarvelSessionBridge;
using Tarvel::Session::TarvelFriendlyErrors;
using Hold = Tarvel::Session::TarvelWorkplaceHold;
using XRMultiplayer::ConnectionState;
using XRMultiplayer::XRINetworkGameManager;
using Fault = devserver::DevServer::Fault;

namespace {

// What one player's bridge reported. The lists are filled by listeners as frames run and grow
// until a test clears them.
struct App {
  std::unique_ptr<Player> player;
  Ref<TarvelSessionBridge> bridge;
  std::vector<std::string> statuses;
  std::vector<std::string> presence;  // listener calls, in order, with the payload's room code
};

struct SessionBridgeTest : SessionFixture, testing_support::SteppedApps<App> {
  World world;

  App& Add(const std::string& name) {
    App app;
    // Signed in first, then the lobby scene, as the app reaches it.
    app.player = LobbyPlayer(
        world, name,
        [] {
          XRMultiplayer::PlaceMultiplayerCore();
          GameObject::Create("TarvelSessionBridge")->AddComponent<TarvelSessionBridge>();
        },
        [] { return Player::Current().FindObjectOfType<TarvelSessionBridge>() != nullptr; });
    apps.push_back(std::move(app));
    // The listeners below capture this reference and tests keep it while adding further apps, so
    // the container must not move its elements.
    App& a = apps.back();
    PlayerScope s(*a.player);
    a.bridge = engine::Ref(FindObjectOfType<TarvelSessionBridge>());
    a.bridge->onStatus.AddListener([&a](const std::string& t) { a.statuses.push_back(t); });
    // Two tagged listeners make the order and the number of calls visible. A dash in place of the
    // code would mean that presence fired before LastJoin was set.
    for (const char* tag : {"first", "second"}) {
      a.bridge->onPresenceConnected.AddListener([&a, tag] {
        auto join = a.bridge->LastJoin;
        a.presence.push_back(std::string(tag) + ":" + (join && join->session ? join->session->room_code : "-"));
      });
    }
    return a;
  }
  // The frame limit turns a stuck attempt into a failed assertion. It has to leave room for a join
  // that uses up its polls: at four polls in 576 frames, thirty take about 4320.
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 20000) {
    return testing_support::SteppedApps<App>::RunUntil(pred, maxFrames);
  }
  // Relies on the order of the enum: states ranked above Authenticated count too, so a connected
  // player also passes.
  bool Authenticated(App& a) {
    return In(a, [] { return XRINetworkGameManager::CurrentConnectionState().Value() >= ConnectionState::Authenticated; });
  }
  std::vector<XRMultiplayer::XRINetworkPlayer*> Players(App& a) {
    return In(a, [] { return FindObjectsOfType<XRMultiplayer::XRINetworkPlayer>(); });
  }
  // Prefixes are compared because codes and counters vary. It searches the whole list, so tests
  // clear the statuses before waiting for a text that an earlier attempt already gave.
  static bool Has(const std::vector<std::string>& v, const std::string& prefix) {
    for (auto& s : v)
      if (StartsWith(s, prefix)) return true;
    return false;
  }
  // Without a code the server picks one; with a code the new session is asked to use it, as when a
  // held workplace is hosted again.
  void Host(App& a, std::optional<std::string> code = std::nullopt) {
    In(a, [&] { a.bridge->HostSession(code); });
  }
  void Join(App& a, const std::string& code) {
    In(a, [&] { a.bridge->JoinSession(code); });
  }
  // Tests wait on this right after Host or Join, so the bridge has to be busy by the time those
  // calls return. Otherwise the wait would end before the attempt had begun.
  bool Idle(App& a) { return !a.bridge->IsBusy(); }
  // An API session made straight through A's client, whose host never publishes a relay code.
  std::string BareSession(App& a) {
    PlayerScope s(*a.player);
    auto created = Await(*a.player, a.bridge->api().CreateSessionAsync("dynamic", "", "", 8, "", ""));
    return created->session->room_code;
  }
  // The disconnect is only started here; the loop steps frames until the multiplayer session is
  // gone. The function returns void because ASSERT_TRUE returns from it on failure.
  void Disconnect(App& a) {
    In(a, [] { XRINetworkGameManager::Instance()->DisconnectAsync().Forget(); });
    ASSERT_TRUE(RunUntil([&] {
      return In(a, [] { return !XRINetworkGameManager::Instance()->sessionManager()->currentSession(); });
    }));
    Frames(5);
  }
  // Counts end requests from all players so far, so tests compare it with a count taken
  // beforehand.
  int Ends() { return static_cast<int>(RequestsTo("/end").size()); }
};

}  // namespace

TEST_F(SessionBridgeTest, AHostsBJoinsByCodeAndBothSeeEachOther) {
  App& a = Add("Ann");
  App& b = Add("Bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  // Sign-in traffic is over once both players are authenticated, so what is recorded from here
  // belongs to the attempts.
  server.ClearRequests();
  // The multiplayer create takes a while, so B's join arrives before the relay code exists.
  world.sessions->SetDelay(services::SessionOp::Create, 5);
  Host(a);
  // This status means the API session and its code exist while the relay lobby is still starting,
  // which is the gap B has to join in.
  ASSERT_TRUE(RunUntil([&] { return Has(a.statuses, "Workplace "); }));
  std::string code = a.bridge->ActiveSession->room_code;
  // Lower case checks that the bridge normalises the code; B's statuses below show it as the
  // server gave it.
  Join(b, ToLower(code));
  ASSERT_TRUE(RunUntil([&] { return Idle(a) && Idle(b); }));

  EXPECT_EQ(a.statuses.back(), "Hosting workplace " + code + ". Share this code.");
  EXPECT_EQ(b.statuses.back(), "Joined workplace " + code + ". Presence connected.");
  std::vector<std::string> hostTexts = {"Creating Tarvel session…", "Workplace " + code + " — starting the relay lobby…",
                                        "Publishing join code for room " + code + "…",
                                        "Hosting workplace " + code + ". Share this code."};
  // Comparing the whole list also rules out extra or repeated statuses.
  EXPECT_EQ(a.statuses, hostTexts);
  EXPECT_EQ(b.statuses[0], "Joining workplace " + code + "…");
  EXPECT_EQ(b.statuses[1], "Waiting for the host's relay… (" + code + ")");
  EXPECT_TRUE(Has(b.statuses, "Waiting for host… 1/30"));
  EXPECT_EQ(b.statuses[b.statuses.size() - 2], "Connecting to the workplace…");
  EXPECT_TRUE(a.bridge->LastConnectWasHost);
  EXPECT_FALSE(b.bridge->LastConnectWasHost);
  // Presence comes last, once per attempt, to the listeners in the order they were added, with the
  // join payload already in place.
  EXPECT_EQ(a.presence, (std::vector<std::string>{"first:" + code, "second:" + code}));
  EXPECT_EQ(b.presence, (std::vector<std::string>{"first:" + code, "second:" + code}));
  ASSERT_TRUE(b.bridge->LastJoin && b.bridge->LastJoin->netcode);
  EXPECT_FALSE(b.bridge->LastJoin->netcode->ugs_join_code.empty());  // the second join refreshed it
  // The active session and the join payload must agree on the relay code once the join has been
  // refreshed.
  EXPECT_EQ(b.bridge->ActiveSession->ugs_join_code, b.bridge->LastJoin->netcode->ugs_join_code);

  // A's requests: create, netcode registration, its own join; in that order, with these bodies.
  std::vector<devserver::RecordedRequest> mine;
  for (auto& r : server.Requests())
    if (Header(r, "X-Tarvel-Token") == In(a, [] { return AuthSession::SyncToken(); })) mine.push_back(r);
  ASSERT_EQ(mine.size(), 3u);
  EXPECT_EQ(mine[0].path, "/xr/api/v1/xr/sessions");
  EXPECT_EQ(mine[0].body,
            "{\"mode\":\"dynamic\",\"max_seats\":8,\"title\":\"QEP Ann\",\"scenario_id\":\"demo-dorvat-360-trench\"}");
  EXPECT_EQ(mine[1].path, "/xr/api/v1/xr/sessions/" + a.bridge->ActiveSession->id + "/netcode");
  // The relay code in this body is not known beforehand, so just the lobby name is looked for.
  EXPECT_NE(mine[1].body.find("\"lobby_name\":\"" + code + "\""), std::string::npos);
  EXPECT_EQ(mine[2].path, "/xr/api/v1/xr/sessions/join");
  EXPECT_EQ(mine[2].body, "{\"room_code\":\"" + code + "\",\"display_name\":\"Ann\"}");

  // One multiplayer session named after the workplace code, and both players in it.
  ASSERT_TRUE(RunUntil([&] { return Players(a).size() == 2 && Players(b).size() == 2; }));
  // Each player has its own copy of the scene, so both must list both names. Sets are used because
  // the order of the found objects does not matter.
  for (App* app : {&a, &b}) {
    std::set<std::string> names;
    for (auto* p : Players(*app)) names.insert(p->playerName());
    EXPECT_EQ(names, (std::set<std::string>{"Ann", "Bob"}));
    In(*app, [&] {
      auto current = XRINetworkGameManager::Instance()->sessionManager()->currentSession();
      ASSERT_TRUE(current);
      EXPECT_EQ(current->name(), code);
    });
  }

  // A payload that already carries the relay code needs no polls; the earlier session is left first.
  b.statuses.clear();
  b.presence.clear();
  Join(b, code);
  ASSERT_TRUE(RunUntil([&] { return Idle(b); }));
  EXPECT_EQ(b.statuses, (std::vector<std::string>{"Joining workplace " + code + "…", "Connecting to the workplace…",
                                                  "Joined workplace " + code + ". Presence connected."}));
  EXPECT_EQ(b.presence.size(), 2u);
  ASSERT_TRUE(RunUntil([&] { return Players(a).size() == 2 && Players(b).size() == 2; }));

  // No token in any log line or status.
  for (App* app : {&a, &b}) {
    std::string token = In(*app, [] { return AuthSession::SyncToken(); });
    for (auto& line : app->player->log().lines()) EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
    for (auto& s : app->statuses) EXPECT_EQ(s.find(token), std::string::npos);
  }
}

TEST_F(SessionBridgeTest, StaleAttemptsStopQuietly) {
  App& a = Add("Ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));

  // HOST while a JOIN polls: the join returns at its next check without a word; busy until the host ends.
  std::string never = BareSession(a);
  Join(a, never);
  ASSERT_TRUE(RunUntil([&] { return Has(a.statuses, "Waiting for host… 2/"); }));
  Host(a);
  // Taken as soon as Host returns, so the loop below looks only at what is said after the host
  // attempt took over from the join.
  std::size_t hostStart = a.statuses.size();
  ASSERT_TRUE(RunUntil([&] { return Has(a.statuses, "Workplace "); }));
  EXPECT_TRUE(a.bridge->IsBusy());
  ASSERT_TRUE(RunUntil([&] { return Idle(a); }));
  EXPECT_TRUE(StartsWith(a.statuses.back(), "Hosting workplace "));
  for (std::size_t i = hostStart; i < a.statuses.size(); ++i) {
    EXPECT_FALSE(StartsWith(a.statuses[i], "Waiting for host")) << a.statuses[i];
    EXPECT_FALSE(StartsWith(a.statuses[i], "Join failed")) << a.statuses[i];
  }
  EXPECT_EQ(a.presence.size(), 2u);  // the host's only

  // Forget while the multiplayer create runs: the created API session is ended, nothing more is said.
  Disconnect(a);
  // The delay leaves time to forget the workplace after its API session exists but before the
  // multiplayer create finishes.
  world.sessions->SetDelay(services::SessionOp::Create, 3);
  a.statuses.clear();
  a.presence.clear();
  int endsBefore = Ends();
  Host(a);
  ASSERT_TRUE(RunUntil([&] { return Has(a.statuses, "Workplace "); }));
  std::string createdId = a.bridge->ActiveSession->id;
  In(a, [] { Hold::Forget(); });
  ASSERT_TRUE(RunUntil([&] { return Idle(a); }));
  // The two are the creating line and the "Workplace" line, both said before the Forget.
  EXPECT_EQ(a.statuses.size(), 2u) << a.statuses.back();
  EXPECT_TRUE(a.presence.empty());
  ASSERT_EQ(Ends(), endsBefore + 1);
  EXPECT_EQ(RequestsTo("/end").back().path, "/xr/api/v1/xr/sessions/" + createdId + "/end");

  // A second HOST while the first is creating: the first ends its API session, only the second reports.
  Frames(400);  // the late multiplayer create of the forgotten attempt lands and is dropped
  Disconnect(a);
  world.sessions->SetDelay(services::SessionOp::Create, 0);
  a.statuses.clear();
  a.presence.clear();
  endsBefore = Ends();
  // The fault only delays the reply. The first attempt still gets its session, which is why there
  // is one to end.
  server.AddFault(Fault{"POST", "/xr/api/v1/xr/sessions", 0, "", 0.3, false, 1});  // the first create is slow
  Host(a);
  // Gives the first attempt time to send its create, so that the delay, which acts once, falls on
  // it and not on the second.
  Frames(2);
  Host(a);
  ASSERT_TRUE(RunUntil([&] { return Idle(a); }));
  EXPECT_EQ(Ends(), endsBefore + 1);
  int hosting = 0;
  for (auto& s : a.statuses) hosting += StartsWith(s, "Hosting workplace ") ? 1 : 0;
  EXPECT_EQ(hosting, 1) << testing::PrintToString(a.statuses);
  EXPECT_EQ(a.presence.size(), 2u);
  // The ended session must be the one that was overtaken, not the one now being hosted.
  EXPECT_NE(RequestsTo("/end").back().path, "/xr/api/v1/xr/sessions/" + a.bridge->ActiveSession->id + "/end");
}

TEST_F(SessionBridgeTest, BackEndFailuresGiveTheirStatusAndLeaveTheHold) {
  App& a = Add("Ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  // Keeps the case that hangs short.
  a.bridge->api().RequestTimeoutSeconds = 0.5;
  In(a, [] {
    // A hold on an unrelated code is set first. Each failure below must leave it in place.
    Hold::Remember("QQQQQQ", false, "", AuthSession::ClientId());
  });
  std::string ended = BareSession(a);
  {
    // BareSession gives the room code, but ending needs the id, so the session is read first.
    PlayerScope s(*a.player);
    auto info = Await(*a.player, a.bridge->api().GetSessionAsync(ended));
    Await(*a.player, a.bridge->api().EndSessionAsync(info->id));
  }

  // A case with an empty fault gets the server's own answer. The code is used for joins alone, and
  // the status is a prefix, so changing details such as a parser's message may follow it. The
  // "poll 500" path ends in a slash and its method is GET, so it strikes the poll and lets the
  // join through.
  struct Case {
    const char* what;
    bool host;
    Fault fault;
    std::string code;
    std::string status;
  } cases[] = {
      {"401", true, {"POST", "/xr/api/v1/xr/sessions", 401, "{\"error\":\"token_unknown\"}"}, "",
       std::string("Host failed: ") + TarvelFriendlyErrors::SignInRequired},
      {"500", true, {"POST", "/xr/api/v1/xr/sessions", 500, "{\"error\":\"boom\"}"}, "",
       "Host failed: POST /api/v1/xr/sessions: 500 HTTP/1.1 500 Internal Server Error {\"error\":\"boom\"}"},
      {"not JSON", true, {"POST", "/xr/api/v1/xr/sessions", 200, "<html>"}, "", "Host failed: JSON"},
      {"empty", true, {"POST", "/xr/api/v1/xr/sessions", 200, ""}, "",
       std::string("Host failed: ") + TarvelFriendlyErrors::CreateFailed},
      {"hang", true, {"POST", "/xr/api/v1/xr/sessions", 500, "", 0, true}, "",
       "Host failed: POST /api/v1/xr/sessions: 0 Timeout was reached"},
      {"404", false, {}, "ZZZZZZ", std::string("Join failed: ") + TarvelFriendlyErrors::NoOpenWorkplace},
      {"410", false, {}, ended, std::string("Join failed: ") + TarvelFriendlyErrors::SessionEnded},
      {"403", false, {"POST", "/xr/api/v1/xr/sessions/join", 403, "{\"error\":\"session_full\"}"}, "ABCDEF",
       std::string("Join failed: ") + TarvelFriendlyErrors::RoomFull},
      {"never published", false, {}, BareSession(a), std::string("Join failed: ") + TarvelFriendlyErrors::WaitingForHost},
      {"poll 500", false, {"GET", "/xr/api/v1/xr/sessions/", 500, "{}"}, BareSession(a),
       "Join failed: GET /api/v1/xr/sessions/"},
  };
  for (auto& c : cases) {
    // Removes a fault the previous case did not use up.
    server.ClearFaults();
    if (!c.fault.pathPrefix.empty()) {
      // The path is matched by prefix, so a fault for the create would also fit the join below
      // that path. Acting once keeps it to the first request.
      c.fault.times = 1;
      server.AddFault(c.fault);
    }
    a.statuses.clear();
    if (c.host) Host(a); else Join(a, c.code);
    ASSERT_TRUE(RunUntil([&] { return Idle(a); })) << c.what;
    ASSERT_FALSE(a.statuses.empty()) << c.what;
    EXPECT_TRUE(StartsWith(a.statuses.back(), c.status)) << c.what << ": " << a.statuses.back();
    EXPECT_TRUE(a.presence.empty()) << c.what;
    EXPECT_TRUE(In(a, [] { return Hold::IsHeld(); })) << c.what;  // only the lifecycle forgets
    EXPECT_TRUE(a.player->log().Contains(LogLevel::Error, "[Tarvel Session] ")) << c.what;
    // Here the join runs through its whole allowance: one status for each of 30 polls, the last
    // reading 30/30, then the failure line.
    if (std::string(c.what) == "never published") {
      int polls = 0;
      for (auto& t : a.statuses) polls += StartsWith(t, "Waiting for host… ") ? 1 : 0;
      EXPECT_EQ(polls, 30);
      EXPECT_EQ(a.statuses[a.statuses.size() - 2], "Waiting for host… 30/30");
    }
  }
  // Checked at the end so that it covers the log lines of all the cases, including errors that
  // quote a request.
  std::string token = In(a, [] { return AuthSession::SyncToken(); });
  for (auto& line : a.player->log().lines()) EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
}

TEST_F(SessionBridgeTest, AFailureAfterTheMultiplayerCreateLeavesItAndEndsOnlyAFreshHostsSession) {
  App& a = Add("Ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  // Reads the multiplayer session, which is separate from the bridge's API session; the two are
  // undone separately below.
  auto current = [&] {
    return In(a, [] { return XRINetworkGameManager::Instance()->sessionManager()->currentSession(); });
  };

  // A registration reply without a session keeps the created one.
  server.AddFault(Fault{"POST", "/xr/api/v1/xr/sessions/", 200, "{\"success\":true}", 0, false, 1});
  Host(a);
  ASSERT_TRUE(RunUntil([&] { return Idle(a); }));
  ASSERT_TRUE(StartsWith(a.statuses.back(), "Hosting workplace ")) << a.statuses.back();
  ASSERT_TRUE(a.bridge->ActiveSession);
  EXPECT_FALSE(a.bridge->ActiveSession->id.empty());
  Disconnect(a);

  // The host's own API join fails after the multiplayer create: fresh host, so both are undone.
  int endsBefore = Ends();
  server.AddFault(Fault{"POST", "/xr/api/v1/xr/sessions/join", 500, "{}", 0, false, 1});
  Host(a);
  ASSERT_TRUE(RunUntil([&] { return Idle(a); }));
  EXPECT_TRUE(StartsWith(a.statuses.back(), "Host failed: ")) << a.statuses.back();
  // The clean-up may still be running when the bridge turns idle, so it gets up to 200 frames to
  // leave one session and end the other.
  ASSERT_TRUE(RunUntil([&] { return !current() && Ends() == endsBefore + 1; }, 200));

  // A held workplace being re-hosted keeps its API session.
  std::string held = a.bridge->ActiveSession->room_code;
  // The hold marks this player as the host of that code. The next attempt therefore re-hosts it,
  // and a failure must not end the API session.
  In(a, [&] { Hold::Remember(held, true, a.bridge->ActiveSession->id, AuthSession::ClientId()); });
  endsBefore = Ends();
  server.AddFault(Fault{"POST", "/xr/api/v1/xr/sessions/join", 500, "{}", 0, false, 1});
  Host(a, held);
  ASSERT_TRUE(RunUntil([&] { return Idle(a); }));
  EXPECT_TRUE(StartsWith(a.statuses.back(), "Host failed: ")) << a.statuses.back();
  EXPECT_EQ(a.bridge->ActiveSession->room_code, held);  // the requested code was honoured
  ASSERT_TRUE(RunUntil([&] { return !current(); }, 200));
  // An end request sent by mistake would come late, so some frames pass before the count is
  // compared.
  Frames(20);
  EXPECT_EQ(Ends(), endsBefore);
}

TEST_F(SessionBridgeTest, SettingsSignInAndCodes) {
  App& a = Add("Ann");
  // Held for the whole test because the bridge is called directly here, without the helpers that
  // enter the player.
  PlayerScope s(*a.player);
  EXPECT_EQ(XRINetworkGameManager::LocalPlayerName().Value(), "Ann");
  // A blank mode is ignored without a status, unlike a blank scenario, which clears the setting
  // and says so.
  a.bridge->SetSessionMode("   ");
  EXPECT_TRUE(a.statuses.empty());
  a.bridge->SetSessionMode("  VOD ");
  EXPECT_EQ(a.bridge->SessionMode(), "vod");
  EXPECT_EQ(a.statuses.back(), "Host mode set to vod");
  a.bridge->SetScenarioId("  ");
  EXPECT_EQ(a.statuses.back(), "Scenario cleared (template-only dynamic)");
  EXPECT_EQ(a.bridge->ScenarioId(), "");
  a.bridge->SetScenarioId(" sc-1 ");
  EXPECT_EQ(a.statuses.back(), "Scenario sc-1");

  // Letters and digits are kept, put in upper case and cut to twelve: " ab-1 2c " becomes AB12C,
  // and fifteen letters lose their last three. When nothing is left the result is no value, not an
  // empty string.
  struct Case {
    std::optional<std::string> raw, code;
  } cases[] = {
      {std::nullopt, std::nullopt}, {"   ", std::nullopt},         {"---", std::nullopt},
      {" ab-1 2c ", "AB12C"},       {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKL"},
  };
  for (auto& c : cases) EXPECT_EQ(TarvelSessionBridge::NormalizeRoomCode(c.raw), c.code) << c.raw.value_or("<none>");

  // Not signed in: a status, no attempt.
  a.bridge->JoinSession("   ");
  EXPECT_EQ(a.statuses.back(), "Enter a workplace code");
  EXPECT_FALSE(a.bridge->IsBusy());
  AuthSession::Clear();
  a.bridge->HostSession();
  EXPECT_EQ(a.statuses.back(), "Sign in first (device code on Login scene)");
  EXPECT_FALSE(a.bridge->IsBusy());

  // With a limit of zero the wait has already failed when it returns, so its error can be read
  // without stepping a frame.
  auto wait = TarvelSessionBridge::WaitUntilAuthenticatedAsync(0);
  EXPECT_TRUE(wait.IsCompleted());
  EXPECT_EQ(TarvelFriendlyErrors::Describe(wait.error()), TarvelFriendlyErrors::SignInTimedOut);
}

TEST_F(SessionBridgeTest, AMultiplayerSessionThatArrivesAfterItsTimeOutIsLeft) {
  App& a = Add("Ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  auto current = [&] {
    return In(a, [] { return XRINetworkGameManager::Instance()->sessionManager()->currentSession(); });
  };
  // Longer than the bridge waits for a multiplayer session, so the attempt fails while the create
  // is still under way.
  world.sessions->SetDelay(services::SessionOp::Create, 65);
  Host(a);
  // This limit has to outlast the bridge's own waiting time, or the test would stop before the
  // attempt gives up.
  ASSERT_TRUE(RunUntil([&] { return Idle(a); }, 72 * 90));
  EXPECT_TRUE(StartsWith(a.statuses.back(), "Host failed: ")) << a.statuses.back();
  // The late session lands a few seconds after the attempt gave up, and is left again.
  ASSERT_TRUE(RunUntil([&] { return a.player->log().Contains("late multiplayer session: left"); }, 72 * 30));
  // The log line alone is not enough: the session also has to be gone, or the player would remain
  // in one that no attempt owns.
  ASSERT_TRUE(RunUntil([&] { return !current(); }, 72 * 30));
}

// The bridge destroyed while a join polls for the host's relay code: the join ends at its
// next resume without reading the freed bridge, and no further poll is sent.
TEST_F(SessionBridgeTest, ABridgeDestroyedWhileAJoinPollsEndsTheJoinQuietly) {
  App& a = Add("Ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  std::string never = BareSession(a);
  Join(a, never);
  ASSERT_TRUE(RunUntil([&] { return Has(a.statuses, "Waiting for host… 1/"); }));
  // The collected statuses belong to the test and outlive the bridge, so they can still be
  // compared after it is destroyed.
  std::size_t said = a.statuses.size();
  In(a, [&] { Object::Destroy(&a.bridge->gameObject()); });
  // Polls carry the room code in their path and the join does not, so this counts polls alone.
  std::size_t polls = RequestsTo("/sessions/" + never).size();
  Frames(72 * 8);  // four poll periods
  EXPECT_EQ(a.statuses.size(), said);
  EXPECT_LE(RequestsTo("/sessions/" + never).size(), polls + 1) << "at most the poll already in flight";
  EXPECT_FALSE(a.player->log().Contains("Unhandled error"));
}
