/*
 * Runs the development server in process and talks to its attempt routes over HTTP as a signed-in
 * learner would. SetUp obtains the token and worker id that later requests carry, Open starts an
 * attempt and returns its state, and Event and Done post to the attempt_id found there. The tests
 * compare status codes, the returned state and the journal the server keeps for an attempt.
 */
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "devserver/lib/DevServer.h"

namespace {

struct AttemptServer : ::testing::Test {
  devserver::DevServer server{devserver::Options{.autoApprove = 1}};
  std::unique_ptr<httplib::Client> client;
  std::string token;   // of the signed-in learner
  std::string worker;  // that learner's client id

  // Signs in by the device flow: one request gives a device code, and the first poll with that
  // code must already return the token and client id, as there is no retry. A failed ASSERT here
  // makes gtest skip the test body, so no test runs without a token.
  void SetUp() override {
    server.Start();
    client = std::make_unique<httplib::Client>(server.hostUrl());
    auto started = client->Post("/xr/api/v1/xr/auth/device", "{}", "application/json");
    ASSERT_TRUE(started && started->status == 200);
    std::string code = nlohmann::json::parse(started->body)["device_code"];
    auto poll = client->Get(("/xr/api/v1/xr/auth/device/" + code).c_str());
    ASSERT_TRUE(poll && poll->status == 200);
    auto approved = nlohmann::json::parse(poll->body);
    token = approved["sync_token"];
    worker = approved["client_id"];
  }

  // An empty `as` sends no token header at all, which is how the missing-token case is made. If
  // the request itself fails the result is false, so check it before reading the status.
  httplib::Result Post(const std::string& path, const nlohmann::json& body, const std::string& as) {
    httplib::Headers headers;
    if (!as.empty()) headers.emplace("X-Tarvel-Token", as);
    return client->Post(("/xr/api/attempts" + path).c_str(), headers, body.dump(), "application/json");
  }
  httplib::Result Post(const std::string& path, const nlohmann::json& body) { return Post(path, body, token); }
  // Expects 201 even when the learner resumes earlier work. It uses EXPECT because gtest's ASSERT
  // cannot be used in a function that returns a value.
  nlohmann::json Open(const std::string& scenario = "demo-dorvat-360-trench") {
    auto r = Post("", {{"scenario_id", scenario}, {"worker_id", worker}, {"role", "worker"}, {"phase", "induct"}});
    EXPECT_TRUE(r && r->status == 201);
    return r ? nlohmann::json::parse(r->body) : nlohmann::json();
  }
  httplib::Result Event(const std::string& id, const nlohmann::json& body) { return Post("/" + id + "/events", body); }
  // The phase sent is "induct" for every task, including those done in later phases, and the tests
  // still expect 200. What the server accepts therefore follows the attempt's own phase, not this
  // field.
  nlohmann::json Done(const std::string& id, const std::string& task) {
    auto r = Event(id, {{"type", "task_done"}, {"phase", "induct"}, {"payload", {{"task_id", task}}}});
    EXPECT_TRUE(r && r->status == 200) << task << " " << (r ? r->body : "");
    return r ? nlohmann::json::parse(r->body) : nlohmann::json();
  }
};

TEST_F(AttemptServer, RefusesWhatItCannotRecordOrWhoItDoesNotKnow) {
  nlohmann::json open = {{"scenario_id", "s1"}, {"worker_id", worker}};
  struct Case {
    const char* name;
    std::string token;
    nlohmann::json body;
    int status;
  };
  // Each row spoils one part of a valid request: an absent or unknown token gives 401, a missing
  // field 400, and a good token used for another worker 403.
  const Case cases[] = {
      {"no token", "", open, 401},
      {"forged token", "not-a-token-anyone-was-given", open, 401},
      {"no scenario", token, {{"worker_id", worker}}, 400},
      {"someone else's evidence", token, {{"scenario_id", "s1"}, {"worker_id", "another-learner"}}, 403},
  };
  for (const Case& c : cases) {
    auto r = Post("", c.body, c.token);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
  }
  // A real attempt, so that each refusal below is due to the one part that is wrong: token,
  // attempt id, type, seconds or task id.
  std::string id = Open()["attempt_id"];
  EXPECT_EQ(Post("/" + id + "/events", {{"type", "shift_tick"}, {"payload", {{"seconds", 5}}}}, "forged")->status, 401);
  EXPECT_EQ(Event("nope", {{"type", "shift_tick"}, {"payload", {{"seconds", 5}}}})->status, 404);
  EXPECT_EQ(Event(id, {{"type", "dance"}})->status, 400);
  EXPECT_EQ(Event(id, {{"type", "shift_tick"}, {"payload", {{"seconds", -5}}}})->status, 400);
  EXPECT_EQ(Event(id, {{"type", "task_done"}, {"payload", {{"task_id", "no-such-task"}}}})->status, 404);
  EXPECT_TRUE(server.AttemptJournal(id).empty());  // refused events are not recorded
}

TEST_F(AttemptServer, PhasesAdvanceByTasksTheLastFilesTheProjectAndASecondOpenResumes) {
  nlohmann::json state = Open();
  std::string id = state["attempt_id"];
  EXPECT_EQ(state["phase"], "induct");
  EXPECT_EQ(state["status"], "open");
  EXPECT_FALSE(state["resumed"].get<bool>());
  // Three hours of shift, with a one-minute break every 20 minutes.
  EXPECT_EQ(state["shift_seconds"], 10800);
  EXPECT_EQ(state["break_every_seconds"], 1200);
  EXPECT_EQ(state["break_seconds"], 60);
  ASSERT_EQ(state["tasks"].size(), 7u);
  EXPECT_EQ(state["tasks"][0]["title"], "Read the permit board");

  // A task of a later phase is refused until its phase comes.
  auto early = Event(id, {{"type", "task_done"}, {"phase", "induct"}, {"payload", {{"task_id", "file-entry"}}}});
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 409);

  state = Done(id, "permit-board");
  EXPECT_EQ(state["phase"], "induct");
  EXPECT_EQ(state["completed_tasks"], nlohmann::json::array({"permit-board"}));
  // The second of two induct tasks; the phase moves on only when both are done.
  state = Done(id, "trench-ppe");
  EXPECT_EQ(state["phase"], "shadow");

  auto tick = Event(id, {{"type", "shift_tick"}, {"phase", "shadow"}, {"payload", {{"seconds", 40}}}});
  ASSERT_TRUE(tick && tick->status == 200);
  EXPECT_EQ(nlohmann::json::parse(tick->body)["worked_seconds"], 40);
  // 40 + 20000 would be 20040, so the total is held at 10800.
  tick = Event(id, {{"type", "shift_tick"}, {"phase", "shadow"}, {"payload", {{"seconds", 20000}}}});
  EXPECT_EQ(nlohmann::json::parse(tick->body)["worked_seconds"], 10800);  // never past the shift

  // The second open gets a new id but carries over the phase and the worked time. The events below
  // still go to the first id, which stays usable.
  nlohmann::json again = Open();
  EXPECT_NE(again["attempt_id"], id);
  EXPECT_TRUE(again["resumed"].get<bool>());
  EXPECT_EQ(again["phase"], "shadow");
  EXPECT_EQ(again["worked_seconds"], 10800);

  for (const char* task : {"watch-shoring", "watch-gas", "check-shoring", "place-ladder"}) state = Done(id, task);
  EXPECT_EQ(state["phase"], "prove");
  EXPECT_EQ(state["status"], "open");
  state = Done(id, "file-entry");
  EXPECT_EQ(state["status"], "submitted");

  auto journal = server.AttemptJournal(id);
  // Seven finished tasks and two ticks. The early file-entry refused with 409 left no entry, and
  // neither did the opens.
  ASSERT_EQ(journal.size(), 9u);
  // nlohmann::json keeps object keys sorted, so payload comes first although Done lists type
  // first.
  EXPECT_EQ(journal[0], R"({"payload":{"task_id":"permit-board"},"phase":"induct","type":"task_done"})");
  EXPECT_EQ(Open("unknown-scenario")["tasks"][0]["id"], "walk-site");  // the fixture's default list
}

}  // namespace
