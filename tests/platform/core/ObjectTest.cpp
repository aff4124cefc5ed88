/*
 * Checks object lookup, activation, transforms, handles between players, events and kept world
 * poses. Tests that need engine objects boot a player and hold a PlayerScope, which decides where
 * static calls such as Create and Find act; the event tests work on standalone signals and need no
 * player. Activation steps run at once, whereas Start and the removal of destroyed objects wait
 * for a Step. The last test applies a table of edits to a small tree and compares the kept poses
 * with values computed afresh by the helpers above it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/core/ObservableValue.h"
#include "platform/ui/Text.h"
#include "Recorder.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {
// Has no behaviour of its own; it gives the lookups a component type that nothing else in the
// scene uses.
struct Marker : Behaviour {};
// A plain struct unrelated to the engine, enough for per-player statics; it starts at 0 for each
// player.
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
  // By default a lookup skips inactive objects; passing true includes them, whether by name, by
  // path from the root or by component type.
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);
  EXPECT_EQ(GameObject::Find("Hidden", true), hidden);
  EXPECT_EQ(GameObject::Find("Root/Hidden", true), hidden);
  EXPECT_EQ(FindObjectOfType<Marker>(), nullptr);
  EXPECT_EQ(FindObjectOfType<Marker>(true), m);
  // Starting from an active root makes no difference: the inactive child is still skipped unless
  // asked for.
  EXPECT_EQ(root->GetComponentInChildren<Marker>(), nullptr);
  EXPECT_EQ(root->GetComponentInChildren<Marker>(true), m);
  hidden->SetActive(true);
  // Now the object is active and just the component is off, which does not hide it from a lookup.
  m->set_enabled(false);
  EXPECT_EQ(FindObjectOfType<Marker>(), m) << "a disabled component on an active object is found";
  // The search begins at the component's own object, so it returns that object's transform and not
  // the parent's.
  EXPECT_EQ(m->GetComponentInParent<Transform>(), &hidden->transform());
  // The name comes without any namespace, although the type lives in an unnamed one.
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
  // The parent is switched off first, so the child is inactive through its parent when the
  // recorder is added, although its own flag was never changed.
  parent->SetActive(false);
  auto* child = GameObject::Create("C");
  child->transform().SetParent(&parent->transform());
  AddRecorder(child, trace, "c");
  EXPECT_TRUE(trace.lines.empty()) << "no Awake while inactive";
  // Activating the parent wakes the child's component inside this call, with no Step needed.
  parent->SetActive(true);
  EXPECT_EQ(trace.Joined(), "c.Awake c.OnEnable");
  // Start needs a frame. Update and LateUpdate run unrecorded, because this recorder was added
  // with updates left at false.
  p->Step();
  // Toggling the object again repeats OnDisable and OnEnable, but neither Awake nor Start.
  parent->SetActive(false);
  parent->SetActive(true);
  EXPECT_EQ(trace.Joined(), "c.Awake c.OnEnable c.Start c.OnDisable c.OnEnable");
  trace.Clear();
  // Switching the component itself runs the same two steps as switching an object above it.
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
  // With false the local pose is kept, so the child takes on the parent's position, turn and
  // scale.
  child->transform().SetParent(&parent->transform(), false);
  child->transform().set_localPosition({0, 0, 1});
  // The local offset (0, 0, 1) becomes (2, 0, 0) after scale and turn; adding the parent's (1, 0,
  // 0) gives x = 3.
  Vector3 w = child->transform().position();
  EXPECT_NEAR(w.x, 3, 1e-4);  // +z turned 90 degrees about y points to +x, scaled by 2
  EXPECT_NEAR(w.z, 0, 1e-4);
  // With true the world pose is kept: without a parent, the child must carry x = 3 and scale 2 in
  // its own local values.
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
  // Declared outside both scopes because it has to outlive player a.
  Ref<GameObject> r;
  {
    // The scope selects the player that Create and Find use, so the object made here is unknown to
    // b below.
    PlayerScope s(*a);
    r = engine::Ref(GameObject::Create("X"));
    EXPECT_EQ(GameObject::Find("X"), r.get());
  }
  {
    PlayerScope s(*b);
    EXPECT_EQ(GameObject::Find("X"), nullptr);
  }
  // No scope is active at this point, so the handle finds its object without a current player.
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
  // Destroy takes effect at the end of the frame; without this step the slot would not be free for
  // the next object.
  p->Step();
  auto* next = GameObject::Create("Next");
  Ref<GameObject> fresh(next);
  // Without reuse the checks below would prove nothing, so the test stops here. An equal index
  // with unequal handles means that more than the index tells them apart.
  ASSERT_EQ(fresh.id().index, old.id().index) << "the freed slot was reused";
  EXPECT_FALSE(old);
  EXPECT_EQ(old.get(), nullptr);
  EXPECT_TRUE(fresh);
  EXPECT_FALSE(old == fresh);
}

TEST(ObjectsDeathTest, DereferencingAnEmptyHandleIsAContractViolation) {
  // This style runs the death test in a freshly started copy of the test program instead of
  // carrying on from a plain fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Ref<GameObject> empty;
  EXPECT_DEATH((void)empty->name(), "Contract violation: an empty handle was dereferenced");
}

TEST(Events, SceneListenersStayOnClearAndRemovalDuringACallIsSafe) {
  Event<int> e;
  std::vector<std::string> calls;
  // Captured by reference in the first listener, because the real id is known only after that
  // listener has been added.
  ListenerId second = 0;
  // Removes a listener that is still waiting its turn in the same Invoke; "code2" must then not
  // run at all.
  e.AddListener([&](int v) { calls.push_back("code1:" + std::to_string(v)); e.RemoveListener(second); });
  second = e.AddListener([&](int) { calls.push_back("code2"); });
  // Added last but called first: persistent listeners run ahead of those added from code.
  e.AddPersistentListener([&](int) { calls.push_back("scene"); });
  e.Invoke(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"scene", "code1:1"}));
  calls.clear();
  // Drops the listeners added from code and keeps the persistent one.
  e.RemoveAllListeners();
  e.Invoke(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"scene"}));

  Signal<> sig;
  int n = 0;
  {
    // A scoped connection can wrap an id from Connect or come straight from ConnectScoped. Each
    // handler runs once inside the block and neither runs after it, which gives 2.
    ScopedConnection c(sig, sig.Connect([&] { ++n; }));
    ScopedConnection scoped = sig.ConnectScoped([&] { ++n; });
    sig.Invoke();
  }
  sig.Invoke();
  EXPECT_EQ(n, 2) << "a scoped connection ends with its holder";
}

TEST(Events, AScopedConnectionIsSafeWhicheverOfItAndItsSignalGoesFirst) {
  int calls = 0;
  // Declared before the signal's block so that the connection is still held once the signal is
  // gone.
  ScopedConnection outlives;
  {
    Signal<int> sig;
    outlives = sig.ConnectScoped([&](int) { ++calls; });
    sig.Invoke(1);
  }
  outlives.Reset();  // its signal is gone: nothing to do, nothing touched

  auto owned = std::make_unique<Signal<>>();
  ScopedConnection first = owned->ConnectScoped([&] { owned.reset(); });  // destroys the signal in its call
  // Connected after the handler that destroys the signal, and still called: the running Invoke
  // finishes its round. With the one call counted earlier, the total is 2.
  ScopedConnection second = owned->ConnectScoped([&] { ++calls; });
  owned->Invoke();
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(calls, 2) << "the call that destroyed the signal finished";

  Event<> event;
  {
    // The same holder rule for Event: one call inside the block makes 3, and leaving the block
    // removes the listener, so the count returns to 0.
    ScopedConnection listener = event.AddScopedListener([&] { ++calls; });
    event.Invoke();
  }
  event.Invoke();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(event.listenerCount(), 0u);
}

TEST(Events, AConstObservableCanBeSubscribedWithoutACast) {
  ObservableValue<int> value;
  // Subscribing and unsubscribing go through this const view, while changes are made through the
  // value itself.
  const ObservableValue<int>& view = value;
  std::vector<int> seen;
  {
    // Subscribing does not hand over the current value; the first one seen is the 3 set
    // afterwards.
    ScopedConnection c = view.SubscribeScoped([&](const int& v) { seen.push_back(v); });
    value.set_Value(3);
  }
  value.set_Value(4);
  // The factor 10 shows which subscription delivered a value: 5 arrives as 50, while 4 and 6 are
  // set when nobody is subscribed.
  ListenerId id = view.Subscribe([&](const int& v) { seen.push_back(v * 10); });
  value.set_Value(5);
  view.Unsubscribe(id);
  value.set_Value(6);
  EXPECT_EQ(seen, (std::vector<int>{3, 50}));
}

namespace {
// The world pose worked out afresh from the local values, as the transform did before it kept it.
Matrix4x4 FreshWorld(const Transform& t) {
  // Recurses up to the root and multiplies parent by local, so the outermost transform is applied
  // last.
  Matrix4x4 local = Matrix4x4::TRS(t.localPosition(), t.localRotation(), t.localScale());
  return t.parent() ? FreshWorld(*t.parent()) * local : local;
}
Quaternion FreshRotation(const Transform& t) {
  // Normalized after each product on the way down; the kept rotation is compared with this result,
  // so the steps have to match.
  return t.parent() ? (FreshRotation(*t.parent()) * t.localRotation()).normalized() : t.localRotation();
}
Vector3 FreshScale(const Transform& t) {
  // Scales multiply component by component, with rotations between the levels left out.
  return t.parent() ? Vector3::Scale(FreshScale(*t.parent()), t.localScale()) : t.localScale();
}
}  // namespace

// The kept world pose never goes stale: whatever moves, turns, scales, re-parents, switches off
// or is destroyed in between, every transform's world values equal a fresh computation; and the
// count of changes below a transform changes exactly when a local pose, a parent or a list of
// children below it did.
TEST(Objects, KeptWorldPosesFollowEveryChangeAboveThem) {
  // Arranged below as Root > Arm > Hand > Finger, with Other as a second root to move things to.
  struct Tree {
    GameObject *root, *arm, *hand, *finger, *other;
  };
  struct Case {
    const char* name;
    std::function<void(Tree&)> edit;
    std::vector<const char*> moved;  // whose pose version must grow
    std::vector<const char*> changedBelow;  // whose count of changes below must change
  };
  // A transform's own move raises its pose version and those of its descendants, but counts as a
  // change below for its ancestors alone. Hence "root moved" lists four poses and no change below.
  const std::vector<Case> cases = {
      {"root moved", [](Tree& t) { t.root->transform().set_position({0, 5, 0}); }, {"Root", "Arm", "Hand", "Finger"},
       {}},
      {"middle turned", [](Tree& t) { t.arm->transform().Rotate({0, 0, 30}); }, {"Arm", "Hand", "Finger"}, {"Root"}},
      {"middle scaled", [](Tree& t) { t.arm->transform().set_localScale({1, 3, 1}); }, {"Arm", "Hand", "Finger"},
       {"Root"}},
      {"same value again", [](Tree& t) { t.arm->transform().set_localPosition(t.arm->transform().localPosition()); }, {},
       {}},
      {"leaf moved", [](Tree& t) { t.finger->transform().set_localPosition({0, 3, 0}); }, {"Finger"},
       {"Root", "Arm", "Hand"}},
      {"leaf moved, its grandparent's count read, moved again",
       [](Tree& t) {
         t.finger->transform().set_localPosition({0, 3, 0});
         // Reading the count between two moves must not make the second one go unnoticed.
         const std::uint64_t seen = t.arm->transform().changesBelow();
         t.finger->transform().set_localPosition({0, 4, 0});
         EXPECT_NE(t.arm->transform().changesBelow(), seen);
       },
       {"Finger"}, {"Root", "Arm", "Hand"}},
      {"leaf destroyed", [](Tree& t) { Player::Current().Destroy(t.finger); }, {}, {"Root", "Arm", "Hand"}},
      {"children reordered",
       [](Tree& t) {
         t.other->transform().SetParent(&t.arm->transform(), false);
         // Read after the re-parenting, so the difference checked below comes from the reordering
         // alone; that moves no pose.
         const std::uint64_t seen = t.root->transform().changesBelow();
         t.other->transform().SetSiblingIndex(0);
         EXPECT_NE(t.root->transform().changesBelow(), seen);
       },
       {"Other"}, {"Root", "Arm"}},
      {"re-parented keeping the world pose",
       [](Tree& t) { t.hand->transform().SetParent(&t.other->transform(), true); },
       {"Hand", "Finger"}, {"Root", "Arm", "Other"}},
      {"re-parented keeping the local pose",
       [](Tree& t) { t.hand->transform().SetParent(&t.other->transform(), false); },
       {"Hand", "Finger"}, {"Root", "Arm", "Other"}},
      {"re-parented, then its child moved",
       [](Tree& t) {
         t.hand->transform().SetParent(&t.other->transform(), false);
         // Taken after the move to the new parent: a later change in Finger must reach Other
         // through the new chain.
         const std::uint64_t seen = t.other->transform().changesBelow();
         t.finger->transform().set_localPosition({0, 0, 2});
         EXPECT_NE(t.other->transform().changesBelow(), seen);
       },
       {"Hand", "Finger"}, {"Root", "Arm", "Hand", "Other"}},
      {"moved to the root", [](Tree& t) { t.hand->transform().SetParent(nullptr, false); }, {"Hand", "Finger"},
       {"Root", "Arm"}},
      {"parent moved twice, child read between",
       [](Tree& t) {
         t.arm->transform().set_localPosition({0, 1, 0});
         (void)t.finger->transform().position();
         // The read in between refreshed Finger's kept pose, so this second move has to make it
         // stale again.
         t.arm->transform().set_localPosition({0, 2, 0});
       },
       {"Arm", "Hand", "Finger"}, {"Root"}},
      {"parent moved while switched off",
       [](Tree& t) {
         t.arm->SetActive(false);
         // Moved while inactive; the poses below must still be right once it is switched back on.
         t.arm->transform().set_localPosition({4, 0, 0});
         t.arm->SetActive(true);
       },
       {"Arm", "Hand", "Finger"}, {"Root"}},
      {"child set in world space under a moved parent",
       [](Tree& t) {
         t.arm->transform().set_position({1, 1, 1});
         // A world position is turned into a local one through Arm's pose, which must already
         // include the move just above.
         t.hand->transform().set_position({2, 2, 2});
       },
       {"Arm", "Hand", "Finger"}, {"Root", "Arm"}},
      {"child made under a moved parent",
       [](Tree& t) {
         t.hand->transform().set_localPosition({0, 0, 7});
         // Nail did not exist before the edit, so its pose is checked against a fresh one but it
         // has no earlier version to compare.
         auto* nail = GameObject::Create("Nail");
         nail->transform().SetParent(&t.finger->transform(), false);
         nail->transform().set_localPosition({0, 0.1f, 0});
       },
       {"Hand", "Finger"}, {"Root", "Arm", "Hand", "Finger"}},
      {"parent destroyed, child rescued first",
       [](Tree& t) {
         // Moved out before the destroy, which takes Arm and the Hand still under it; Finger must
         // survive with a pose based on Other.
         t.finger->transform().SetParent(&t.other->transform(), false);
         Player::Current().Destroy(t.arm);
       },
       {"Finger"}, {"Root", "Other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("poses");
    p->Boot();
    PlayerScope s(*p);
    Tree t{GameObject::Create("Root"), GameObject::Create("Arm"), GameObject::Create("Hand"),
           GameObject::Create("Finger"), GameObject::Create("Other")};
    t.arm->transform().SetParent(&t.root->transform(), false);
    t.hand->transform().SetParent(&t.arm->transform(), false);
    t.finger->transform().SetParent(&t.hand->transform(), false);
    // Turn and scale are mixed on purpose for the arithmetic: Hand lands near (1 + 2 * 1, 0, 0) =
    // (3, 0, 0), and Finger, 0.5 along Hand's x, near (3, 0, -1).
    t.root->transform().set_localPosition({1, 0, 0});
    t.arm->transform().set_localRotation(Quaternion::Euler(0, 90, 0));
    t.arm->transform().set_localScale({2, 2, 2});
    t.hand->transform().set_localPosition({0, 0, 1});
    t.finger->transform().set_localPosition({0.5f, 0, 0});
    t.other->transform().set_localPosition({-3, 1, 0});
    t.other->transform().set_localRotation(Quaternion::Euler(10, 0, 45));
    std::vector<GameObject*> all{t.root, t.arm, t.hand, t.finger, t.other};
    // Keyed by name, since a destroyed object can no longer be asked; this relies on the names in
    // the tree being distinct.
    std::map<std::string, std::uint64_t> before, beforeBelow;
    for (GameObject* g : all) {
      (void)g->transform().localToWorldMatrix();  // every pose kept before the edit
      (void)g->transform().worldToLocalMatrix();
      before[g->name()] = g->transform().poseVersion();
      beforeBelow[g->name()] = g->transform().changesBelow();
    }
    c.edit(t);
    p->Step();  // a destroy takes effect at the end of the frame
    // Walks the objects that exist after the edit, so destroyed ones drop out and new ones are
    // included.
    for (GameObject* g : p->AllObjects(true)) {
      SCOPED_TRACE(g->name());
      const Transform& x = g->transform();
      const Matrix4x4 fresh = FreshWorld(x);
      const Matrix4x4 kept = x.localToWorldMatrix();
      const Matrix4x4 inverse = x.worldToLocalMatrix();
      const Matrix4x4 freshInverse = fresh.inverse();
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          // Compared exactly, without a tolerance: a kept matrix must equal the fresh result, not
          // merely come close to it.
          EXPECT_EQ(kept.m[i][j], fresh.m[i][j]);
          EXPECT_EQ(inverse.m[i][j], freshInverse.m[i][j]);
        }
      EXPECT_EQ(x.rotation(), FreshRotation(x));
      EXPECT_EQ(x.lossyScale(), FreshScale(x));
      // A root's world position is its local one; otherwise the parent's world matrix carries the
      // local position into the world.
      EXPECT_EQ(x.position(), x.parent() ? FreshWorld(*x.parent()).MultiplyPoint(x.localPosition()) : x.localPosition());
      auto it = before.find(g->name());
      // An object made by the edit ends its checks here.
      if (it == before.end()) continue;
      const bool moved = std::find_if(c.moved.begin(), c.moved.end(), [&](const char* n) { return g->name() == n; }) !=
                         c.moved.end();
      // Tests both directions: a listed pose must have a new version, and an unlisted one must
      // have kept its old version.
      EXPECT_EQ(x.poseVersion() != it->second, moved);
      const bool changed = std::find_if(c.changedBelow.begin(), c.changedBelow.end(),
                                        [&](const char* n) { return g->name() == n; }) != c.changedBelow.end();
      // The same two-way check for the count of changes below, so a needless change fails as well
      // as a missed one.
      EXPECT_EQ(x.changesBelow() != beforeBelow[g->name()], changed);
    }
  }
}
