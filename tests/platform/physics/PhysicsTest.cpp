/*
 * Checks what rays hit in the physics world, mostly by casting from the origin along +z and
 * comparing the distance of the nearest hit. Scenes are laid out on that axis, so an expected
 * distance is the collider's centre minus half its depth. The later tests let a scene settle with
 * steps and rays, make one edit, then cast again both before and after the next step. This catches
 * poses, shapes or ray results kept for too long. Queries act on the world of the player whose
 * PlayerScope is current.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/graphics/Primitive.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Primitives.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// Keeps one booted player and its scope open for the whole test, so the helpers and the static
// Physics calls act on that player's world without being handed it.
class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_ = testing_support::TestOptions("physics");
    dir_ = options_.dataDir;
    player_ = testing_support::MakePlayer(options_);
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
  }
  void TearDown() override {
    // The scope refers to the player and so is closed first; the data folder is removed last, when
    // the player that uses it is gone. dir_ keeps the path for this.
    scope_.reset();
    player_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Returns the new collider so that a case can go on to change its shape. The position is set
  // before the component is added.
  template <class T>
  T* Place(const std::string& name, Vector3 position) {
    auto* go = GameObject::Create(name);
    go->transform().set_position(position);
    return go->AddComponent<T>();
  }
  // Distance of the nearest hit straight ahead from the origin, or -1.
  static float Ahead(Vector3 origin = {}, float max = 100, int mask = Physics::DefaultRaycastLayers) {
    RaycastHit hit;
    return Physics::Raycast(origin, Vector3::forward(), hit, max, mask) ? hit.distance : -1.0f;
  }

  PlayerOptions options_;
  std::filesystem::path dir_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
};

TEST_F(PhysicsTest, EachShapeIsHitAtItsSurface) {
  struct Case {
    const char* what;
    std::function<void()> place;
    float distance;
  };
  // Each distance is where the near surface starts. The scaled box doubles its half depth of 0.5,
  // giving 5 - 1 = 4; the sphere gives 3 - 1 = 2; the capsule seen from the side gives 4 - 0.5 =
  // 3.5.
  std::vector<Case> cases = {
      {"unit box at 5", [&] { Place<BoxCollider>("b", {0, 0, 5}); }, 4.5f},
      {"box with centre and size", [&] {
         auto* b = Place<BoxCollider>("b", {0, 0, 5});
         // The centre is an offset from the object: 5 + 1 = 6, less half of the depth 4, puts the
         // near face at 4.
         b->center = {0, 0, 1};
         b->size = {1, 1, 4};
       }, 4.0f},
      {"scaled box", [&] { Place<BoxCollider>("b", {0, 0, 5})->transform().set_localScale({2, 2, 2}); }, 4.0f},
      {"sphere", [&] { Place<SphereCollider>("s", {0, 0, 3})->radius = 1; }, 2.0f},
      {"capsule along y seen from the side", [&] { Place<CapsuleCollider>("c", {0, 0, 4}); }, 3.5f},
      {"capsule along z: its cap", [&] {
         auto* c = Place<CapsuleCollider>("c", {0, 0, 4});
         // Direction 2 lays the capsule along z, so the ray meets the end of its length and not
         // its side: 4 - 1 = 3, with half the default height being 1.
         c->direction = 2;
       }, 3.0f},
      {"rotated box", [&] {
         auto* b = Place<BoxCollider>("b", {0, 0, 5});
         b->size = {1, 1, 3};
         // The quarter turn swings the long z side onto x, so the ray crosses a depth of 1: 5 -
         // 0.5 = 4.5. If the turn were ignored, the answer would be 3.5.
         b->transform().set_eulerAngles({0, 90, 0});
       }, 4.5f},
      {"quad mesh bounds (flat)", [&] {
         auto* quad = CreatePrimitive(PrimitiveType::Quad);
         quad->transform().set_position({0, 0, 2});
       }, 2.0f},
  };
  for (const auto& c : cases) {
    // Clears the previous case's objects, and the step completes the destroys, so that a leftover
    // collider cannot be the nearest hit.
    for (auto* root : player_->RootObjects()) Object::Destroy(root);
    player_->Step();
    c.place();
    EXPECT_NEAR(Ahead(), c.distance, 2e-4) << c.what;
  }
}

TEST_F(PhysicsTest, MasksSwitchesAndTriggersDecideWhatIsHit) {
  // The near box starts at 1.5 and the far one at 5.5. Which number comes back tells whether the
  // near box was skipped, and the far box proves that the ray went on.
  auto* near = Place<BoxCollider>("Near", {0, 0, 2});
  auto* far = Place<BoxCollider>("Far", {0, 0, 6});
  EXPECT_NEAR(Ahead(), 1.5f, 1e-3);

  near->gameObject().layer = LayerMask::kIgnoreRaycast;
  EXPECT_NEAR(Ahead(), 5.5f, 1e-3) << "the default mask skips Ignore Raycast";
  EXPECT_NEAR(Ahead({}, 100, Physics::AllLayers), 1.5f, 1e-3);
  near->gameObject().layer = LayerMask::kUI;
  EXPECT_NEAR(Ahead({}, 100, LayerMask::GetMask("Default")), 5.5f, 1e-3);
  near->gameObject().layer = 0;

  near->set_enabled(false);
  EXPECT_NEAR(Ahead(), 5.5f, 1e-3) << "a switched-off collider is skipped";
  near->set_enabled(true);
  near->gameObject().SetActive(false);
  EXPECT_NEAR(Ahead(), 5.5f, 1e-3) << "so is one on an inactive object";
  near->gameObject().SetActive(true);
  EXPECT_NEAR(Ahead(), 1.5f, 1e-3);

  near->isTrigger = true;
  EXPECT_NEAR(Ahead(), 1.5f, 1e-3) << "triggers are hit unless the query or the setting says otherwise";
  RaycastHit hit;
  // A mask of -1 has all bits set, so no layer is left out and the trigger option alone decides.
  ASSERT_TRUE(Physics::Raycast({}, Vector3::forward(), hit, 100, -1, QueryTriggerInteraction::Ignore));
  EXPECT_EQ(hit.collider.get(), far);
  Physics::set_queriesHitTriggers(false);
  EXPECT_NEAR(Ahead(), 5.5f, 1e-3);
  // Near is still a trigger. With triggers hit again, the next check turns on the distance alone:
  // its face at 1.5 lies just beyond the 1.4 allowed.
  Physics::set_queriesHitTriggers(true);

  EXPECT_EQ(Ahead({}, 1.4f), -1.0f) << "nothing within the maximum distance";
  Object::Destroy(&far->gameObject());
  // With near inactive, far is the only box that could still be hit. No step runs after its
  // Destroy, so the check sees the destroy while it is pending.
  near->gameObject().SetActive(false);
  EXPECT_EQ(Ahead(), -1.0f) << "a pending destroy hides the collider at once";
}

TEST_F(PhysicsTest, RaycastAllListsHitsNearestFirstAndSeesMovesAtOnce) {
  // Made in the order 9, 3, 6, so a list in order of creation would fail the checks below.
  auto* a = Place<BoxCollider>("A", {0, 0, 9});
  auto* b = Place<SphereCollider>("B", {0, 0, 3});
  auto* c = Place<BoxCollider>("C", {0, 0, 6});
  auto hits = Physics::RaycastAll({}, Vector3::forward(), 50);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].collider.get(), b);
  EXPECT_EQ(hits[1].collider.get(), c);
  EXPECT_EQ(hits[2].collider.get(), a);
  EXPECT_NEAR(hits[0].point.z, 2.5f, 1e-3);
  EXPECT_NEAR(hits[0].normal.z, -1.0f, 1e-3);

  b->transform().set_position({0, 5, 3});  // moved out of the way within the frame
  hits = Physics::RaycastAll({}, Vector3::forward(), 50);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].collider.get(), c);

  // The origin is the centre of C, and B has been moved aside, so A at 9 is the one hit left.
  EXPECT_TRUE(Physics::RaycastAll({0, 0, 6}, Vector3::forward(), 50).size() == 1)
      << "a ray that starts inside a collider does not hit it";
}

TEST_F(PhysicsTest, ColliderBoundsAreWorldBoxes) {
  auto* box = Place<BoxCollider>("B", {1, 2, 3});
  box->size = {2, 4, 6};
  // A quarter turn about y swaps the x and z extents: (2, 4, 6) becomes a world box of (6, 4, 2).
  // Bounds that ignored the turn would keep 2 on x.
  box->transform().set_eulerAngles({0, 90, 0});
  Bounds b = box->bounds();
  EXPECT_NEAR(b.center.x, 1, 1e-4);
  EXPECT_NEAR(b.size().x, 6, 1e-4);
  EXPECT_NEAR(b.size().y, 4, 1e-4);
  EXPECT_NEAR(b.size().z, 2, 1e-4);
  auto* sphere = Place<SphereCollider>("S", {0, 0, 0});
  sphere->transform().set_localScale({1, 3, 1});
  // The default sphere is 1 across, and the y scale of 3 makes it 3.
  EXPECT_NEAR(sphere->bounds().size().y, 3, 1e-4);
}

TEST_F(PhysicsTest, EachPlayerHasItsOwnWorld) {
  Place<BoxCollider>("Mine", {0, 0, 2});
  auto other = testing_support::MakePlayer(testing_support::TestOptions("physics-other"));
  other->Boot();
  {
    PlayerScope scope(*other);
    // The box at 2 belongs to the fixture's player, so the same ray finds nothing here. When the
    // inner scope closes, queries go back to the first player.
    EXPECT_EQ(Ahead(), -1.0f);
  }
  EXPECT_NEAR(Ahead(), 1.5f, 1e-3);
  player_->RunFrames(10);  // fixed steps run the world; nothing moves on its own
  EXPECT_NEAR(Ahead(), 1.5f, 1e-3);
  EXPECT_EQ(PhysicsWorld::Of(*player_).size(), 1u);
  // Copied while the player still exists, because the folder can be removed only after the player
  // is gone.
  std::filesystem::path otherDir = other->dataDir();
  other.reset();
  std::filesystem::remove_all(otherDir);
}

}  // namespace

// The world keeps each collider's pose until its transform or an ancestor moves: a ray right
// after any change, within the frame, and again after the next step, meets the collider where
// it now is.
TEST(PhysicsPoses, RaysSeeEveryChangeAboveAColliderAtOnce) {
  struct Scene {
    GameObject *holder, *far;
    BoxCollider* box;
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    float ahead;  // distance of the nearest hit straight ahead afterwards, -1 for none
  };
  // Before each edit the box is a child at the holder's position, z = 5, with its face at 4.5. The
  // edits mostly touch something above the collider, not the collider's own transform. Scaling the
  // holder by 4 along z makes the half depth 2, so the ray stops at 3. Re-parenting without
  // keeping the world pose puts the box at Far's position, 20, and its face at 19.5.
  const std::vector<Case> cases = {
      {"parent moved", [](Scene& s) { s.holder->transform().set_position({0, 0, 8}); }, 7.5f},
      {"parent moved out of the way", [](Scene& s) { s.holder->transform().set_position({3, 0, 5}); }, -1},
      {"parent scaled", [](Scene& s) { s.holder->transform().set_localScale({1, 1, 4}); }, 3},
      {"parent moved twice, a ray between",
       [](Scene& s) {
         s.holder->transform().set_position({0, 0, 9});
         RaycastHit hit;
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         s.holder->transform().set_position({0, 0, 7});
       },
       6.5f},
      {"re-parented under a far object", [](Scene& s) { s.box->transform().SetParent(&s.far->transform(), false); }, 19.5f},
      {"parent switched off", [](Scene& s) { s.holder->SetActive(false); }, -1},
      {"parent destroyed", [](Scene& s) { Player::Current().Destroy(s.holder); }, -1},
      {"collider made under a moved parent",
       [](Scene& s) {
         // Takes the original box well behind the new one. Near ends up at 12 - 10 = 2 through its
         // parent, which moved before the collider was added, so the first pose read must already
         // include that move.
         s.holder->transform().set_position({0, 0, 30});
         auto* near = GameObject::Create("Near");
         near->transform().SetParent(&s.far->transform(), false);
         near->transform().set_localPosition({0, 0, -10});
         s.far->transform().set_position({0, 0, 12});
         near->AddComponent<BoxCollider>();
       },
       1.5f},
      {"moved while another world looked",
       [](Scene& s) {
         // The other world's sync must not take this world's note of the move.
         auto other = testing_support::MakePlayer("physics-poses-other");
         other->Boot();
         {
           PlayerScope scope(*other);
           GameObject::Create("Theirs")->AddComponent<BoxCollider>()->transform().set_position({0, 0, 3});
           RaycastHit hit;
           EXPECT_TRUE(Physics::Raycast({}, Vector3::forward(), hit, 100));
           GameObject::Find("Theirs")->transform().set_position({0, 0, 4});
         }
         // The move here is made between two rays in the other world. Each world must end with its
         // own answer: 4 - 0.5 = 3.5 there and 8 - 0.5 = 7.5 here.
         s.holder->transform().set_position({0, 0, 8});
         {
           PlayerScope scope(*other);
           RaycastHit hit;
           ASSERT_TRUE(Physics::Raycast({}, Vector3::forward(), hit, 100));
           EXPECT_NEAR(hit.distance, 3.5f, 1e-4) << "the other world";
         }
         std::filesystem::path dir = other->dataDir();
         other.reset();
         std::filesystem::remove_all(dir);
       },
       7.5f},
      {"a second collider on the box switched off, then the parent moved",
       [](Scene& s) {
         auto* second = s.box->gameObject().AddComponent<SphereCollider>();
         // Small enough to lie inside the box, so it is never the nearest hit. It is there to
         // check that switching off one collider on an object does not stop the other from
         // following the parent.
         second->radius = 0.1f;
         RaycastHit hit;
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         second->set_enabled(false);
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         s.holder->transform().set_position({0, 0, 8});
       },
       7.5f},
      {"grandparent moved after the parent alone was read",
       [](Scene& s) {
         auto* top = GameObject::Create("Top");
         s.holder->transform().SetParent(&top->transform());
         RaycastHit hit;
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         top->transform().set_position({0, 0, 1});
         (void)s.holder->transform().position();  // the parent is current again, the box is not
         // Top's second move must still reach the box although the holder was brought up to date
         // in between: 2 + 5 - 0.5 = 6.5. Stopping at the first move would give 5.5.
         top->transform().set_position({0, 0, 2});
       },
       6.5f},
      {"shape centre moved", [](Scene& s) { s.box->center = {0, 0, 1}; }, 5.5f},
      {"box resized in place", [](Scene& s) { s.box->size = {1, 1, 3}; }, 3.5f},
      {"body added, removed, then the parent moved",
       [](Scene& s) {
         auto* rb = s.box->gameObject().AddComponent<Rigidbody>();
         // Kinematic, so gravity does not pull the box off the ray while the body exists. Once the
         // body is destroyed, the box has to follow its parent again.
         rb->isKinematic = true;
         RaycastHit hit;
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         Player::Current().Destroy(rb);
         s.holder->transform().set_position({0, 0, 6});
       },
       5.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("physics-poses");
    p->Boot();
    PlayerScope scope(*p);
    Scene s{GameObject::Create("Holder"), GameObject::Create("Far"), nullptr};
    s.holder->transform().set_position({0, 0, 5});
    s.far->transform().set_position({0, 0, 20});
    auto* boxObject = GameObject::Create("Box");
    boxObject->transform().SetParent(&s.holder->transform(), false);
    s.box = boxObject->AddComponent<BoxCollider>();
    auto ahead = [] {
      RaycastHit hit;
      return Physics::Raycast({}, Vector3::forward(), hit, 100) ? hit.distance : -1.0f;
    };
    // The step and the ray let the world take in the starting poses, so the edit is tested against
    // poses already kept and not against a first look.
    p->Step();
    ASSERT_NEAR(ahead(), 4.5f, 1e-4);
    c.edit(s);
    EXPECT_NEAR(ahead(), c.ahead, 1e-4) << "within the frame";
    p->Step();
    EXPECT_NEAR(ahead(), c.ahead, 1e-4) << "after the next step";
  }
}

// Between changes the world looks only at colliders that moved: a setting written after rays and
// steps have seen the scene settle is still seen by the very next ray, and after the next step.
TEST(PhysicsSettings, RaysSeeEverySettingWrittenAfterTheWorldSettled) {
  struct Case {
    const char* name;
    std::function<Collider*()> place;  // something 5 ahead, its near face at the distance given
    std::function<void(Collider&)> edit;
    float ahead;  // the nearest hit straight ahead afterwards (triggers ignored), -1 for none
  };
  // Returns the pointer with its own type, so that a caller can go on to set fields that only that
  // kind of collider has.
  auto placed = [](auto* collider) {
    collider->transform().set_position({0, 0, 5});
    return collider;
  };
  auto box = [placed] { return placed(GameObject::Create("Box")->AddComponent<BoxCollider>()); };
  auto sphere = [placed] { return placed(GameObject::Create("Sphere")->AddComponent<SphereCollider>()); };
  auto mesh = [placed] {
    auto* collider = placed(GameObject::Create("Mesh")->AddComponent<MeshCollider>());
    collider->sharedMesh = std::make_shared<Mesh>(CreatePrimitiveMesh(PrimitiveType::Cube));
    return collider;
  };
  // An edit casts the collider to the type that its place function made, so the two must be kept
  // in step. Some edits replace a value and others change it in place, since a change has to be
  // noticed either way: radius 0.5 times 4 is 2, giving 5 - 2 = 3.
  const std::vector<Case> cases = {
      {"box centre", box, [](Collider& c) { static_cast<BoxCollider&>(c).center = {0, 0, 1}; }, 5.5f},
      {"box size", box, [](Collider& c) { static_cast<BoxCollider&>(c).size = {1, 1, 3}; }, 3.5f},
      {"sphere radius", sphere, [](Collider& c) { static_cast<SphereCollider&>(c).radius = 2; }, 3},
      {"sphere radius grown in place", sphere, [](Collider& c) { static_cast<SphereCollider&>(c).radius *= 4; }, 3},
      {"capsule turned across the ray",
       [placed] {
         auto* capsule = placed(GameObject::Create("Capsule")->AddComponent<CapsuleCollider>());
         // Upright, the capsule shows the ray its side, and the height makes no difference. Turned
         // along z, half the height counts: 5 - 2 = 3.
         capsule->height = 4;
         return capsule;
       },
       [](Collider& c) { static_cast<CapsuleCollider&>(c).direction = 2; }, 3},
      {"made a trigger", box, [](Collider& c) { c.isTrigger = true; }, -1},
      {"switched off", box, [](Collider& c) { c.set_enabled(false); }, -1},
      {"moved to an ignored layer", box, [](Collider& c) { c.gameObject().layer = 2; }, -1},
      {"a body added and made kinematic",
       box,
       [](Collider& c) {
         auto* rb = c.gameObject().AddComponent<Rigidbody>();
         rb->useGravity = false;
         rb->isKinematic = true;
         // The centre moves as well, so the setting must still be noticed on a collider that now
         // has a body: 5 - 2 - 0.5 = 2.5.
         static_cast<BoxCollider&>(c).center = {0, 0, -2};
       },
       2.5f},
      {"mesh replaced", mesh,
       [](Collider& c) {
         auto bigger = std::make_shared<Mesh>(CreatePrimitiveMesh(PrimitiveType::Cube));
         // Only the bounds are enlarged, and the mesh collider is met at its bounds: 5 - 1.5 =
         // 3.5. The in-place case makes the same change through the pointer the collider already
         // holds, so comparing pointers would not reveal it.
         bigger->set_bounds(Bounds::FromMinMax({-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}));
         static_cast<MeshCollider&>(c).sharedMesh = bigger;
       },
       3.5f},
      {"mesh's box changed in place", mesh,
       [](Collider& c) {
         static_cast<MeshCollider&>(c).sharedMesh.get()->set_bounds(
             Bounds::FromMinMax({-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}));
       },
       3.5f},
      {"another collider made in front", box,
       [](Collider&) {
         auto* near = GameObject::Create("Near")->AddComponent<SphereCollider>();
         near->transform().set_position({0, 0, 2});
       },
       1.5f},
  };
  // Takes layer 2 out explicitly, so the ignored layer case does not depend on what the default
  // mask holds.
  const int mask = Physics::DefaultRaycastLayers & ~(1 << 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("physics-settings");
    p->Boot();
    PlayerScope scope(*p);
    Collider* collider = c.place();
    auto ahead = [mask] {
      RaycastHit hit;
      return Physics::Raycast({}, Vector3::forward(), hit, 100, mask, QueryTriggerInteraction::Ignore) ? hit.distance
                                                                                                        : -1.0f;
    };
    p->Step();
    const float before = ahead();
    // Something must be hit before the edit; otherwise a later -1 would prove nothing.
    ASSERT_GT(before, 0);
    p->Step();
    // Compared exactly: with nothing changed, another step and ray must give the very same number,
    // not just a close one.
    ASSERT_EQ(ahead(), before) << "settled";
    c.edit(*collider);
    EXPECT_NEAR(ahead(), c.ahead, 1e-4) << "within the frame";
    p->Step();
    EXPECT_NEAR(ahead(), c.ahead, 1e-4) << "after the next step";
  }
}

// A ray cast again unchanged reuses the shapes it met while nothing it crosses moved: whatever
// changed since, the same ray sees it, at once and after the next step, while moves elsewhere
// (another user's hands) leave it be.
TEST(PhysicsRays, TheSameRayCastAgainSeesWhatChangedSince) {
  struct Case {
    const char* name;
    std::function<void(GameObject& holder, BoxCollider& box)> edit;
    float ahead;  // the nearest hit straight ahead afterwards, -1 for none
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](GameObject&, BoxCollider&) {}, 4.5f},
      {"target moved by its parent", [](GameObject& h, BoxCollider&) { h.transform().set_position({0, 0, 8}); }, 7.5f},
      {"target moved out of the way", [](GameObject&, BoxCollider& b) { b.transform().set_localPosition({3, 0, 0}); }, -1},
      {"target put on the ignored layer", [](GameObject&, BoxCollider& b) { b.gameObject().layer = LayerMask::kIgnoreRaycast; }, -1},
      {"target switched off", [](GameObject& h, BoxCollider&) { h.SetActive(false); }, -1},
      {"target collider disabled", [](GameObject&, BoxCollider& b) { b.set_enabled(false); }, -1},
      {"target destroyed", [](GameObject& h, BoxCollider&) { Player::Current().Destroy(&h); }, -1},
      {"target made a trigger, rays ignoring triggers",
       [](GameObject&, BoxCollider& b) {
         b.isTrigger = true;
         Physics::set_queriesHitTriggers(false);
       },
       -1},
      {"a nearer collider made", [](GameObject&, BoxCollider&) { GameObject::Create("Near")->AddComponent<SphereCollider>()->transform().set_position({0, 0, 2}); }, 1.5f},
      {"target a body that drifts away",
       [](GameObject&, BoxCollider& b) {
         auto* rb = b.gameObject().AddComponent<Rigidbody>();
         rb->useGravity = false;
         // The box is 0.5 wide on each side of the ray, so at 20 units a second it is clear after
         // 0.025 seconds. Here the simulation moves the collider, with no transform written by the
         // test.
         rb->set_linearVelocity({20, 0, 0});
         RaycastHit hit;
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         Player::Current().RunFrames(30);
       },
       -1},
      {"target turned half round in place, its box as it was",
       [](GameObject& h, BoxCollider&) {
         RaycastHit hit;
         h.transform().set_position({0, 0, 6});  // moved once, so its box is a moved one's
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         h.transform().set_position({0, 0, 5});
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         // Half a turn about x swaps the two z faces but leaves the world box of a cube as it was,
         // so comparing boxes would show no change. The distance stays 4.5 while a different face
         // is met; a normal kept in the box's own axes would now point along the ray.
         h.transform().set_rotation({1, 0, 0, 0});
       },
       4.5f},
      {"a collider beside the ray moved into it",
       [](GameObject&, BoxCollider&) {
         auto* passer = GameObject::Create("Passer")->AddComponent<SphereCollider>();
         passer->transform().set_position({3, 0, 2});
         Player::Current().Step();
         RaycastHit hit;
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         // Still clear of the ray, since the sphere spans 1.5 to 2.5 on x. The kept ray has to
         // survive this move and yet notice the next one, which brings the sphere to 2 - 0.5 = 1.5
         // ahead.
         passer->transform().set_position({2, 0, 2});  // moves beside the ray first
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         passer->transform().set_position({0, 0, 2});
       },
       1.5f},
      {"a body falling from far above comes to rest across the ray",
       [](GameObject&, BoxCollider&) {
         auto* floor = GameObject::Create("Floor")->AddComponent<BoxCollider>();
         // The floor's top is at -0.5, below the ray. A ball of radius 0.5 comes to rest on it
         // with its centre at height 0, right on the ray, and its near side at 2 - 0.5 = 1.5.
         floor->transform().set_position({0, -1, 2});
         auto* ball = GameObject::Create("Ball");
         ball->transform().set_position({0, 20, 2});
         ball->AddComponent<SphereCollider>();
         ball->AddComponent<Rigidbody>();
         Player::Current().Step();
         RaycastHit hit;
         (void)Physics::Raycast({}, Vector3::forward(), hit, 100);
         Player::Current().RunFrames(400);
       },
       1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("physics-rays");
    p->Boot();
    PlayerScope scope(*p);
    auto* holder = GameObject::Create("Holder");
    holder->transform().set_position({0, 0, 5});
    auto* boxObject = GameObject::Create("Box");
    boxObject->transform().SetParent(&holder->transform(), false);
    auto* box = boxObject->AddComponent<BoxCollider>();
    auto ahead = [] {
      RaycastHit hit;
      if (!Physics::Raycast({}, Vector3::forward(), hit, 100)) return -1.0f;
      // Checked on each hit, before and after the edit, because a reused shape could give the
      // right distance with an outdated normal.
      EXPECT_NEAR(hit.normal.z, -1, 1e-4) << "the face met looks back along the ray";
      return hit.distance;
    };
    p->Step();
    ASSERT_NEAR(ahead(), 4.5f, 1e-4);
    p->Step();
    ASSERT_NEAR(ahead(), 4.5f, 1e-4);  // the ray's shapes are kept now
    c.edit(*holder, *box);
    EXPECT_NEAR(ahead(), c.ahead, 1e-4) << "within the frame";
    p->Step();
    EXPECT_NEAR(ahead(), c.ahead, 1e-4) << "after the next step";
    std::filesystem::path dir = p->dataDir();
    p.reset();
    std::filesystem::remove_all(dir);
  }
}
