/*
 * Runs the sign-in API client against a development server and judges it from both ends: recorded
 * requests show the paths, headers and bodies sent, while results and exception texts show what a
 * caller gets. The fixture starts the server and boots a player before each test. A task finishes
 * only as that player's frames run, so tests fetch results through the fixture's waiting helpers
 * instead of reading the task directly.
 */
#include <gtest/gtest.h>

#include "app/signin/AuthSession.h"
#include "app/signin/TarvelApiClient.h"
#include "devserver/lib/DevServer.h"
#include "tests/support/Await.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using Tarvel::Auth::AuthSession;
using Tarvel::Auth::TarvelApiClient;

namespace {

struct ApiFixture : ::testing::Test {
  // With automatic approval at 0 a code stays unapproved, which the "pending" check in the first
  // test depends on.
  devserver::DevServer server{[] {
    devserver::Options o;
    o.autoApprove = 0;
    return o;
  }()};
  std::unique_ptr<Player> p;
  void SetUp() override {
    server.Start();
    p = testing_support::MakePlayer("api");
    p->Boot();
  }
  template <class T>
  T Await(Task<T> task) {
    return testing_support::Await(*p, std::move(task), 10);
  }
  // Success yields an empty text, so a test that expects a failure message then fails on its own
  // comparison. The stored exception has to be rethrown because an exception_ptr gives no access
  // to what().
  std::string ErrorOf(Task<std::string> task) {
    EXPECT_TRUE(p->RunUntil([&] { return task.IsCompleted(); }, 10));
    try {
      if (task.error()) std::rethrow_exception(task.error());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace

TEST_F(ApiFixture, DeviceStartPostsAnEmptyObjectWithoutTheTokenWhateverTheBaseSlashes) {
  PlayerScope s(*p);
  // A token is stored first, otherwise the missing header further down would prove nothing.
  AuthSession::Store("a-stored-token-1234", "c", "n", "worker");
  for (std::string base : {server.hostUrl() + "/xr", server.hostUrl() + "/xr///"}) {
    // Both rounds share one server, so the count of two requests holds only if the earlier round's
    // are dropped.
    server.ClearRequests();
    TarvelApiClient api;
    api.BaseUrl = base;
    auto start = Await(api.StartDeviceAuthAsync());
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->success);
    EXPECT_FALSE(start->device_code.empty());
    auto poll = Await(api.PollDeviceAuthAsync(start->device_code));
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->status, "pending");
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/xr/api/v1/xr/auth/device");
    EXPECT_EQ(reqs[0].body, "{}");
    EXPECT_EQ(reqs[1].path, "/xr/api/v1/xr/auth/device/" + start->device_code);
    for (auto& r : reqs)
      for (auto& [k, v] : r.headers) {
        EXPECT_NE(k, "X-Tarvel-Token");
        if (k == "Content-Type") {
          EXPECT_EQ(v, "application/json");
        }
      }
  }
}

TEST_F(ApiFixture, FailuresCarryPathStatusAndBody) {
  PlayerScope s(*p);
  TarvelApiClient api;
  api.BaseUrl = server.hostUrl() + "/xr";
  server.AddFault({"GET", "/xr/api/v1/xr/auth/device/abc", 404, "{\"error\":\"nope\"}", 0, false, 1});
  std::string e404;
  // ErrorOf takes a string task, so this coroutine adapts the reply type and lets the client's
  // exception pass through. Its captures live in the lambda object, which must outlast the task.
  auto get = [&]() -> Task<std::string> {
    auto r = co_await api.PollDeviceAuthAsync("abc");
    co_return r ? r->status : "";
  };
  e404 = ErrorOf(get());
  EXPECT_EQ(e404.rfind("GET /api/v1/xr/auth/device/abc failed: 404 ", 0), 0u) << e404;
  // The quoted reply body is 16 characters long and must close the message unchanged.
  EXPECT_EQ(e404.substr(e404.size() - 16), "{\"error\":\"nope\"}");

  TarvelApiClient dead;
  dead.BaseUrl = "http://127.0.0.1:1/xr";  // nothing listens there
  auto post = [&]() -> Task<std::string> {
    auto r = co_await dead.StartDeviceAuthAsync();
    co_return r ? r->user_code : "";
  };
  std::string refused = ErrorOf(post());
  EXPECT_EQ(refused.rfind("POST /api/v1/xr/auth/device failed: 0 ", 0), 0u) << refused;

  server.AddFault({"POST", "/xr/api/v1/xr/auth/device", 200, "<html>not json</html>", 0, false, 1});
  // A 200 status alone is no success. The unnamed lambda lives until ErrorOf returns, so its
  // captures stay valid while the task runs.
  std::string notJson = ErrorOf([&]() -> Task<std::string> {
    auto r = co_await api.StartDeviceAuthAsync();
    co_return r ? r->user_code : "";
  }());
  EXPECT_NE(notJson.find("JSON"), std::string::npos) << notJson;
}

TEST_F(ApiFixture, SessionCallsCarryTheTokenAndEscapedBodies) {
  PlayerScope s(*p);
  AuthSession::Store("a-stored-token-1234", "c", "n", "worker");
  TarvelApiClient api;
  api.BaseUrl = server.hostUrl() + "/xr";
  server.AddFault({"POST", "/xr/api/v1/xr/sessions", 200, "{\"ok\":true}", 0, false, 2});
  Tarvel::Auth::SessionCreateRequest body;
  body.title = "Line\nbreak";
  EXPECT_EQ(Await(api.CreateSessionRawAsync(body)), "{\"ok\":true}");
  Await(api.JoinSessionRawAsync("AB\"C\\", ""));
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // In a raw literal \n is a backslash and an n, so this demands that the title's line break was
  // escaped.
  EXPECT_EQ(reqs[0].body,
            R"({"scenario_id":"","live_room_id":"","mode":"dynamic","title":"Line\nbreak","max_seats":8,"unity_template":""})");
  EXPECT_EQ(reqs[1].body, R"({"room_code":"AB\"C\\"})");
  bool token = false;
  for (auto& [k, v] : reqs[1].headers) token = token || (k == "X-Tarvel-Token" && v == "a-stored-token-1234");
  EXPECT_TRUE(token);
  EXPECT_EQ(TarvelApiClient::Escape("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
}
