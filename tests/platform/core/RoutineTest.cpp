/*
 * Exercises routines run by a Behaviour: how they start, wait, nest, get stopped and fail. The
 * fixture gives each test a freshly booted player with one Host object. A test opens a
 * PlayerScope, starts routines on the host, steps frames, and then reads the host's log, captured
 * flags or the returned handles. Frame numbers in the expectations count from the boot, so SetUp
 * must not step a frame. The static asserts check at compile time which awaitables a routine
 * takes.
 */
#include <gtest/gtest.h>

#include "Recorder.h"
#include "platform/core/Task.h"
#include "platform/net/WebRequest.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

struct Host : Behaviour {
  std::vector<std::string> log;
  Routine Simple(std::string tag) {
    log.push_back(tag + ":begin");
    co_await NextFrame{};
    log.push_back(tag + ":end");
  }
  Routine Child() {
    log.push_back("child:begin");
    co_await NextFrame{};
    co_await NextFrame{};
    log.push_back("child:end@" + std::to_string(Time::frameCount()));
  }
  // Parent and Child write to the same log, so the order of entries shows how control passes
  // between them. The frame numbers show whether the caller resumes in the frame its child ends.
  Routine Parent() {
    log.push_back("parent:begin");
    co_await Child();
    log.push_back("parent:after@" + std::to_string(Time::frameCount()));
  }
  // Never returns, so when its handle stops running, something outside the routine ended it.
  Routine Loop() {
    for (;;) {
      log.push_back("tick");
      co_await NextFrame{};
    }
  }
  Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("boom");
  }
};

struct Fixture : ::testing::Test {
  std::unique_ptr<Player> p = testing_support::MakePlayer("routine");
  Host* host = nullptr;
  void SetUp() override {
    p->Boot();
    // Creating objects needs a current player. This scope closes with SetUp, so each test body
    // opens its own.
    PlayerScope s(*p);
    host = GameObject::Create("Host")->AddComponent<Host>();
  }
  // Steps before it tests, so a success returns at least 1 and counts the step that made done
  // true. A return of -1 means that limit steps passed in vain.
  int FramesUntil(const std::function<bool()>& done, int limit = 2000) {
    for (int i = 1; i <= limit; ++i) {
      p->Step();
      if (done()) return i;
    }
    return -1;
  }
};

// A routine may wait only on routine waits and nested routines: a task's wait would resume
// its frame after its owner is gone, so such an await does not compile.
template <class A>
concept AwaitableInRoutine = requires(Routine::promise_type& p, A a) { p.await_transform(std::move(a)); };
static_assert(AwaitableInRoutine<NextFrame> && AwaitableInRoutine<WaitSeconds> && AwaitableInRoutine<WaitUntil>);
static_assert(AwaitableInRoutine<Routine>);
static_assert(!AwaitableInRoutine<Delay> && !AwaitableInRoutine<NextFrameAsync>);
static_assert(!AwaitableInRoutine<std::shared_ptr<WebRequest>> && !AwaitableInRoutine<Task<int>>);

}  // namespace

TEST_F(Fixture, StartRunsToTheFirstWaitAndNestedCallerResumesInTheSameFrame) {
  PlayerScope s(*p);
  // The body runs inside StartRoutine up to its first wait, so both begin entries exist before a
  // frame is stepped. The child's two waits end in frames 1 and 2.
  host->StartRoutine(host->Parent());
  EXPECT_EQ(host->log, (std::vector<std::string>{"parent:begin", "child:begin"}));
  p->RunFrames(2);
  ASSERT_EQ(host->log.size(), 4u);
  EXPECT_EQ(host->log[2], "child:end@2");
  EXPECT_EQ(host->log[3], "parent:after@2");
}

TEST_F(Fixture, EachWaitUsesItsOwnClock) {
  // 72 frames per simulated second; time scale 0.5 halves scaled time only.
  PlayerScope s(*p);
  Time::set_timeScale(0.5);
  bool scaledDone = false, realDone = false, untilDone = false;
  int flag = 0;
  // The closures are named locals because a coroutine lambda reaches its captures through the
  // closure object, which must still exist at each resume.
  auto scaled = [&]() -> Routine {
    co_await WaitSeconds{1.0};
    scaledDone = true;
  };
  auto real = [&]() -> Routine {
    co_await WaitRealtime{1.0};
    realDone = true;
  };
  auto until = [&]() -> Routine {
    co_await WaitUntil{[&] { return flag == 1; }};
    untilDone = true;
  };
  host->StartRoutine(scaled());
  host->StartRoutine(real());
  host->StartRoutine(until());
  int realFrames = FramesUntil([&] { return realDone; });
  EXPECT_NEAR(realFrames, 72, 1);
  EXPECT_FALSE(scaledDone);
  int more = FramesUntil([&] { return scaledDone; });
  // One real second is 72 frames. At half scale a frame adds half as much scaled time, so one
  // scaled second takes 2 * 72 = 144 frames from the start.
  EXPECT_NEAR(realFrames + more, 144, 2);
  EXPECT_FALSE(untilDone);
  // Setting the flag resumes nothing by itself; the condition is looked at again when a frame is
  // stepped.
  flag = 1;
  p->Step();
  EXPECT_TRUE(untilDone);
}

TEST_F(Fixture, StopRulesEndRoutines) {
  PlayerScope s(*p);
  // StopRoutine ends one, StopAllRoutines ends all.
  auto a = host->StartRoutine(host->Loop());
  auto b = host->StartRoutine(host->Loop());
  p->Step();
  host->StopRoutine(a);
  EXPECT_FALSE(a.running());
  EXPECT_TRUE(b.running());
  host->StopAllRoutines();
  EXPECT_FALSE(b.running());
  // Emptied after the stops, so a tick found below could only come from a routine that is still
  // being resumed.
  host->log.clear();
  p->RunFrames(3);
  EXPECT_TRUE(host->log.empty());

  // Deactivating the object stops them; starting while inactive does nothing but log.
  auto c = host->StartRoutine(host->Loop());
  host->gameObject().SetActive(false);
  EXPECT_FALSE(c.running());
  auto d = host->StartRoutine(host->Loop());
  EXPECT_FALSE(d);
  EXPECT_TRUE(p->log().Contains(LogLevel::Error, "Routine couldn't be started"));
  host->gameObject().SetActive(true);

  // Disabling the component does not stop them; destroying the owner does.
  auto e = host->StartRoutine(host->Loop());
  host->set_enabled(false);
  p->Step();
  EXPECT_TRUE(e.running());
  host->set_enabled(true);
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  // Host and token are parameters, not captures, so they live in the coroutine's own frame. The
  // weak pointer therefore expires just when that frame is destroyed.
  auto holder = [](Host* h, std::shared_ptr<int> keep) -> Routine {
    co_await WaitSeconds{0.5};
    h->log.push_back("resumed " + std::to_string(*keep));  // must never run once h is gone
  };
  auto f = host->StartRoutine(holder(host, std::move(token)));
  Object::Destroy(&host->gameObject());
  // 60 frames are about 0.83 s at 72 per second, longer than the 0.5 s wait, so a surviving
  // routine would have resumed by then.
  p->RunFrames(60);
  EXPECT_FALSE(e.running());
  EXPECT_FALSE(f.running());
  EXPECT_TRUE(watch.expired()) << "the waiting frame was freed with its owner";
}

TEST_F(Fixture, AnErrorEndsOnlyItsRoutine) {
  PlayerScope s(*p);
  auto bad = host->StartRoutine(host->Throws());
  auto good = host->StartRoutine(host->Loop());
  // The error is thrown in the first of these frames; the other two let the second routine go on
  // after it.
  p->RunFrames(3);
  EXPECT_FALSE(bad.running());
  EXPECT_TRUE(good.running());
  EXPECT_TRUE(p->log().Contains(LogLevel::Error, "boom"));
}

TEST_F(Fixture, EndOfFrameAskedAtTheEndOfAFrameWaitsForTheNextOne) {
  PlayerScope s(*p);
  std::vector<int> frames;
  auto r = [&]() -> Routine {
    co_await EndOfFrame{};
    frames.push_back(Time::frameCount());
    co_await EndOfFrame{};
    frames.push_back(Time::frameCount());
  };
  host->StartRoutine(r());
  p->RunFrames(3);
  // Resuming twice in one frame would give 1, 1. The third frame adds nothing because the routine
  // has ended.
  EXPECT_EQ(frames, (std::vector<int>{1, 2}));
}
