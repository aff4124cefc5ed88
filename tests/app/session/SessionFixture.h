#pragma once
// Players signed in for real against an in-process dev back end, on the simulated clock.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/signin/AuthSession.h"
#include "app/signin/TarvelApiClient.h"
#include "devserver/lib/DevServer.h"
#include "platform/core/Player.h"
#include "tests/support/Await.h"
#include "tests/support/TestPlayer.h"

struct SessionFixture : ::testing::Test {
  devserver::DevServer server{[] {
    devserver::Options o;
    o.autoApprove = 1;
    return o;
  }()};

  void SetUp() override { server.Start(); }

  std::unique_ptr<engine::Player> MakePlayer(const std::string& tag, std::filesystem::path dataDir = {}) {
    auto o = testing_support::TestOptions(tag);
    if (!dataDir.empty()) o.dataDir = dataDir;
    o.settings["backend_host"] = server.hostUrl();
    auto p = testing_support::MakePlayer(std::move(o));
    p->Boot();
    return p;
  }

  template <class T>
  static T Await(engine::Player& p, engine::Task<T> task, double seconds = 60) {
    return testing_support::Await(p, std::move(task), seconds);
  }

  // The error text a task ended with, "" when it succeeded.
  template <class T>
  static std::string ErrorOf(engine::Player& p, engine::Task<T> task, double seconds = 60) {
    EXPECT_TRUE(p.RunUntil([&] { return task.IsCompleted(); }, seconds));
    try {
      if (task.error()) std::rethrow_exception(task.error());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Runs the device-code sign-in against the server and stores the identity it gives.
  void SignIn(engine::Player& p, const std::string& displayName = "Dev Learner") {
    engine::PlayerScope s(p);
    Tarvel::Auth::TarvelApiClient api;
    auto start = Await(p, api.StartDeviceAuthAsync());
    ASSERT_TRUE(start);
    auto poll = Await(p, api.PollDeviceAuthAsync(start->device_code));
    ASSERT_TRUE(poll);
    ASSERT_EQ(poll->status, "approved");
    Tarvel::Auth::AuthSession::Store(poll->sync_token, poll->client_id, displayName, poll->role);
  }

  std::vector<devserver::RecordedRequest> RequestsTo(const std::string& pathPart) {
    std::vector<devserver::RecordedRequest> out;
    for (auto& r : server.Requests())
      if (r.path.find(pathPart) != std::string::npos) out.push_back(r);
    return out;
  }

  static std::string Header(const devserver::RecordedRequest& r, const std::string& name) {
    for (auto& [k, v] : r.headers)
      if (k == name) return v;
    return "";
  }
};
