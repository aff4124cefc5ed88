/*
 * Boots players from scenes built in code, steps them frame by frame and compares what ran, and in
 * what order, with a written expectation. Components append their steps to a Trace that the test
 * clears between frames, so an expectation covers just the frames stepped since then. Options,
 * scenes and hooks have to be filled in before MakePlayer takes them over, and Boot comes before
 * the first Step. Between frames the tests switch flags or hand in a callback, and the next Step
 * shows its effect. Static engine calls made from a test body run under a PlayerScope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Task.h"
#include "Recorder.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// Adds a routine, a task and two requests made from Update to the recorded lifecycle, so one trace
// shows where all of them fall within a frame.
class Stepper : public Recorder {
 public:
  // Both flags stay false for frames 1 and 2; the test then sets them together so that a destroy
  // and a scene load are requested in the same Update.
  bool destroyInUpdate = false;
  bool loadInUpdate = false;
  // Suspends twice: the first wait ends in the next frame between Update and LateUpdate, the
  // second ends after LateUpdate of that same frame.
  Routine Waits() {
    co_await NextFrame{};
    Log("routine");
    co_await EndOfFrame{};
    Log("endOfFrame");
  }
  // The task counterpart of the routine's first wait; it resumes in the same gap before
  // LateUpdate, after the routine, which was started first.
  Task<> Async() {
    co_await NextFrameAsync{};
    Log("task");
  }

 protected:
  void Start() override {
    Recorder::Start();
    StartRoutine(Waits());
    // Start returns void and cannot await the task, so it is let go to finish by itself.
    Async().Forget();
  }
  void Update() override {
    Recorder::Update();
    // Both requests are made in the middle of Update and neither acts at once: the object is torn
    // down first, and the next scene's objects wake after that.
    if (destroyInUpdate) Object::Destroy(&gameObject());
    if (loadInUpdate) SceneManager::LoadScene("Next");
  }
};

}  // namespace

TEST(FrameOrder, OneFrameRunsItsStepsInTheWrittenOrder) {
  Trace trace;
  auto o = testing_support::TestOptions("order");
  o.scenes.emplace_back("Test", [&] {
    // The fields are set after AddComponent, yet "s.Awake" is expected in the trace: Awake is held
    // back until the scene builder has returned. Had it run inside AddComponent, trace would still
    // be null and the step would be lost.
    auto* s = GameObject::Create("Stepper")->AddComponent<Stepper>();
    s->trace = &trace;
    s->tag = "s";
    s->updates = true;
  });
  o.scenes.emplace_back("Next", [&] { AddRecorder(GameObject::Create("N"), trace, "n", true); });
  o.firstScene = "Test";
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  EXPECT_EQ(trace.Joined(), "s.Awake s.OnEnable");
  trace.Clear();

  p->Step();  // frame 1: Start before the first Update; the routine and task started in Start wait a frame
  EXPECT_EQ(trace.Joined(), "s.Start s.Update s.LateUpdate");
  trace.Clear();

  p->Step();  // frame 2
  EXPECT_EQ(trace.Joined(), "s.Update s.routine s.task s.LateUpdate s.endOfFrame");
  trace.Clear();

  PlayerScope scope(*p);
  auto* s = p->FindObjectOfType<Stepper>();
  ASSERT_NE(s, nullptr);
  s->destroyInUpdate = true;
  s->loadInUpdate = true;
  p->Step();  // frame 3: destroy after LateUpdate, then the scene load
  // A destroyed object gets no further steps but its teardown.
  EXPECT_EQ(trace.Joined(), "s.Update s.OnDisable s.OnDestroy n.Awake n.OnEnable");
  trace.Clear();
  // Frame 4: the scene loaded late in frame 3 woke its object there, but Start waits for this
  // frame and comes just before the first Update.
  p->Step();
  EXPECT_EQ(trace.Joined(), "n.Start n.Update n.LateUpdate");
}

TEST(FrameOrder, FirstSceneWakesThenLoadedEventThenAfterLoadHooks) {
  Trace trace;
  auto o = testing_support::TestOptions("boot");
  o.scenes.emplace_back("Test", [&] {
    auto* a = GameObject::Create("A");
    auto* b = GameObject::Create("B");
    // B hangs under A and gets its recorder before A does, so adding order (b, a, c) differs from
    // hierarchy order (a, b, c) and the expectation can tell them apart.
    b->transform().SetParent(&a->transform());
    AddRecorder(b, trace, "b");
    AddRecorder(a, trace, "a");
    AddRecorder(GameObject::Create("C"), trace, "c");
    // Marks the end of the builder; an Awake that ran too early would show up before "built".
    trace.Add("built");
  });
  o.firstScene = "Test";
  int lateHandlerCalls = 0;
  // This hook runs before the first scene loads, so the handler it connects hears that scene's
  // loaded event.
  o.startupHooks.push_back({LoadPhase::SubsystemRegistration, "reg", [&] {
                              trace.Add("hook.registration");
                              SceneManager::sceneLoaded().Connect([&](Scene s, LoadSceneMode) { trace.Add("loaded." + s.name); });
                            }});
  o.startupHooks.push_back({LoadPhase::BeforeSplashScreen, "splash", [&] { trace.Add("hook.splash"); }});
  o.startupHooks.push_back({LoadPhase::AfterSceneLoad, "after", [&] {
                              trace.Add("hook.after");
                              // By this phase the first scene's loaded event has already been
                              // sent, and a handler connected now is not called for it afterwards;
                              // the count therefore stays 0.
                              SceneManager::sceneLoaded().Connect([&](Scene, LoadSceneMode) { ++lateHandlerCalls; });
                            }});
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  // Awake / OnEnable wait until the whole scene exists, then run in hierarchy order.
  EXPECT_EQ(trace.Joined(),
            "hook.registration hook.splash built a.Awake a.OnEnable b.Awake b.OnEnable c.Awake c.OnEnable "
            "loaded.Test hook.after");
  EXPECT_EQ(lateHandlerCalls, 0);
  EXPECT_EQ(p->activeScene().name, "Test");
}

TEST(FrameOrder, ShuffledHooksAllRunOncePerPhase) {
  // Several seeds give several orders; the order within a phase may change, but the phases
  // themselves must not mix.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::vector<std::string> ran;
    auto o = testing_support::TestOptions("shuffle");
    o.shuffleStartupHooks = true;
    o.shuffleSeed = seed;
    for (int i = 0; i < 4; ++i) {
      // Hooks of the two phases are pushed alternately, later phase first, so plain insertion
      // order would fail the check below. The index is captured by value because the hooks run in
      // Boot, after this loop has ended.
      o.startupHooks.push_back({LoadPhase::AfterSceneLoad, "a" + std::to_string(i), [&ran, i] { ran.push_back("a" + std::to_string(i)); }});
      o.startupHooks.push_back({LoadPhase::SubsystemRegistration, "r" + std::to_string(i), [&ran, i] { ran.push_back("r" + std::to_string(i)); }});
    }
    auto p = testing_support::MakePlayer(std::move(o));
    p->Boot();
    // Four hooks in each of two phases make 8 entries; this has to hold before the first four are
    // indexed.
    ASSERT_EQ(ran.size(), 8u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ran[i][0], 'r') << "registration hooks run before after-load hooks";
  }
}

TEST(FrameOrder, ClocksAdvanceByTheSimulatedStepAndTimeScale) {
  auto o = testing_support::TestOptions("clock");
  // Larger than the maximum delta of 1/3 s, so the cap shows: two steps move real time by 2 * 0.5
  // = 1.0 but scaled time by 2 * 1/3.
  o.simStep = 0.5;
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  p->Step();
  p->Step();
  EXPECT_EQ(p->frameTime().frameCount, 2);
  EXPECT_DOUBLE_EQ(p->realtimeSinceStartup(), 1.0);
  EXPECT_DOUBLE_EQ(p->frameTime().time, 2 * (1.0 / 3.0)) << "delta is capped at the maximum delta time";
  PlayerScope scope(*p);
  // Stops the scaled clock alone: the third step still takes real and unscaled time to 3 * 0.5 =
  // 1.5, without the cap, while deltaTime is 0.
  Time::set_timeScale(0);
  p->Step();
  EXPECT_DOUBLE_EQ(Time::realtimeSinceStartup(), 1.5);
  EXPECT_DOUBLE_EQ(Time::unscaledTime(), 1.5);
  EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.0);
}

namespace {
// Logs the application callbacks under their own words, next to the lifecycle steps it inherits.
class AppStateRecorder : public Recorder {
 protected:
  void OnApplicationPause(bool paused) override { Log(paused ? "pause" : "resume"); }
  void OnApplicationFocus(bool focused) override { Log(focused ? "focus" : "blur"); }
};
}  // namespace

TEST(FrameOrder, PauseAndFocusReachAwakeComponentsAtTheStartOfTheNextFrame) {
  Trace trace;
  auto o = testing_support::TestOptions("appstate");
  // Copied now because the options are moved into the player below, and the directory is deleted
  // at the end.
  const std::filesystem::path dir = o.dataDir;
  o.scenes.emplace_back("Test", [&] {
    auto* a = GameObject::Create("A")->AddComponent<AppStateRecorder>();
    a->trace = &trace;
    a->tag = "a";
    a->updates = true;
    auto* off = GameObject::Create("Off");
    // Switched off before the component is added, so b never wakes and must stay out of the trace.
    off->SetActive(false);
    auto* b = off->AddComponent<AppStateRecorder>();
    b->trace = &trace;
    b->tag = "b";
  });
  o.firstScene = "Test";
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  // Puts the input step into the trace, to show that pause and focus changes are delivered ahead
  // of it.
  p->inputStep().Connect([&] { trace.Add("input"); });
  // Gets Start out of the way, so the later expectations hold just the steps of a running frame.
  p->Step();
  trace.Clear();

  p->SetApplicationFocused(false);
  p->SetApplicationPaused(true);
  p->SetApplicationPaused(true);  // no change: no second call
  EXPECT_EQ(trace.Joined(), "") << "handed over between frames, delivered inside the next one";
  p->Step();
  EXPECT_EQ(trace.Joined(), "a.blur a.pause input a.Update a.LateUpdate") << "the inactive object hears nothing";
  EXPECT_TRUE(p->applicationPaused());
  EXPECT_FALSE(p->applicationFocused());
  trace.Clear();

  // The changes are queued rather than folded into the final state: blur and the second focus
  // cancel out, yet both are delivered.
  p->SetApplicationPaused(false);
  p->SetApplicationFocused(true);
  p->SetApplicationFocused(false);
  p->SetApplicationFocused(true);  // each change in the order given
  p->Step();
  EXPECT_EQ(trace.Joined(), "a.resume a.focus a.blur a.focus input a.Update a.LateUpdate");
  // The player has to end before its data directory is removed.
  p.reset();
  std::filesystem::remove_all(dir);
}

TEST(FrameOrder, FixedStepsFollowTheScaledClock) {
  auto o = testing_support::TestOptions("fixed");
  const std::filesystem::path dir = o.dataDir;
  // A frame of 0.05 s holds two and a half fixed steps of 0.02 s, so reaching ten in four frames
  // requires the remainder to carry over; dropping it would give 2 * 4 = 8.
  o.simStep = 0.05;
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  std::vector<double> steps;
  std::vector<Player::Phase> phases;
  p->fixedStep().Connect([&](double dt) {
    steps.push_back(dt);
    // The phase is read inside the callback because it describes what the player is doing at that
    // moment.
    phases.push_back(p->phase());
  });
  p->RunFrames(4);  // 0.2 s of scaled time: ten steps of 0.02 s
  EXPECT_EQ(steps.size(), 10u);
  EXPECT_DOUBLE_EQ(steps.front(), 0.02);
  EXPECT_EQ(phases.front(), Player::Phase::Fixed);
  PlayerScope scope(*p);
  Time::set_timeScale(0);
  p->RunFrames(4);
  EXPECT_EQ(steps.size(), 10u) << "a stopped clock runs no fixed steps";
  p.reset();
  std::filesystem::remove_all(dir);
}

// The steps of a frame are kept while nothing changes; a change made by one component's step
// reaches the components after it in the same frame, as it would without the kept list.
TEST(FrameOrder, ChangesMadeInAStepReachTheLaterComponentsOfTheSameFrame) {
  // One change made to the later recorder from the earlier component's Update, with everything the
  // later one is then expected to log in that frame.
  struct Case {
    const char* what;
    std::function<void(Recorder& later)> change;
    const char* expected;  // the later recorder's steps in that frame
  };
  // A recorder switched off or destroyed here has not had its Update yet, so it loses both Update
  // and LateUpdate and logs its teardown instead. One switched back on gets both in the same
  // frame, without a second Start.
  const std::vector<Case> cases = {
      {"switched off", [](Recorder& r) { r.set_enabled(false); }, "b.OnDisable"},
      {"object deactivated", [](Recorder& r) { r.gameObject().SetActive(false); }, "b.OnDisable"},
      {"destroyed", [](Recorder& r) { Object::Destroy(&r); }, "b.OnDisable b.OnDestroy"},
      {"switched back on", [](Recorder& r) { r.set_enabled(true); }, "b.OnEnable b.Update b.LateUpdate"},
      {"nothing", [](Recorder&) {}, "b.Update b.LateUpdate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace trace;
    struct Changer : Behaviour {
      std::function<void()> once;
      void Update() override {
        // The callback is emptied before it is called, so the change happens in one frame and not
        // again in the next.
        if (once) std::exchange(once, nullptr)();
      }
    };
    Changer* changer = nullptr;
    Recorder* later = nullptr;
    auto o = testing_support::TestOptions("order-change");
    const auto dir = o.dataDir;
    o.scenes.emplace_back("Test", [&] {
      // The changer's object is created before the recorder's, which puts its Update first; the
      // expectations depend on that order.
      changer = GameObject::Create("A")->AddComponent<Changer>();
      later = AddRecorder(GameObject::Create("B"), trace, "b", true);
    });
    o.firstScene = "Test";
    auto p = testing_support::MakePlayer(std::move(o));
    p->Boot();
    p->RunFrames(3);  // started and stepping, the frame's list kept
    // This case has to begin with the recorder off; two more frames let the kept list settle
    // without it before the change.
    if (std::string(c.what) == "switched back on") {
      later->set_enabled(false);
      p->RunFrames(2);
    }
    trace.Clear();
    changer->once = [&] { c.change(*later); };
    p->Step();
    EXPECT_EQ(trace.Joined(), c.expected);
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

TEST(FrameOrder, EachPerFrameStepRunsForTheComponentsThatHaveIt) {
  Trace trace;
  // These components override one per-frame step or none, and the trace must hold no more than the
  // steps they have.
  struct OnlyUpdate : Behaviour {
    Trace* t = nullptr;
    void Update() override { t->Add(name() + ".Update"); }
  };
  struct OnlyLate : Behaviour {
    Trace* t = nullptr;
    void LateUpdate() override { t->Add(name() + ".LateUpdate"); }
  };
  struct Neither : Behaviour {};
  auto o = testing_support::TestOptions("order-steps");
  const auto dir = o.dataDir;
  o.scenes.emplace_back("Test", [&] {
    // The trace pointer is used without a null check, so it is set here, before the first frame.
    GameObject::Create("u")->AddComponent<OnlyUpdate>()->t = &trace;
    GameObject::Create("n")->AddComponent<Neither>();
    GameObject::Create("l")->AddComponent<OnlyLate>()->t = &trace;
  });
  o.firstScene = "Test";
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  p->RunFrames(3);
  trace.Clear();
  p->Step();
  EXPECT_EQ(trace.Joined(), "u.Update l.LateUpdate");
  {
    // Objects are added between frames, outside a scene builder, so the player to create them in
    // must be named.
    PlayerScope scope(*p);
    GameObject::Create("n2")->AddComponent<Neither>();
    GameObject::Create("l2")->AddComponent<OnlyLate>()->t = &trace;
  }
  // The first pass shows that the new object joins the very next frame, the second that it stays
  // in the list after that.
  for (int frame = 0; frame < 2; ++frame) {
    trace.Clear();
    p->Step();
    EXPECT_EQ(trace.Joined(), "u.Update l.LateUpdate l2.LateUpdate");
  }
  p.reset();
  std::filesystem::remove_all(dir);
}

TEST(FrameOrder, ASleepingStepWaitsForItsWakeOrAChangeOfTheSteps) {
  // Each sleeper steps once, then asks to be passed over; what happens in the earlier changer's
  // Update decides whether the sleepers step in that same frame.
  struct Sleeper : Behaviour {
    Trace* t = nullptr;
    // Chooses which of the two steps this sleeper uses; the other one returns at once and neither
    // logs nor sleeps.
    bool late = false;
    void Update() override {
      if (late) return;
      t->Add(name() + ".Update");
      // Called from inside the step itself, after logging: this run completes and later ones are
      // passed over until a wake.
      SleepStep();
    }
    void LateUpdate() override {
      if (!late) return;
      t->Add(name() + ".LateUpdate");
      SleepStep();
    }
    // Lets the changer, another component, wake this one.
    void Wake() { WakeSteps(); }
  };
  struct Changer : Behaviour {
    std::function<void()> once;
    void Update() override {
      if (once) std::exchange(once, nullptr)();
    }
  };
  struct Case {
    const char* what;
    std::function<void(Sleeper& s, Sleeper& lateOne, Changer& other)> change;
    const char* expected;  // the sleepers' steps in that frame
  };
  // A direct wake or a move of its own object reaches that sleeper alone, while moving the shared
  // parent reaches both. The last two cases touch neither sleeper, but they change the set of
  // steps, which makes both step once.
  const std::vector<Case> cases = {
      {"nothing", [](Sleeper&, Sleeper&, Changer&) {}, ""},
      {"woken", [](Sleeper& s, Sleeper& l, Changer&) { s.Wake(), l.Wake(); }, "s.Update l.LateUpdate"},
      {"only one woken", [](Sleeper&, Sleeper& l, Changer&) { l.Wake(); }, "l.LateUpdate"},
      {"own object moved", [](Sleeper& s, Sleeper&, Changer&) { s.transform().set_position({1, 0, 0}); }, "s.Update"},
      {"parent moved", [](Sleeper& s, Sleeper& l, Changer&) {
         // Both sleepers hang under the same parent, so these two lines turn and scale one object.
         s.transform().parent()->set_localRotation(Quaternion::Euler(0, 90, 0));
         l.transform().parent()->set_localScale({2, 2, 2});
       }, "s.Update l.LateUpdate"},
      {"another step switched off", [](Sleeper&, Sleeper&, Changer& c) { c.set_enabled(false); }, "s.Update l.LateUpdate"},
      {"an object added", [](Sleeper&, Sleeper&, Changer&) { GameObject::Create("new"); }, "s.Update l.LateUpdate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace trace;
    Changer* changer = nullptr;
    Sleeper* sleeper = nullptr;
    Sleeper* lateSleeper = nullptr;
    auto o = testing_support::TestOptions("order-sleep");
    const auto dir = o.dataDir;
    o.scenes.emplace_back("Test", [&] {
      // Created first so that its Update precedes the sleepers' steps; a wake made there can still
      // take effect in the same frame.
      changer = GameObject::Create("c")->AddComponent<Changer>();
      auto* parent = GameObject::Create("p");
      auto* s = GameObject::Create("s");
      s->transform().SetParent(&parent->transform(), false);
      sleeper = s->AddComponent<Sleeper>();
      auto* l = GameObject::Create("l");
      l->transform().SetParent(&parent->transform(), false);
      lateSleeper = l->AddComponent<Sleeper>();
    });
    o.firstScene = "Test";
    auto p = testing_support::MakePlayer(std::move(o));
    p->Boot();
    // Set after Boot but before the first frame, which is early enough because the sleepers use
    // these fields in Update and LateUpdate alone.
    sleeper->t = lateSleeper->t = &trace;
    lateSleeper->late = true;
    // Enough frames for both sleepers to take their one step and fall asleep.
    p->RunFrames(3);
    trace.Clear();
    p->Step();
    EXPECT_EQ(trace.Joined(), "") << "asleep from the kept list";
    changer->once = [&] { c.change(*sleeper, *lateSleeper, *changer); };
    p->Step();
    EXPECT_EQ(trace.Joined(), c.expected);
    p->Step();  // a list the change made stale is built again here, and its sleepers step once
    trace.Clear();
    p->Step();
    EXPECT_EQ(trace.Joined(), "") << "asleep again";
    p.reset();
    std::filesystem::remove_all(dir);
  }
}
