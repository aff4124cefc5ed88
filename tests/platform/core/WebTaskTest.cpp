/*
 * Checks that an open web request holds the simulated clock, so a slow reply costs wall time but
 * no simulated time, and that the hold is bounded. Fetch sends a request through the current
 * player, awaits it and records the frame in which it resumed. Faults on a local server make the
 * reply slow or absent, and the tests compare steady_clock time with the player's own.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "devserver/lib/DevServer.h"
#include "platform/core/Task.h"
#include "platform/net/WebClient.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {
// The url is taken by value so that the coroutine frame owns it across the wait. The pointer is
// written after the wait, so its target must outlive the task.
Task<std::string> Fetch(std::string url, int* resumedAtFrame) {
  WebRequestSpec spec;
  spec.url = std::move(url);
  auto request = Player::Current().web().Send(std::move(spec));
  co_await request;
  *resumedAtFrame = Time::frameCount();
  co_return std::to_string(request->status());
}
}  // namespace

TEST(SettledIo, ASlowReplyHoldsTheSimulatedClockSoItLandsInTheNextFrame) {
  devserver::DevServer server;
  server.Start();
  server.AddFault({"GET", "/slow", 200, "{}", 0.3, false, -1});
  auto p = testing_support::MakePlayer("settle");
  p->Boot();
  PlayerScope s(*p);
  int resumed = -1;
  Task<std::string> t = Fetch(server.hostUrl() + "/slow", &resumed);
  auto wallStart = std::chrono::steady_clock::now();
  p->Step();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_TRUE(t.IsCompleted());
  EXPECT_EQ(resumed, 1) << "resumed in the task step of the first frame";
  EXPECT_NEAR(p->realtimeSinceStartup(), 1.0 / 72.0, 1e-9) << "the reply cost no simulated time";
  EXPECT_GE(wall, 0.25);
}

TEST(SettledIo, AHangingRequestHoldsTheClockOnlyUpToTheBound) {
  devserver::DevServer server;
  server.Start();
  server.AddFault({"GET", "/hang", 200, "", 0, true, -1});
  auto o = testing_support::TestOptions("bound");
  o.settleBoundSeconds = 0.2;
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  PlayerScope s(*p);
  int resumed = -1;
  Task<std::string> t = Fetch(server.hostUrl() + "/hang", &resumed);
  auto wallStart = std::chrono::steady_clock::now();
  // If every frame waited out the 0.2 s bound, 20 frames would take 4 s; staying under 2 s shows
  // the wait is not repeated.
  p->RunFrames(20);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_FALSE(t.IsCompleted());
  EXPECT_LT(wall, 2.0) << "frames after the bound do not wait again";
  server.Stop();  // releases the request: it fails
  EXPECT_TRUE(p->RunUntil([&] { return t.IsCompleted(); }, 5));
  EXPECT_EQ(resumed, p->frameTime().frameCount);
}
