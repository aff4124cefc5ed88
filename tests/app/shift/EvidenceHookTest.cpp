#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/session/TarvelSessionBridge.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "app/shift/TarvelShift.h"
#include "platform/core/GameObject.h"
#include "tests/app/session/SessionFixture.h"

using Tarvel::Evidence::TarvelEvidenceHook;
using Tarvel::Evidence::TqShiftState;
using Tarvel::Net::TarvelSessionBridge;
using Tarvel::Net::TqSessionJoinResponse;

namespace {

struct EvidenceFixture : SessionFixture {
  std::unique_ptr<engine::Player> player;
  engine::Ref<TarvelSessionBridge> bridge;
  engine::Ref<TarvelEvidenceHook> hook;
  // What the shift adopted from the hook.
  Tarvel::Media::TarvelShift* Shift() {
    engine::PlayerScope s(*player);
    return Tarvel::Media::TarvelShift::Live();
  }
  std::string ShiftAttempt() { return Shift() ? Shift()->attemptId() : std::string(); }

  // A signed-in player whose scene holds a bridge and the hook, as the lobby does.
  void Build(bool signIn = true) {
    player = MakePlayer("evidence");
    if (signIn) SignIn(*player);
    engine::PlayerScope s(*player);
    bridge = engine::Ref(engine::GameObject::Create("Bridge")->AddComponent<TarvelSessionBridge>());
    hook = engine::Ref(engine::GameObject::Create("Evidence")->AddComponent<TarvelEvidenceHook>());
    player->RunFrames(2);
  }

  void SetJoin(const std::string& json) {
    auto join = engine::json::Parse<TqSessionJoinResponse>(json);
    ASSERT_TRUE(join);
    bridge->LastJoin = std::make_shared<const TqSessionJoinResponse>(*join);
  }

  // Raises presence as the bridge does and waits for the open to settle.
  void Presence() {
    size_t before = server.Requests().size();
    {
      engine::PlayerScope s(*player);
      bridge->onPresenceConnected.Invoke();
    }
    testing_support::RunUntilAlsoWall(*player, [&] { return server.Requests().size() > before; }, 10, 10);
    player->RunFrames(30);
  }

  // Hook calls start inside the player's scope, as they would in a frame.
  std::string Push(const std::string& type, const std::string& phase, const std::string& payload) {
    engine::PlayerScope s(*player);
    return SessionFixture::Await(*player, hook->PushEventAsync(type, phase, payload));
  }
  std::string PushError(const std::string& type, const std::string& phase, const std::string& payload) {
    engine::PlayerScope s(*player);
    return ErrorOf(*player, hook->PushEventAsync(type, phase, payload));
  }
  void Close(const std::string& reason) {
    engine::PlayerScope s(*player);
    SessionFixture::Await(*player, hook->CloseAttemptAsync(reason));
  }
  void Open() {
    engine::PlayerScope s(*player);
    SessionFixture::Await(*player, hook->OpenFromJoinAsync());
  }
  bool Logged(const std::string& text) { return player->log().Contains(text); }
  bool Warned(const std::string& text) { return player->log().Contains(engine::LogLevel::Warning, text); }

  std::vector<devserver::RecordedRequest> Events() { return RequestsTo("/events"); }
};

const char* kJoin = R"({"success":true,"session":{"room_code":"AB12CD","scenario_id":"from-session","mode":"dynamic"},)"
                    R"("mode":"dynamic","scene_config":{"scenario_id":"trench-1"}})";

TEST_F(EvidenceFixture, PresenceOpensAttemptPostsEventsAndCloseForgetsIt) {
  Build();
  SetJoin(kJoin);
  Presence();

  auto opens = RequestsTo("/xr/api/attempts");
  ASSERT_GE(opens.size(), 1u);
  EXPECT_EQ(opens[0].path, "/xr/api/attempts");
  std::string clientId, role;
  {
    engine::PlayerScope s(*player);
    clientId = Tarvel::Auth::AuthSession::ClientId();
    role = Tarvel::Auth::AuthSession::Role();
    EXPECT_FALSE(Header(opens[0], "X-Tarvel-Token").empty());
    EXPECT_EQ(Header(opens[0], "X-Tarvel-Token"), Tarvel::Auth::AuthSession::SyncToken());
  }
  EXPECT_EQ(opens[0].body, R"({"scenario_id":"trench-1","worker_id":")" + clientId + R"(","role":")" +
                               (role.empty() ? "worker" : role) + R"(","device":"quest","phase":"induct"})");
  EXPECT_EQ(opens[0].query, "");  // the token never rides in the URL

  std::string id = hook->ActiveAttemptId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(hook->ActivePhase(), "induct");
  ASSERT_NE(Shift(), nullptr);
  EXPECT_EQ(Shift()->attemptId(), id);
  ASSERT_FALSE(Shift()->tasks().empty());
  EXPECT_TRUE(Shift()->fromServer());

  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].path, "/xr/api/attempts/" + id + "/events");
  EXPECT_EQ(events[0].body, R"({"type":"session_joined","phase":"induct","payload":{"room":"AB12CD","mode":"dynamic"}})");
  EXPECT_EQ(bridge->LastStatus, "PoE attempt " + id + " (induct)");
  EXPECT_TRUE(Logged("[Tarvel Evidence] Opened attempt " + id + " for scenario trench-1 phase induct"));

  // The shift's events reach the same attempt, and its replies map to a state.
  std::string taskId = Shift()->tasks().front().id;
  std::string reply =
      Push("task_done", "induct", TarvelEvidenceHook::TaskDonePayload(taskId));
  auto state = engine::json::Parse<TqShiftState>(reply);
  ASSERT_TRUE(state && state->tasks);
  EXPECT_TRUE(state->tasks->front().done);
  reply = Push("shift_tick", "induct", TarvelEvidenceHook::ShiftTickPayload(31));
  state = engine::json::Parse<TqShiftState>(reply);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->worked_seconds, 31);
  EXPECT_EQ(Events().back().body, R"({"type":"shift_tick","phase":"induct","payload":{"seconds":31}})");

  // A task of a later phase is refused; the error carries the path and status for the shift to word.
  std::string later;
  for (auto& t : *state->tasks)
    if (t.phase == "prove") later = t.id;
  std::string error = PushError("task_done", "induct", TarvelEvidenceHook::TaskDonePayload(later));
  EXPECT_NE(error.find("POST /api/attempts/" + id + "/events: 409"), std::string::npos) << error;

  Close("user_leave");
  EXPECT_EQ(hook->ActiveAttemptId(), "");
  EXPECT_EQ(hook->ActivePhase(), "induct");
  Close("user_leave");
  int left = 0;
  for (auto& e : Events())
    if (e.body.find("session_left") != std::string::npos) {
      ++left;
      EXPECT_EQ(e.body, R"({"type":"session_left","phase":"induct","payload":{"reason":"user_leave"}})");
    }
  EXPECT_EQ(left, 1);

  // Without an attempt nothing is sent.
  size_t before = server.Requests().size();
  EXPECT_EQ(Push("shift_tick", "induct", "{}"), "");
  EXPECT_EQ(server.Requests().size(), before);
}

TEST_F(EvidenceFixture, OpenRepliesAreMappedOrLoggedAsTheyCome) {
  struct Case {
    const char* name;
    int status;
    const char* reply;
    const char* attemptId;  // expected after the open
    const char* statusLine; // bridge status; "" when none is reported
    const char* warning;
    bool joinedSent;
    bool joinedAccepted;  // the back end takes "session_joined" for an id it did not hand out
    const char* shiftAttempt;  // what the shift adopted: only a state that names its attempt
  };
  const Case cases[] = {
      {"empty object", 200, "{}", "", "PoE attempt  (induct)", nullptr, false, false, ""},
      {"resumed", 200, R"({"attempt_id":"r-9","phase":"shadow","resumed":true})", "r-9", "Resumed shadow on this project",
       nullptr, true, true, "r-9"},
      {"scanned", 200, R"({"x":{"attempt_id":"inner"},"phase":"perform"})", "inner",
       "PoE attempt inner (perform)", nullptr, true, true, ""},
      {"odd id", 200, R"({"attempt_id":"a/b c"})", "a/b c", "", "[Tarvel Evidence] open failed: POST /api/attempts/a%2Fb%20c/events: 404",
       true, false, "a/b c"},
      {"not json", 200, "<html>", "", "", "[Tarvel Evidence] open failed: ", false, false, ""},
      {"server error", 503, "down", "", "", "[Tarvel Evidence] open failed: POST /api/attempts: 503", false, false, ""},
  };
  Build();
  SetJoin(kJoin);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    server.ClearFaults();
    bridge->LastStatus.clear();
    Close("user_leave");
    server.ClearRequests();
    {
      engine::PlayerScope s(*player);
      Tarvel::Media::TarvelShift::Dismiss();
    }
    server.AddFault({"POST", "/xr/api/attempts", c.status, c.reply, 0, false, 1, false});
    if (c.joinedAccepted) server.AddFault({"POST", "/xr/api/attempts/", 200, "{}", 0, false, 1, false});
    Presence();
    EXPECT_EQ(hook->ActiveAttemptId(), c.attemptId);
    EXPECT_EQ(bridge->LastStatus, c.statusLine);
    bool sent = !Events().empty();
    EXPECT_EQ(sent, c.joinedSent);
    if (c.joinedSent) {
      EXPECT_EQ(Events()[0].path, std::string("/xr/api/attempts/") + c.attemptId + "/events");
    }
    if (c.warning) {
      EXPECT_TRUE(Warned(c.warning)) << c.warning;
    }
    EXPECT_EQ(ShiftAttempt(), c.shiftAttempt);
  }
}

TEST_F(EvidenceFixture, ScenarioChoiceEscapingAndSkips) {
  Build();
  // No scenario in the scene configuration: the session's is taken; quotes and backslashes escaped.
  SetJoin(R"({"session":{"room_code":"R\"1","scenario_id":"say \"hi\" \\ now"},"scene_config":{}})");
  Presence();
  auto opens = RequestsTo("/xr/api/attempts");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0].body.rfind(R"({"scenario_id":"say \"hi\" \\ now","worker_id":)", 0), 0u) << opens[0].body;
  ASSERT_FALSE(Events().empty());
  EXPECT_EQ(Events()[0].body, R"({"type":"session_joined","phase":"induct","payload":{"room":"R\"1","mode":""}})");
  EXPECT_EQ(TarvelEvidenceHook::TaskDonePayload("t\"1\\x"), R"({"task_id":"t1\\x"})");

  // An empty phase goes out as null.
  Push("shift_tick", "", "{\"seconds\":1}");
  EXPECT_EQ(Events().back().body, R"({"type":"shift_tick","phase":null,"payload":{"seconds":1}})");

  // Template-only session: no scenario anywhere, no request.
  server.ClearRequests();
  SetJoin(R"({"session":{"room_code":"X"}})");
  bridge->defaultScenarioId = "";
  Open();
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(Logged("[Tarvel Evidence] No scenario_id \xE2\x80\x94 template-only session, skip attempt"));

  // An empty id present is a template-only session too: neither the session's id nor the
  // bridge's default stands in for it.
  bridge->defaultScenarioId = "demo-dorvat-360-trench";
  for (const char* join : {R"({"session":{"room_code":"X","scenario_id":"from-session"},"scene_config":{"scenario_id":""}})",
                           R"({"session":{"room_code":"X","scenario_id":""}})"}) {
    SCOPED_TRACE(join);
    server.ClearRequests();
    SetJoin(join);
    Open();
    EXPECT_TRUE(server.Requests().empty());
  }
  // Absent everywhere: the bridge's default is used.
  SetJoin(R"({"session":{"room_code":"X"}})");
  Open();
  ASSERT_FALSE(RequestsTo("/xr/api/attempts").empty());
  EXPECT_EQ(RequestsTo("/xr/api/attempts")[0].body.rfind(R"({"scenario_id":"demo-dorvat-360-trench",)", 0), 0u);
}

// Every body is written by the JSON writer: a line break in any text is escaped, so the back end
// reads it and the attempt opens.
TEST_F(EvidenceFixture, ALineBreakInATextStillMakesValidBodies) {
  Build();
  SetJoin(R"({"session":{"room_code":"AB\n12"},"mode":"dyn\tamic","scene_config":{"scenario_id":"line\nbreak"}})");
  Presence();
  auto opens = RequestsTo("/xr/api/attempts");
  ASSERT_FALSE(opens.empty());
  EXPECT_EQ(opens[0].body.rfind(R"({"scenario_id":"line\nbreak","worker_id":)", 0), 0u) << opens[0].body;
  ASSERT_FALSE(hook->ActiveAttemptId().empty()) << "the back end accepted the open";
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body, R"({"type":"session_joined","phase":"induct","payload":{"room":"AB\n12","mode":"dyn\tamic"}})");
  Close("user\nleave");
  EXPECT_EQ(Events().back().body, R"({"type":"session_left","phase":"induct","payload":{"reason":"user\nleave"}})");
  for (const auto& r : RequestsTo("/xr/api/attempts")) EXPECT_TRUE(nlohmann::json::accept(r.body)) << r.body;
  EXPECT_FALSE(Warned("close event failed"));
  // A payload that is not a JSON object is refused before anything is sent.
  SetJoin(kJoin);
  Presence();
  std::size_t sent = Events().size();
  EXPECT_NE(PushError("shift_tick", "induct", "[1,2]"), "");
  EXPECT_EQ(Events().size(), sent);
}

// A back end that never answers cannot hold an open or a close for ever: the posts have the
// session client's time-outs (10 s to connect, 30 s in all).
TEST_F(EvidenceFixture, PostsGiveUpOnABackEndThatNeverAnswers) {
  Build();
  EXPECT_EQ(hook->ConnectTimeoutSeconds, 10);
  EXPECT_EQ(hook->RequestTimeoutSeconds, 30);
  SetJoin(kJoin);
  Presence();
  ASSERT_FALSE(hook->ActiveAttemptId().empty());
  hook->RequestTimeoutSeconds = 0.3;  // the test's clock waits in real time for a reply
  server.AddFault({"POST", "/xr/api/attempts/", 0, "", 0, true, -1});
  Close("network_drop");
  EXPECT_EQ(hook->ActiveAttemptId(), "");
  EXPECT_TRUE(Warned("[Tarvel Evidence] close event failed: POST /api/attempts/"));
  EXPECT_TRUE(Warned("Timeout was reached"));
}

TEST_F(EvidenceFixture, NotSignedInSkipsAndUnreachableCloseStillForgets) {
  Build(false);
  SetJoin(kJoin);
  Open();
  EXPECT_TRUE(Warned("[Tarvel Evidence] Skip open \xE2\x80\x94 not authenticated"));
  EXPECT_TRUE(RequestsTo("/attempts").empty());

  SignIn(*player);
  Presence();
  ASSERT_FALSE(hook->ActiveAttemptId().empty());
  server.Stop();
  Close("network_drop");
  EXPECT_EQ(hook->ActiveAttemptId(), "");
  EXPECT_TRUE(Warned("[Tarvel Evidence] close event failed: POST /api/attempts/"));
}

TEST(EvidenceScanner, ExtractJsonString) {
  struct Case {
    const char* json;
    const char* key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"attempt_id":"a1"})", "attempt_id", "a1"},
      {R"({"attempt_id" : "a\"b"})", "attempt_id", "a\\"},  // taken unchanged, up to the next quote
      {R"({"attempt_id":5})", "attempt_id", std::nullopt},
      {R"({"x":1})", "attempt_id", std::nullopt},
      {"", "attempt_id", std::nullopt},
      {R"({"a":"b"})", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TarvelEvidenceHook::ExtractJsonString(c.json, c.key), c.want) << c.json;
  EXPECT_EQ(TarvelEvidenceHook::Escape(std::nullopt), "");
  EXPECT_EQ(TarvelEvidenceHook::Escape(std::string("a\\\"\n")), "a\\\\\\\"\\n") << "a line break never goes out raw";
}

}  // namespace
