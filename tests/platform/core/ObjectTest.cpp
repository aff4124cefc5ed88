#include <gtest/gtest.h>

#include "platform/core/ObservableValue.h"
#include "platform/ui/Text.h"
#include "Recorder.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {
struct Marker : Behaviour {};
struct Counter {
  int value = 0;
};
}  // namespace

TEST(Objects, FindsSeeActiveObjectsUnlessAskedAndDisabledComponentsToo) {
  auto p = testing_support::MakePlayer("find");
  p->Boot();
  PlayerScope s(*p);
  auto* root = GameObject::Create("Root");
  auto* hidden = GameObject::Create("Hidden");
  hidden->transform().SetParent(&root->transform());
  auto* m = hidden->AddComponent<Marker>();
  hidden->SetActive(false);
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);
  EXPECT_EQ(GameObject::Find("Hidden", true), hidden);
  EXPECT_EQ(GameObject::Find("Root/Hidden", true), hidden);
  EXPECT_EQ(FindObjectOfType<Marker>(), nullptr);
  EXPECT_EQ(FindObjectOfType<Marker>(true), m);
  EXPECT_EQ(root->GetComponentInChildren<Marker>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Marker>(true), m);
  hidden->SetActive(true);
  m->set_enabled(false);
  EXPECT_EQ(FindObjectOfType<Marker>(), m) << "a disabled component on an active object is found";
  EXPECT_EQ(m->GetComponentInParent<Transform>(), &hidden->transform());
  EXPECT_EQ(m->typeName(), "Marker");
  auto* made = GameObject::Create("MadeNow");
  EXPECT_EQ(GameObject::Find("MadeNow"), made) << "objects made this frame are found at once";
}

TEST(Objects, ActivationRunsEnableAndDisableStepsAndDefersAwake) {
  Trace trace;
  auto p = testing_support::MakePlayer("active");
  p->Boot();
  PlayerScope s(*p);
  auto* parent = GameObject::Create("P");
  parent->SetActive(false);
  auto* child = GameObject::Create("C");
  child->transform().SetParent(&parent->transform());
  AddRecorder(child, trace, "c");
  EXPECT_TRUE(trace.lines.empty()) << "no Awake while inactive";
  parent->SetActive(true);
  EXPECT_EQ(trace.Joined(), "c.Awake c.OnEnable");
  p->Step();
  parent->SetActive(false);
  parent->SetActive(true);
  EXPECT_EQ(trace.Joined(), "c.Awake c.OnEnable c.Start c.OnDisable c.OnEnable");
  trace.Clear();
  child->GetComponent<Recorder>()->set_enabled(false);
  child->GetComponent<Recorder>()->set_enabled(true);
  EXPECT_EQ(trace.Joined(), "c.OnDisable c.OnEnable");
}

TEST(Objects, TransformsComposeWithTheirParents) {
  auto p = testing_support::MakePlayer("xf");
  p->Boot();
  PlayerScope s(*p);
  auto* parent = GameObject::Create("P");
  parent->transform().set_position({1, 0, 0});
  parent->transform().set_rotation(Quaternion::Euler(0, 90, 0));
  parent->transform().set_localScale({2, 2, 2});
  auto* child = GameObject::Create("C");
  child->transform().SetParent(&parent->transform(), false);
  child->transform().set_localPosition({0, 0, 1});
  Vector3 w = child->transform().position();
  EXPECT_NEAR(w.x, 3, 1e-4);  // +z turned 90 degrees about y points to +x, scaled by 2
  EXPECT_NEAR(w.z, 0, 1e-4);
  child->transform().SetParent(nullptr, true);
  Vector3 kept = child->transform().position();
  EXPECT_NEAR(kept.x, 3, 1e-4);
  EXPECT_NEAR(child->transform().lossyScale().x, 2, 1e-4);
  EXPECT_EQ(child->transform().path(), "C");
}

TEST(Objects, HandlesAndStaticsBelongToTheirPlayer) {
  auto a = testing_support::MakePlayer("a");
  auto b = testing_support::MakePlayer("b");
  a->Boot();
  b->Boot();
  a->Statics<Counter>().value = 5;
  EXPECT_EQ(b->Statics<Counter>().value, 0);
  Ref<GameObject> r;
  {
    PlayerScope s(*a);
    r = engine::Ref(GameObject::Create("X"));
    EXPECT_EQ(GameObject::Find("X"), r.get());
  }
  {
    PlayerScope s(*b);
    EXPECT_EQ(GameObject::Find("X"), nullptr);
  }
  EXPECT_TRUE(r);
  a.reset();
  EXPECT_FALSE(r) << "a handle that outlives its player reads as empty";
}

TEST(Objects, AnOldHandleStaysEmptyWhenItsSlotIsReused) {
  auto p = testing_support::MakePlayer("slots");
  p->Boot();
  PlayerScope s(*p);
  auto* first = GameObject::Create("First");
  Ref<GameObject> old(first);
  Object::Destroy(first);
  p->Step();
  auto* next = GameObject::Create("Next");
  Ref<GameObject> fresh(next);
  ASSERT_EQ(fresh.id().index, old.id().index) << "the freed slot was reused";
  EXPECT_FALSE(old);
  EXPECT_EQ(old.get(), nullptr);
  EXPECT_TRUE(fresh);
  EXPECT_FALSE(old == fresh);
}

TEST(ObjectsDeathTest, DereferencingAnEmptyHandleIsAContractViolation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Ref<GameObject> empty;
  EXPECT_DEATH((void)empty->name(), "Contract violation: an empty handle was dereferenced");
}

TEST(Events, SceneListenersStayOnClearAndRemovalDuringACallIsSafe) {
  Event<int> e;
  std::vector<std::string> calls;
  ListenerId second = 0;
  e.AddListener([&](int v) { calls.push_back("code1:" + std::to_string(v)); e.RemoveListener(second); });
  second = e.AddListener([&](int) { calls.push_back("code2"); });
  e.AddPersistentListener([&](int) { calls.push_back("scene"); });
  e.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"scene", "code1:1"}));
  calls.clear();
  e.RemoveAllListeners();
  e.Invoke(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"scene"}));

  Signal<> sig;
  int n = 0;
  {
    ScopedConnection c(sig, sig.Connect([&] { ++n; }));
    ScopedConnection scoped = sig.ConnectScoped([&] { ++n; });
    sig.Invoke();
  }
  sig.Invoke();
  EXPECT_EQ(n, 2) << "a scoped connection ends with its holder";
}

TEST(Events, AScopedConnectionIsSafeWhicheverOfItAndItsSignalGoesFirst) {
  int calls = 0;
  ScopedConnection outlives;
  {
    Signal<int> sig;
    outlives = sig.ConnectScoped([&](int) { ++calls; });
    sig.Invoke(1);
  }
  outlives.Reset();  // its signal is gone: nothing to do, nothing touched

  auto owned = std::make_unique<Signal<>>();
  ScopedConnection first = owned->ConnectScoped([&] { owned.reset(); });  // destroys the signal in its call
  ScopedConnection second = owned->ConnectScoped([&] { ++calls; });
  owned->Invoke();
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(calls, 2) << "the call that destroyed the signal finished";

  Event<> event;
  {
    ScopedConnection listener = event.AddScopedListener([&] { ++calls; });
    event.Invoke();
  }
  event.Invoke();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(event.listenerCount(), 0u);
}

TEST(Events, AConstObservableCanBeSubscribedWithoutACast) {
  ObservableValue<int> value;
  const ObservableValue<int>& view = value;
  std::vector<int> seen;
  {
    ScopedConnection c = view.SubscribeScoped([&](const int& v) { seen.push_back(v); });
    value.set_Value(3);
  }
  value.set_Value(4);
  ListenerId id = view.Subscribe([&](const int& v) { seen.push_back(v * 10); });
  value.set_Value(5);
  view.Unsubscribe(id);
  value.set_Value(6);
  EXPECT_EQ(seen, (std::vector<int>{3, 50}));
}
