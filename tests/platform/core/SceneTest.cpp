/*
 * Checks what scene loads and object destruction do at once, what they put off to the end of the
 * frame, and which objects survive. Each scene built by TwoScenes holds one object with a
 * recorder, and the recorders write their callbacks to a shared trace. A test sets up its objects,
 * steps a frame and clears the trace, then acts, steps again and compares the trace as one string.
 * Ref handles show afterwards whether an object is still alive.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Recorder.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

struct Looper : Behaviour {
  int ticks = 0;
  Routine Loop() {
    for (;;) {
      ++ticks;
      co_await NextFrame{};
    }
  }
};

// Boots a player in scene A, with B and C ready to load. The scene builders hold a reference to
// the trace and run whenever their scene loads, so the trace must outlive the returned player;
// callers declare it first.
std::unique_ptr<Player> TwoScenes(Trace& trace) {
  auto o = testing_support::TestOptions("scene");
  o.scenes.emplace_back("A", [&] { AddRecorder(GameObject::Create("InA"), trace, "a"); });
  o.scenes.emplace_back("B", [&] { AddRecorder(GameObject::Create("InB"), trace, "b"); });
  o.scenes.emplace_back("C", [&] { AddRecorder(GameObject::Create("InC"), trace, "c"); });
  o.firstScene = "A";
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  return p;
}

}  // namespace

TEST(Scenes, FirstRequestOfAFrameWinsAndLoadsAtTheFrameBoundary) {
  Trace trace;
  auto p = TwoScenes(trace);
  PlayerScope s(*p);
  EXPECT_TRUE(SceneManager::IsSceneInBuild("B"));
  EXPECT_FALSE(SceneManager::IsSceneInBuild("Nope"));
  SceneManager::LoadScene("B");
  SceneManager::LoadScene("C");
  EXPECT_EQ(SceneManager::GetActiveScene().name, "A") << "nothing changes before the frame ends";
  EXPECT_TRUE(p->log().Contains("ignored"));
  p->Step();
  EXPECT_EQ(SceneManager::GetActiveScene().name, "B");
  EXPECT_EQ(GameObject::Find("InA"), nullptr);
  EXPECT_NE(GameObject::Find("InB"), nullptr);
  EXPECT_EQ(GameObject::Find("InC"), nullptr);
  SceneManager::LoadScene("Nope");
  EXPECT_TRUE(p->log().Contains(LogLevel::Error, "'Nope'"));
}

TEST(Scenes, KeptObjectsSurviveAndEverythingElseIsTornDown) {
  Trace trace;
  auto p = TwoScenes(trace);
  PlayerScope s(*p);
  auto* kept = GameObject::Create("Kept");
  Object::DontDestroyOnLoad(kept);
  auto* keptLooper = kept->AddComponent<Looper>();
  auto* child = GameObject::Create("Child");
  // Child is not marked itself; it survives the load because its parent is kept.
  child->transform().SetParent(&kept->transform());
  auto* moved = GameObject::Create("MovedUnderScene");
  // The order matters: the object is first marked as kept and then parented under a scene object,
  // which takes it back into that scene.
  Object::DontDestroyOnLoad(moved);
  moved->transform().SetParent(&GameObject::Find("InA")->transform());  // now belongs to scene A
  auto* looper = GameObject::Find("InA")->AddComponent<Looper>();
  auto loop = looper->StartRoutine(looper->Loop());
  Ref<GameObject> movedRef(moved);
  Ref<Looper> keptRef(keptLooper);
  p->Step();
  trace.Clear();
  SceneManager::LoadScene("B");
  p->Step();
  // The old scene's callbacks all come before the first one of the new scene, so the two never
  // overlap.
  EXPECT_EQ(trace.Joined(), "a.OnDisable a.OnDestroy b.Awake b.OnEnable");
  EXPECT_FALSE(loop.running());
  EXPECT_FALSE(movedRef) << "a child re-parented under a scene object dies with the scene";
  ASSERT_TRUE(keptRef);
  EXPECT_NE(GameObject::Find("Child"), nullptr);
  EXPECT_EQ(GameObject::Find("InB")->scene().name, "B");
  EXPECT_EQ(GameObject::Create("Fresh")->scene().name, "B") << "objects made by code go into the active scene";
  EXPECT_EQ(kept->scene().name, "DontDestroyOnLoad");
}

TEST(Scenes, DestroyHidesAtOnceAndTearsDownAtTheEndOfTheFrame) {
  Trace trace;
  auto p = TwoScenes(trace);
  PlayerScope s(*p);
  auto* parent = GameObject::Create("Parent");
  auto* kid = GameObject::Create("Kid");
  auto* rescued = GameObject::Create("Rescued");
  kid->transform().SetParent(&parent->transform());
  rescued->transform().SetParent(&parent->transform());
  AddRecorder(kid, trace, "kid");
  // Handles are taken before the destruction, since the raw pointers may not be used to ask
  // whether an object still exists.
  Ref<GameObject> parentRef(parent), kidRef(kid), rescuedRef(rescued);
  p->Step();
  trace.Clear();

  Object::Destroy(parent);
  Object::Destroy(parent);  // twice is harmless
  EXPECT_FALSE(parentRef) << "its own handles read as empty at once";
  EXPECT_TRUE(kidRef) << "children go at the end of the frame";
  EXPECT_EQ(GameObject::Find("Parent"), nullptr);
  EXPECT_EQ(GameObject::Find("Kid"), nullptr) << "finds skip everything under it at once";
  // Scene A's own recorder on InA remains, so the search must still succeed while passing over the
  // one on Kid.
  ASSERT_NE(p->FindObjectOfType<Recorder>(), nullptr);
  EXPECT_EQ(p->FindObjectOfType<Recorder>()->name(), "InA") << "the kid's recorder is hidden with it";
  for (auto* r : p->FindObjectsOfType<Recorder>()) EXPECT_NE(r->name(), "Kid");
  // Children are settled at the teardown and not at the Destroy call, so one moved out in between
  // is spared.
  rescued->transform().SetParent(nullptr);  // moved out before the end of the frame
  auto* keptParent = GameObject::Create("KeptParent");
  auto* doomedChild = GameObject::Create("DoomedChild");
  doomedChild->transform().SetParent(&keptParent->transform());
  doomedChild->AddComponent<Looper>();
  // The reverse of the case above: here the child is destroyed and its parent lives on.
  Object::Destroy(doomedChild);
  EXPECT_EQ(GameObject::Find("DoomedChild"), nullptr) << "a destroyed child of a live parent is hidden at once";
  // The only Looper in this test sits on DoomedChild, so an empty result shows that the type
  // search skips it too.
  EXPECT_EQ(FindObjectOfType<Looper>(), nullptr);
  EXPECT_TRUE(trace.lines.empty());
  p->Step();
  // Disable and destroy callbacks both wait for the end of the frame. Kid is the only torn-down
  // object that has a recorder.
  EXPECT_EQ(trace.Joined(), "kid.OnDisable kid.OnDestroy");
  EXPECT_FALSE(kidRef);
  EXPECT_TRUE(rescuedRef);
}

TEST(Scenes, AComponentMayDestroyItsOwnObjectInItsCallback) {
  struct SelfDestruct : Behaviour {
    void Update() override { Object::Destroy(&gameObject()); }
    void OnDestroy() override { ++*count; }
    // Set right after AddComponent returns and before a frame is stepped, so it is no longer null
    // when OnDestroy uses it.
    int* count = nullptr;
  };
  int count = 0;
  auto p = testing_support::MakePlayer("self");
  p->Boot();
  PlayerScope s(*p);
  GameObject::Create("S")->AddComponent<SelfDestruct>()->count = &count;
  // Update destroys the object in the first frame. The two further frames would raise the count
  // above 1 if the teardown were repeated.
  p->RunFrames(3);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GameObject::Find("S"), nullptr);
}

// Tree edits made by destroy callbacks: a child moved out survives where it was put, a child
// put under the dying parent dies with it, and what cannot be made safe is refused.
TEST(Scenes, TreeEditsInsideDestroyCallbacksAreSafe) {
  // Lets each object carry its own tree edit, run from inside its OnDestroy. An empty function
  // means no edit.
  struct Editor : Behaviour {
    std::function<void(Editor&)> onDestroy;
    void OnDestroy() override {
      if (onDestroy) onDestroy(*this);
    }
  };
  Trace trace;
  auto p = TwoScenes(trace);
  PlayerScope s(*p);
  auto* parent = GameObject::Create("Parent");
  auto* rescued = GameObject::Create("Rescued");
  auto* doomed = GameObject::Create("Doomed");
  rescued->transform().SetParent(&parent->transform());
  doomed->transform().SetParent(&parent->transform());
  AddRecorder(rescued, trace, "rescued");
  AddRecorder(doomed, trace, "doomed");
  Ref<GameObject> late;
  // Runs when the whole subtree has been disabled but the children have not had their OnDestroy.
  // That is why Rescued can still leave, and why it is enabled again once it stands outside the
  // dying tree.
  parent->AddComponent<Editor>()->onDestroy = [&](Editor& self) {
    rescued->transform().SetParent(nullptr);
    auto* made = GameObject::Create("Late");
    // The recorder is added while Late is still a root object, so it wakes and is enabled before
    // it moves under the dying parent.
    AddRecorder(made, trace, "late");
    made->transform().SetParent(&self.transform());
    late = Ref(made);
    self.transform().SetParent(&rescued->transform());  // the dying root itself: refused
  };
  // By the time this runs, Doomed is already in its own OnDestroy, too late to leave: the move is
  // refused with an error and the object dies.
  doomed->AddComponent<Editor>()->onDestroy = [](Editor& self) { self.transform().SetParent(nullptr); };
  Ref<GameObject> rescuedRef(rescued), doomedRef(doomed);
  p->Step();
  trace.Clear();

  Object::Destroy(parent);
  p->Step();
  // The first two entries are the disabling of the subtree, the next three come from Parent's
  // callback, and the rest is the teardown of what is still under Parent. Late, added last, goes
  // last.
  EXPECT_EQ(trace.Joined(),
            "rescued.OnDisable doomed.OnDisable rescued.OnEnable late.Awake late.OnEnable doomed.OnDestroy "
            "late.OnDisable late.OnDestroy");
  EXPECT_TRUE(rescuedRef) << "moved out during the teardown: alive where the caller put it";
  EXPECT_EQ(GameObject::Find("Rescued"), rescued);
  EXPECT_EQ(rescued->transform().parent(), nullptr);
  EXPECT_FALSE(late) << "made under the dying parent: died with it";
  EXPECT_FALSE(doomedRef);
  EXPECT_TRUE(p->log().Contains(LogLevel::Error, "SetParent: 'Parent' is being destroyed"));
  EXPECT_TRUE(p->log().Contains(LogLevel::Error, "SetParent: 'Doomed' already had its destroy steps"));
  // Further frames show that Rescued is not picked up by a later teardown.
  p->RunFrames(2);
  EXPECT_TRUE(rescuedRef);
}
