#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

#include "devserver/lib/DevServer.h"

namespace {

struct AttemptServer : ::testing::Test {
  devserver::DevServer server;
  std::unique_ptr<httplib::Client> client;

  void SetUp() override {
    server.Start();
    client = std::make_unique<httplib::Client>(server.hostUrl());
  }

  httplib::Result Post(const std::string& path, const nlohmann::json& body, bool token = true) {
    httplib::Headers headers;
    if (token) headers.emplace("X-Tarvel-Token", "t-1");
    return client->Post(("/xr/api/attempts" + path).c_str(), headers, body.dump(), "application/json");
  }
  nlohmann::json Open(const std::string& worker = "w1") {
    auto r = Post("", {{"scenario_id", "s1"}, {"worker_id", worker}, {"role", "worker"}, {"phase", "induct"}});
    EXPECT_TRUE(r && r->status == 201);
    return nlohmann::json::parse(r->body);
  }
  httplib::Result Event(const std::string& id, const nlohmann::json& body) { return Post("/" + id + "/events", body); }
};

TEST_F(AttemptServer, RefusesWhatItCannotRecord) {
  auto noToken = Post("", {{"scenario_id", "s1"}, {"worker_id", "w1"}}, false);
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 401);
  EXPECT_EQ(Post("", {{"worker_id", "w1"}})->status, 400);
  std::string id = Open()["attempt_id"];
  EXPECT_EQ(Event("nope", {{"type", "shift_tick"}, {"payload", {{"seconds", 5}}}})->status, 404);
  EXPECT_EQ(Event(id, {{"type", "dance"}})->status, 400);
  EXPECT_EQ(Event(id, {{"type", "shift_tick"}, {"payload", {{"seconds", -5}}}})->status, 400);
}

TEST_F(AttemptServer, TasksAdvanceThePhaseAndASecondOpenResumes) {
  nlohmann::json state = Open();
  std::string id = state["attempt_id"];
  EXPECT_EQ(state["phase"], "induct");
  EXPECT_FALSE(state["resumed"].get<bool>());
  const nlohmann::json tasks = state["tasks"];
  for (const auto& task : tasks)
    if (task["phase"] == "induct") {
      nlohmann::json payload = {{"task_id", task["id"].get<std::string>()}};
      auto r = Event(id, {{"type", "task_done"}, {"phase", "induct"}, {"payload", payload}});
      ASSERT_TRUE(r && r->status == 200);
      state = nlohmann::json::parse(r->body);
    }
  EXPECT_EQ(state["phase"], "shadow");
  auto tick = Event(id, {{"type", "shift_tick"}, {"phase", nullptr}, {"payload", {{"seconds", 40}}}});
  ASSERT_TRUE(tick && tick->status == 200);

  nlohmann::json again = Open();
  EXPECT_NE(again["attempt_id"], id);
  EXPECT_TRUE(again["resumed"].get<bool>());
  EXPECT_EQ(again["phase"], "shadow");
  EXPECT_EQ(again["worked_seconds"], 40);
  EXPECT_FALSE(Open("w2")["resumed"].get<bool>());  // another worker starts afresh
}

}  // namespace
