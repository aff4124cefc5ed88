#include <gtest/gtest.h>

#include "platform/core/Task.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

Task<int> Answer(double delay) {
  co_await Delay{delay};
  co_return 42;
}
Task<int> Fails() {
  co_await NextFrameAsync{};
  throw std::runtime_error("request went wrong");
}
Task<std::string> Catches(std::string* seen) {
  try {
    co_await Fails();
  } catch (const std::exception& e) {
    *seen = e.what();
  }
  int v = co_await Answer(0.5);
  co_return "got " + std::to_string(v);
}

}  // namespace

TEST(Tasks, ErrorsReachTheAwaiterAndValuesFlowBack) {
  auto p = testing_support::MakePlayer("task");
  p->Boot();
  PlayerScope s(*p);
  std::string seen;
  Task<std::string> t = Catches(&seen);
  EXPECT_FALSE(t.IsCompleted());
  EXPECT_TRUE(p->RunUntil([&] { return t.IsCompleted(); }, 5));
  EXPECT_EQ(seen, "request went wrong");
  EXPECT_NEAR(p->realtimeSinceStartup(), 0.5, 0.05) << "Delay waits in real time";
  std::string v;
  auto reader = [&]() -> Task<> { v = co_await std::move(t); };
  reader().Forget();
  EXPECT_EQ(v, "got 42");
  EXPECT_FALSE(p->log().Contains(LogLevel::Error, "Unhandled"));
}

TEST(Tasks, AnErrorNobodyAwaitsIsLoggedAndTheLoopGoesOn) {
  auto p = testing_support::MakePlayer("task2");
  p->Boot();
  PlayerScope s(*p);
  Fails().Forget();  // dropped while running
  { Task<int> held = Fails(); p->RunFrames(2); }  // completed, never awaited, then dropped
  p->RunFrames(2);
  EXPECT_EQ(p->log().Count("Unhandled error in task: request went wrong"), 2u);
  p->RunFrames(2);
  EXPECT_EQ(p->frameTime().frameCount, 6);
}

TEST(Tasks, APlayerGoingAwayFreesTasksStillWaiting) {
  auto p = testing_support::MakePlayer("task3");
  p->Boot();
  auto shared = std::make_shared<int>(0);
  {
    PlayerScope s(*p);
    auto waiter = [](std::shared_ptr<int> keep) -> Task<> {
      co_await Delay{1000};
      *keep = 1;
    };
    waiter(shared).Forget();
  }
  EXPECT_EQ(shared.use_count(), 2);
  p.reset();
  EXPECT_EQ(shared.use_count(), 1) << "the waiting frame was destroyed with its player";
}
