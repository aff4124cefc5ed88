#include <gtest/gtest.h>

#include <functional>
#include <new>

#include "devserver/lib/DevServer.h"
#include "platform/core/Task.h"
#include "platform/net/WebClient.h"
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

namespace {

// A component whose member tasks bind it as their owner.
struct Owner : Behaviour {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  int after = 0;
  Task<> WaitThen(std::function<Task<>()> wait) {
    co_await OwnedBy(this);
    auto keep = token;  // a local the frame must release when it ends
    co_await wait();
    ++after;  // touches the owner: must never run once it is gone
  }
  Task<int> Value() {
    co_await OwnedBy(this);
    co_await Delay{1};
    co_return ++after;
  }
};

Task<> Wrap(Task<> inner) { co_await std::move(inner); }

}  // namespace

// An owner destroyed while its task waits: the task ends quietly at its first resume,
// before touching the owner, and frees its frame; whoever awaits it hears TaskCanceled.
TEST(Tasks, AnOwnedTaskEndsQuietlyWhenItsOwnerIsDestroyedDuringAWait) {
  devserver::DevServer server;
  server.AddFault({"GET", "/slow", 200, "{}", 0.05, false, -1});
  server.Start();
  std::string url = server.hostUrl() + "/slow";
  struct Case {
    const char* wait;
    std::function<Task<>()> make;
  };
  const std::vector<Case> cases = {
      {"a delay", [] { return [&]() -> Task<> { co_await Delay{1}; }(); }},
      {"a web request",
       [url] {
         return [](std::string u) -> Task<> {
           WebRequestSpec spec;
           spec.url = u;
           co_await Player::Current().web().Send(std::move(spec));
         }(url);
       }},
      {"another task", [] { return Wrap([]() -> Task<> { co_await Delay{0.5}; }()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    auto p = testing_support::MakePlayer("owned");
    p->Boot();
    PlayerScope s(*p);
    auto* owner = GameObject::Create("Owner")->AddComponent<Owner>();
    std::weak_ptr<int> token = owner->token;
    Task<> task = owner->WaitThen(c.make);
    std::string outcome;
    auto watcher = [&]() -> Task<> {
      try {
        co_await task;
        outcome = "finished";
      } catch (const TaskCanceled&) {
        outcome = "canceled";
      }
    };
    watcher().Forget();
    Object::Destroy(&owner->gameObject());  // while the task waits
    p->Step();
    ASSERT_TRUE(p->RunUntil([&] { return task.IsCompleted(); }, 5));
    EXPECT_TRUE(task.IsCanceled());
    EXPECT_EQ(outcome, "canceled");
    EXPECT_EQ(token.use_count(), 0) << "the frame's locals were released";
    p->RunFrames(3);
    EXPECT_FALSE(p->log().Contains("Unhandled")) << "ending with its owner is quiet";
  }
}

TEST(Tasks, AnOwnedTaskWhoseOwnerLivesRunsAsAnyOther) {
  auto p = testing_support::MakePlayer("owned-lives");
  p->Boot();
  PlayerScope s(*p);
  auto* owner = GameObject::Create("Owner")->AddComponent<Owner>();
  Task<int> value = owner->Value();
  ASSERT_TRUE(p->RunUntil([&] { return value.IsCompleted(); }, 5));
  EXPECT_EQ(value.TakeResult(), 1);
  EXPECT_FALSE(value.IsCanceled());
}

// One awaiter per task and one read of its value; a second is refused, the first is kept.
TEST(Tasks, ASecondAwaiterOrASecondReadIsRefused) {
  auto p = testing_support::MakePlayer("two-awaiters");
  p->Boot();
  PlayerScope s(*p);
  Task<int> answer = Answer(0.2);
  std::vector<std::string> seen;
  auto await = [&](std::string who) -> Task<> {
    try {
      int v = co_await answer;
      seen.push_back(who + ":" + std::to_string(v));
    } catch (const std::logic_error& e) {
      seen.push_back(who + ":" + e.what());
    }
  };
  await("first").Forget();
  await("second").Forget();
  ASSERT_TRUE(p->RunUntil([&] { return answer.IsCompleted(); }, 5));
  p->Step();
  await("third").Forget();
  EXPECT_EQ(seen, (std::vector<std::string>{"second:a task can have one awaiter; it already has one", "first:42",
                                            "third:a task's result can be taken once; it was taken already"}));
  EXPECT_THROW(answer.TakeResult(), std::logic_error);
}

// A task's player is named by a weak handle: a new player that happens to live at the old
// one's address does not receive the old player's late reports.
TEST(Tasks, ALateReportNeverReachesANewPlayerAtTheSameAddress) {
  alignas(Player) unsigned char storage[sizeof(Player)];
  auto options = [](const char* tag) {
    auto o = testing_support::TestOptions(tag);
    o.firstScene = "Test";
    o.scenes.emplace_back("Test", [] {});
    return o;
  };
  Player* first = new (storage) Player(options("first"));
  first->Boot();
  Task<int> failed;
  {
    PlayerScope s(*first);
    failed = Fails();
    first->RunFrames(2);
  }
  ASSERT_TRUE(failed.IsFaulted());
  first->~Player();
  Player* second = new (storage) Player(options("second"));
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
  failed = Task<int>();  // the unobserved error is reported now
  EXPECT_FALSE(second->log().Contains("Unhandled error in task"));
  second->~Player();
}
