/*
 * Drives the app from its Login scene through the device-code sign-in against a development
 * server, including restarts, expired codes, bad replies and a failing or hanging disk. Server
 * options are set before the server starts, faults are added before the request they should hit,
 * and booting the player then sets the sign-in going. Until runs frames until a log line, request
 * count or scene shows that a step was reached, so the log serves as the timeline. The stored
 * identity lives in dataDir: keeping that folder across two players imitates a restart, and a new
 * one imitates a fresh device.
 */
#include <fstream>
#include <sstream>

#include "SigninFixture.h"
#include "app/shared/ApiRequest.h"
#include "tests/support/Files.h"
#include "tests/support/SlowDisk.h"
#include "app/signin/LoginGate.h"
#include "app/intro/TarvelEarthLanding360.h"
#include "app/intro/TarvelEarthSplash.h"
#include "platform/ui/Text.h"

using namespace engine;
using Tarvel::Auth::AuthSession;
using testing_support::ReadAll;



TEST_F(SigninFixture, FreshDeviceSignsInByCodeAndEntersTheLobby) {
  // The third poll brings the approval, which is why exactly three GET requests are expected
  // further down.
  serverOptions.autoApprove = 3;
  Player& p = Boot();
  std::vector<std::string> loads;
  // Connected after the boot, so the list holds only scenes loaded from here on and the Login
  // scene is not in it.
  p.sceneLoaded().Connect([&](Scene scene, LoadSceneMode) { loads.push_back(scene.name); });
  {
    PlayerScope s(p);
    EXPECT_TRUE(Tarvel::UI::TarvelEarthLanding360::IsRunning()) << "the intro starts on a fresh device";
    EXPECT_NE(GameObject::Find("TarvelEarthLanding360"), nullptr);
  }
  ASSERT_TRUE(Until([&] { return LogHas("[Tarvel Login] YOUR CODE"); }));
  EXPECT_TRUE(LogHas("[Tarvel Login] Starting device login…"));
  {
    PlayerScope s(p);
    auto* text = GameObject::Find("StatusText")->GetComponent<ui::Text>();
    std::string code = Controller()->LastUserCode();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(text->text, "YOUR CODE\n" + code + "\n\nPhone app → Me → Approve Quest headset\nType exactly: " + code +
                              "\n\nAfter Approve you leave this reception\nand enter the Tarvel Lobby board.");
  }
  ASSERT_TRUE(Until([&] { return p.activeScene().name == "XRPlayground"; }, 40));
  EXPECT_TRUE(LogHas("[Tarvel Login] Enter XRPlayground — device approved"));
  EXPECT_TRUE(LogHas("[Tarvel] Auth stored for client dev-learner-1 (Dev Learner)"));
  EXPECT_EQ(CountRequests("GET", "/xr/api/v1/xr/auth/device/"), 3);
  // One owner asks for the lobby: it is loaded once and no second request is ignored.
  p.RunFrames(72 * 2);
  EXPECT_EQ(loads, std::vector<std::string>{"XRPlayground"});
  EXPECT_FALSE(LogHas("LoadScene(\"XRPlayground\") ignored"));

  PlayerScope s(p);
  ASSERT_TRUE(AuthSession::IsAuthenticated());
  std::string token = AuthSession::SyncToken();
  EXPECT_EQ(AuthSession::Role(), "worker");
  // The token must not leak in readable form: neither a log line nor a regular file below the data
  // folder may contain its text.
  for (auto& l : p.log().lines()) {
    EXPECT_EQ(l.text.find(token), std::string::npos) << "token logged: " << l.text;
  }
  for (auto& entry : std::filesystem::recursive_directory_iterator(dataDir)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(ReadAll(entry.path()).find(token), std::string::npos) << entry.path();
    }
  }
  // The device start and poll requests carry no token (the lobby's own calls afterwards do).
  int deviceRequests = 0;
  for (auto& r : server->Requests()) {
    if (r.path.find("/auth/device") == std::string::npos) continue;
    ++deviceRequests;
    for (auto& [k, v] : r.headers) EXPECT_NE(k, "X-Tarvel-Token") << r.path;
  }
  EXPECT_GE(deviceRequests, 2);
}

TEST_F(SigninFixture, ASecondStartWithAStoredIdentityRequestsNoCode) {
  serverOptions.autoApprove = 1;
  Boot();
  ASSERT_TRUE(Until([&] { return player->activeScene().name == "XRPlayground"; }));
  // Destroys the player but leaves dataDir in place, so the next boot finds the stored identity.
  // The request list is cleared because the first run did ask for a code.
  player.reset();
  server->ClearRequests();

  Player& p = Boot();
  EXPECT_TRUE(LogHas("[Tarvel Landing] AbortForLobby — login already authenticated — skip Earth"));
  {
    PlayerScope s(p);
    EXPECT_TRUE(Tarvel::UI::TarvelEarthSplash::IsComplete());
    EXPECT_FALSE(Tarvel::UI::TarvelEarthLanding360::IsRunning());
    EXPECT_EQ(GameObject::Find("TarvelEarthLanding360"), nullptr);
    // The status keeps its line break for the board, while the log line checked below has a space
    // in its place.
    EXPECT_EQ(Controller()->LastStatus(), "Already signed in as Dev Learner\nOpening Tarvel Lobby…");
  }
  EXPECT_TRUE(LogHas("[Tarvel Login] Already signed in as Dev Learner Opening Tarvel Lobby…"));
  p.RunFrames(3);
  EXPECT_EQ(p.activeScene().name, "XRPlayground");
  EXPECT_EQ(CountRequests("POST", "/xr/api/v1/xr/auth/device"), 0);
}

TEST_F(SigninFixture, PollWaitFollowsTheServerIntervalWithATwoSecondFloor) {
  struct Row {
    int serverInterval;
    float pollSeconds;
    double expected;
  };
  // A server interval above 0 replaces pollSeconds, and the result is raised to at least 2. So 0
  // with 3 waits 3, 1 with 3 waits 2, 5 with 3 waits 5, and 0 with 1 waits 2.
  for (Row row : {Row{0, 3, 3}, Row{1, 3, 2}, Row{5, 3, 5}, Row{0, 1, 2}}) {
    SCOPED_TRACE("interval " + std::to_string(row.serverInterval) + " pollSeconds " + std::to_string(row.pollSeconds));
    serverOptions.autoApprove = 0;
    serverOptions.interval = row.serverInterval;
    // The running server has the previous row's interval, so it is replaced. The new data folder
    // keeps rows from sharing stored state.
    server.reset();
    StartServer();
    dataDir = testing_support::FreshDir("interval");
    Player& p = Boot();
    // Can be set only after the boot has created the controller. That is early enough, because the
    // wait begins once the code has been shown.
    Controller()->pollSeconds = row.pollSeconds;
    ASSERT_TRUE(Until([&] { return TimesOf("Waiting for phone approval").size() >= 3; }, 30));
    auto shown = TimesOf("YOUR CODE");
    auto polls = TimesOf("Waiting for phone approval");
    // A second code would mean the sign-in restarted, and the gaps below would then be measured
    // from the wrong moment.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NEAR(polls[0] - shown[0], row.expected, 0.05) << "the first poll comes one full wait after the code";
    EXPECT_NEAR(polls[1] - polls[0], row.expected, 0.05);
    EXPECT_NEAR(polls[2] - polls[1], row.expected, 0.05);
    (void)p;
    // Ends the player while its server still exists, since the next round destroys the server
    // first.
    player.reset();
  }
}

TEST_F(SigninFixture, AnExpiredCodeRestartsWithOneRunInFlight) {
  serverOptions.autoApprove = 0;
  // One poll uses up the code, so the sign-in soon has to fetch another.
  serverOptions.expireAfterPolls = 1;
  Player& p = Boot();
  ASSERT_TRUE(Until([&] { return LogHas("Code expired. Getting a new code…"); }));
  auto* c = Controller();
  EXPECT_TRUE(c->busy());
  {
    PlayerScope s(p);
    c->BeginLogin();  // busy: nothing
  }
  // Waits for both the second request and its code on the board. The extra frames afterwards would
  // reveal a third request, such as one from the BeginLogin call made while busy.
  ASSERT_TRUE(Until([&] { return CountRequests("POST", "/xr/api/v1/xr/auth/device") == 2 && TimesOf("YOUR CODE").size() == 2; }));
  p.RunFrames(72);
  EXPECT_EQ(CountRequests("POST", "/xr/api/v1/xr/auth/device"), 2);
  EXPECT_TRUE(c->busy());
}

TEST_F(SigninFixture, PollRepliesThatDoNotSignIn) {
  serverOptions.autoApprove = 0;
  StartServer();
  // An approval whose token is too short to count, then a failing poll, then an empty reply.
  server->AddFault({"GET", "/xr/api/v1/xr/auth/device/", 200, R"({"status":"approved","sync_token":"short"})", 0, false, 1});
  Player& p = Boot();
  ASSERT_TRUE(Until([&] { return LogHas("[Tarvel Login] Unexpected status: approved"); }));
  PlayerScope s(p);
  EXPECT_FALSE(AuthSession::IsAuthenticated());
  EXPECT_EQ(AuthSession::SyncToken(), "") << "nothing stored";

  server->AddFault({"GET", "/xr/api/v1/xr/auth/device/", 500, "server sad", 0, false, 1});
  ASSERT_TRUE(Until([&] { return LogHas("Waiting… (GET"); }));
  std::string line;
  // Keeps the last matching line, which is the newest report.
  for (auto& l : p.log().lines())
    if (l.text.find("Waiting… (GET") != std::string::npos) line = l.text;
  std::string code = Controller()->LastUserCode();
  // The error text shows an ellipsis where the code stood in the request path, and the status's
  // line break has become a space.
  EXPECT_EQ(line.rfind("[Tarvel Login] Code " + code + " Waiting… (GET /api/v1/xr/auth/device/… failed: 500 ", 0), 0u) << line;
  EXPECT_NE(line.find("server sad)"), std::string::npos) << line;

  server->AddFault({"GET", "/xr/api/v1/xr/auth/device/", 200, "", 0, false, 1});
  ASSERT_TRUE(Until([&] { return LogHas("Poll empty — retrying…"); }));
  ASSERT_TRUE(Until([&] { return LogHas("Waiting for phone approval…"); })) << "polling goes on";
}

TEST_F(SigninFixture, StartFailuresEndTheRunWithAStatus) {
  StartServer();
  // The request itself succeeds here and only the reply says no, so this ends in a different text
  // from the 503 below, which arrives as an exception.
  server->AddFault({"POST", "/xr/api/v1/xr/auth/device", 200, R"({"success":false})", 0, false, 1});
  Player& p = Boot();
  ASSERT_TRUE(Until([&] { return LogHas("Device login failed to start."); }));
  EXPECT_EQ(Controller()->LastStatus(), "Device login failed to start.\nCheck Wi\u2011Fi to 127.0.0.1");
  // The run must have let go of its busy state, because BeginLogin does nothing while a run is in
  // flight and the retry below would be ignored.
  EXPECT_FALSE(Controller()->busy());

  server->AddFault({"POST", "/xr/api/v1/xr/auth/device", 503, "down", 0, false, 1});
  {
    PlayerScope s(p);
    Controller()->BeginLogin();
  }
  ASSERT_TRUE(Until([&] { return LogHas("Login error: "); }));
  EXPECT_EQ(Controller()->LastStatus().rfind("Login error: POST /api/v1/xr/auth/device failed: 503 ", 0), 0u)
      << Controller()->LastStatus();
  EXPECT_FALSE(Controller()->busy());
  EXPECT_EQ(p.activeScene().name, "Login");
}

// A back end that hangs, drips, or answers with megabytes: each sign-in step ends in its own
// status text, bounded, and the log stays small.
TEST_F(SigninFixture, HostileRepliesEndInTheSignInsOwnTextsWithinBounds) {
  const std::string huge(20'000'000, 'z');
  // The UTF-8 bytes of the single ellipsis character, which marks where a quoted reply was cut.
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Row {
    const char* name;
    devserver::DevServer::Fault fault;
    std::string statusStart;  // the status the step ends in begins so
    bool cut;                 // the quoted body is cut to an excerpt
  };
  // A hanging reply never delivers a status, so the text says 0. A dripping one has already sent
  // its 200 and then runs into the same timeout. The huge replies are refused for their size,
  // whether the status is 200 or 500.
  const Row rows[] = {
      {"start hangs", {.method = "POST", .pathPrefix = "/xr/api/v1/xr/auth/device", .hang = true},
       "Login error: POST /api/v1/xr/auth/device failed: 0 Timeout was reached", false},
      {"start drips", {.method = "POST", .pathPrefix = "/xr/api/v1/xr/auth/device", .status = 200, .body = " ",
                       .repeat = -1, .dripSeconds = 0.2},
       "Login error: POST /api/v1/xr/auth/device failed: 200 Timeout was reached", false},
      {"start is huge", {.method = "POST", .pathPrefix = "/xr/api/v1/xr/auth/device", .status = 200, .body = huge},
       "Login error: POST /api/v1/xr/auth/device failed: 200 Reply too large zzz", true},
      {"every poll fails hugely", {.method = "GET", .pathPrefix = "/xr/api/v1/xr/auth/device/", .status = 500, .body = huge},
       "Code ", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serverOptions.autoApprove = 0;
    StartServer();
    server->AddFault(row.fault);
    Player& p = Boot();
    {
      PlayerScope s(p);
      // Short limits let the hanging and dripping rows end quickly. A dripping server keeps the
      // connection active, so it takes the total limit of 1.5 seconds to stop it.
      Tarvel::DefaultApiTimeouts() = {.connectSeconds = 1, .totalSeconds = 1.5};
    }
    // The only GET fault concerns polling. A failed poll leaves the sign-in waiting and trying
    // again, while a failed start ends it, so the two need different checks.
    const bool polls = row.fault.method == "GET";
    ASSERT_TRUE(Until([&] { return LogHas(polls ? "Waiting… (GET" : "Login error: "); }, 120));
    if (polls) {
      p.RunFrames(72 * 9);  // three more polls, each failing the same way
      EXPECT_GE(CountRequests("GET", "/xr/api/v1/xr/auth/device/"), 3);
    }
    const std::string status = Controller()->LastStatus();
    EXPECT_EQ(status.rfind(row.statusStart, 0), 0u) << status.substr(0, 200);
    if (polls) {
      EXPECT_NE(status.find("\nWaiting… (GET /api/v1/xr/auth/device/… failed: 500 Reply too large zzz"),
                std::string::npos);
    }
    // Finding the ellipsis right after the z's proves that an excerpt was quoted and not the full
    // body.
    if (row.cut) {
      EXPECT_NE(status.find("zz" + ellipsis), std::string::npos);
    }
    EXPECT_LT(status.size(), 2300u);
    std::size_t logBytes = 0;
    for (const auto& line : p.log().lines()) logBytes += line.text.size();
    // A single reply of 20,000,000 characters would exceed this bound 200 times over, so even one
    // logged in full fails the test.
    EXPECT_LT(logBytes, 100'000u) << "the log holds excerpts, never the replies";
    EXPECT_EQ(p.activeScene().name, "Login");
    player.reset();
    server.reset();
  }
}

// An approval whose token cannot be stored is no sign-in: nothing says signed in, the board says
// so, and the sign-in goes on until the store works again.
TEST_F(SigninFixture, ATokenThatCannotBeStoredIsAFailureAndTheSignInGoesOn) {
  serverOptions.autoApprove = 2;
  StartServer();
  // A folder where the sealed store goes makes its write fail as a full disk would.
  const auto blocker = dataDir / "protected.store";
  // The inner folder keeps the blocker from being empty, so a plain remove cannot clear it out of
  // the way.
  std::filesystem::create_directories(blocker / "in-the-way");
  Player& p = Boot();
  ASSERT_TRUE(Until([&] { return LogHas("Sign-in could not be saved on this device — retrying…"); }, 60));
  const std::string code = Controller()->LastUserCode();
  EXPECT_EQ(Controller()->LastStatus(), "Code " + code + "\nSign-in could not be saved on this device — retrying…");
  EXPECT_TRUE(LogHas("ProtectedStore: could not save the store file"));
  // The stored message must not appear at all, because other tests rely on it as proof that the
  // identity is on disk.
  EXPECT_FALSE(LogHas("[Tarvel] Auth stored"));
  EXPECT_FALSE(LogHas("Signed in as"));
  {
    PlayerScope s(p);
    EXPECT_FALSE(AuthSession::IsAuthenticated());
    EXPECT_EQ(AuthSession::ClientId(), "") << "no half-stored identity";
  }
  EXPECT_TRUE(Controller()->busy()) << "still signing in";

  // Nothing calls BeginLogin after this. The run that is still busy has to succeed by its own
  // retry.
  std::filesystem::remove_all(blocker);
  ASSERT_TRUE(Until([&] { return p.activeScene().name == "XRPlayground"; }, 30));
  EXPECT_TRUE(LogHas("[Tarvel] Auth stored for client dev-learner-1"));
  PlayerScope s(p);
  EXPECT_TRUE(AuthSession::IsAuthenticated());
}

// The approval's token goes to a disk that hangs: the sign-in waits for it without holding up a
// frame or syncing on the frame thread, and says it is signed in only once the token is on disk.
TEST_F(SigninFixture, ASignInIsReportedOnlyOnceItsTokenIsOnDisk) {
  serverOptions.autoApprove = 2;
  StartServer();
  // The player is built by hand because the frame's settle bound must be changed before
  // construction.
  auto o = AppOptions();
  o.settleBoundSeconds = 0.01;  // a simulated frame waits that long at most for the hanging disk
  player = std::make_unique<Player>(std::move(o));
  player->Boot();
  testing_support::SlowDisk disk;
  ASSERT_TRUE(Until([&] { return LogHas("[Tarvel Login] YOUR CODE"); }));
  // Held only once the code is on the board. Approval takes two polls, so the disk is already
  // blocked when the token arrives.
  disk.Hold();
  ASSERT_TRUE(Until([&] { return disk.Blocked(); }, 30)) << "the approval's token is being written";
  ASSERT_FALSE(disk.syncs().empty());
  // The key file is the one being synced when the disk hangs. Only the start of the name is
  // compared, which leaves room for a suffix.
  EXPECT_EQ(disk.syncs().back().path.filename().string().rfind("protected.key", 0), 0u) << disk.syncs().back().path;
  // The counter has to advance by exactly the 72 frames requested, so a frame stalled by the write
  // cannot go unnoticed.
  const int frame = player->frameTime().frameCount;
  player->RunFrames(72);
  EXPECT_EQ(player->frameTime().frameCount, frame + 72) << "frames went on while the disk hung";
  EXPECT_FALSE(LogHas("[Tarvel] Auth stored"));
  EXPECT_FALSE(LogHas("Signed in as"));
  EXPECT_EQ(player->activeScene().name, "Login");
  {
    PlayerScope s(*player);
    EXPECT_FALSE(AuthSession::IsAuthenticated()) << "not signed in before the token is on disk";
  }

  // Until this call the write cannot finish, and neither the sign-in report nor the lobby may come
  // earlier.
  disk.Release();
  ASSERT_TRUE(Until([&] { return player->activeScene().name == "XRPlayground"; }, 30));
  EXPECT_TRUE(LogHas("[Tarvel] Auth stored for client dev-learner-1"));
  EXPECT_TRUE(LogHas("[Tarvel Login] Signed in as"));
  // The test's own thread runs the player's frames, so its id stands for the frame thread. Each
  // recorded sync must have come from another one.
  for (const auto& sync : disk.syncs())
    EXPECT_NE(sync.thread, std::this_thread::get_id()) << "the frame thread synced " << sync.path;
}

TEST_F(SigninFixture, GateRoutesBySignInState) {
  StartServer();
  auto o = AppOptions();
  o.firstScene = "XRPlayground";
  // The usual XRPlayground entry is removed before a scene of the same name is added, so the name
  // leads to a scene holding nothing but the gate.
  o.scenes.erase(std::remove_if(o.scenes.begin(), o.scenes.end(), [](auto& s) { return s.first == "XRPlayground"; }),
                 o.scenes.end());
  o.scenes.emplace_back("XRPlayground", [] { GameObject::Create("Gate")->AddComponent<Tarvel::Auth::LoginGate>(); });
  player = std::make_unique<Player>(std::move(o));
  player->Boot();
  player->RunFrames(2);
  EXPECT_TRUE(LogHas("[Tarvel] No token — loading Login scene (Start)"));
  EXPECT_EQ(player->activeScene().name, "Login");
  PlayerScope s(*player);
  // Asking directly to enter is refused as well, and the refusal appears as a warning.
  FindObjectOfType<Tarvel::Auth::LoginGate>()->EnterXrIfAuthenticated();
  EXPECT_TRUE(player->log().Contains(LogLevel::Warning, "[Tarvel] Enter XR blocked — not authenticated"));
}

TEST_F(SigninFixture, TheAppsStartUpHooksTolerateAnyOrder) {
  serverOptions.autoApprove = 1;
  StartServer();
  // Each seed gives another hook order that can be repeated when a round fails. The fresh folder
  // makes every round sign in anew, where a kept identity would skip the code.
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    dataDir = testing_support::FreshDir("shuffle");
    auto o = AppOptions();
    o.shuffleStartupHooks = true;
    o.shuffleSeed = seed;
    player = std::make_unique<Player>(std::move(o));
    player->Boot();
    ASSERT_TRUE(Until([&] { return player->activeScene().name == "XRPlayground"; }, 30));
    EXPECT_FALSE(player->log().Contains(LogLevel::Error, ""));
    // The finished player goes before the next round takes a new data folder and builds its own.
    player.reset();
  }
}
