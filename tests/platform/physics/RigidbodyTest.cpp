/*
 * Steps a player with real bodies and colliders and checks where the bodies end up and which
 * contact signals fire. The fixture's tests share a floor whose top is at y = 0, so a ball of
 * radius 0.1 comes to rest with its centre at 0.1. The table-driven tests make a new player for
 * every case, let the body settle or hang still, apply one edit, step on, and then compare
 * position or events. Objects are created after a PlayerScope is made for the player.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// The scope is built on a reference to the player, so it is declared after the player and released
// before it.
class RigidbodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = testing_support::MakePlayer("bodies");
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
    auto* floor = GameObject::Create("Floor")->AddComponent<BoxCollider>();
    floor->size = {10, 1, 10};
    // The box is 1 high, so a centre at -0.5 puts its top at y = 0; the resting heights below
    // count on that.
    floor->transform().set_position({0, -0.5f, 0});
  }
  void TearDown() override {
    scope_.reset();
    player_.reset();
  }
  Rigidbody* Ball(Vector3 at) {
    auto* go = GameObject::Create("Ball");
    go->transform().set_position(at);
    go->AddComponent<SphereCollider>()->radius = 0.1f;
    return go->AddComponent<Rigidbody>();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) player_->Step();
  }
  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
};

TEST_F(RigidbodyTest, ABodyFallsOntoTheFloorAndRestsThereUnlessFrozenOrKinematic) {
  Rigidbody* falling = Ball({0, 1, 0});
  Rigidbody* frozen = Ball({1, 1, 0});
  frozen->constraints = RigidbodyConstraints::FreezeAll;
  Rigidbody* kinematic = Ball({2, 1, 0});
  kinematic->isKinematic = true;
  int contacts = 0;
  falling->collisionEntered.Connect([&](Collider& other) { contacts += other.gameObject().name() == "Floor"; });
  Frames(150);
  EXPECT_NEAR(falling->transform().position().y, 0.1f, 0.01f);
  EXPECT_LT(falling->linearVelocity().magnitude(), 0.05f);
  // Still 1 after many frames of lying there: the signal tells of the start of a contact, not of
  // its duration.
  EXPECT_EQ(contacts, 1);
  EXPECT_FLOAT_EQ(frozen->transform().position().y, 1);
  EXPECT_FLOAT_EQ(kinematic->transform().position().y, 1);
  // Freed, it falls; a velocity given to it carries it.
  frozen->constraints = RigidbodyConstraints::None;
  // At 2 per second the body needs a little over 0.25 s to pass z = 0.5, which the 30 frames must
  // cover.
  frozen->set_linearVelocity({0, 0, 2});
  Frames(30);
  EXPECT_LT(frozen->transform().position().y, 0.8f);
  EXPECT_GT(frozen->transform().position().z, 0.5f);
  // Compared with greater-than below, since a frame may hold more than one physics step.
  const auto steps = PhysicsWorld::Of(*player_).stepCount();
  Frames(1);
  EXPECT_GT(PhysicsWorld::Of(*player_).stepCount(), steps);
}

TEST_F(RigidbodyTest, ATriggerReportsABodyEnteringAndLeavingOnBothSides) {
  auto* zone = GameObject::Create("Zone")->AddComponent<BoxCollider>();
  zone->isTrigger = true;
  zone->transform().set_position({0, 2, 0});
  Rigidbody* body = Ball({0, 4, 0});
  // Kinematic, so gravity does not pull it into the zone; it enters when its transform is set.
  body->isKinematic = true;
  std::vector<std::string> seen;
  zone->triggerEntered.Connect([&](Collider& c) { seen.push_back("in " + c.gameObject().name()); });
  zone->triggerExited.Connect([&](Collider& c) { seen.push_back("out " + c.gameObject().name()); });
  auto* ballCollider = body->GetComponent<SphereCollider>();
  int ballSide = 0;
  ballCollider->triggerEntered.Connect([&](Collider&) { ++ballSide; });
  Frames(5);
  EXPECT_TRUE(seen.empty());
  body->transform().set_position({0, 2.2f, 0});
  Frames(5);
  body->transform().set_position({0, 5, 0});
  Frames(5);
  // Five frames inside give one entry and one exit, not a report per frame.
  EXPECT_EQ(seen, (std::vector<std::string>{"in Ball", "out Ball"}));
  EXPECT_EQ(ballSide, 1);
  // A trigger blocks nothing: a falling body passes through it.
  body->isKinematic = false;
  // This fall starts at y = 5, so the zone around y = 2 lies on the way to the floor.
  Frames(150);
  EXPECT_NEAR(body->transform().position().y, 0.1f, 0.01f);
}

// Two colliders without a body never touch (triggers over the floor or over each other), until
// one of them gains a body, and stop again when it loses it.
TEST_F(RigidbodyTest, ATriggerMeetsWhatItOverlapsOnlyWhileItHasABody) {
  // Left at the origin, the zone overlaps both the floor and the sphere at x = 0.3 from the first
  // frame on.
  auto* zone = GameObject::Create("Zone")->AddComponent<BoxCollider>();
  zone->isTrigger = true;
  auto* other = GameObject::Create("Other")->AddComponent<SphereCollider>();
  other->isTrigger = true;
  other->transform().set_position({0.3f, 0, 0});
  std::vector<std::string> seen;
  zone->triggerEntered.Connect([&](Collider& c) { seen.push_back("in " + c.gameObject().name()); });
  zone->triggerExited.Connect([&](Collider& c) { seen.push_back("out " + c.gameObject().name()); });
  Frames(5);
  EXPECT_TRUE(seen.empty());
  auto* rb = zone->gameObject().AddComponent<Rigidbody>();
  // Kinematic keeps the zone in place, so the new reports come from its having a body and not from
  // movement.
  rb->isKinematic = true;
  Frames(3);
  // Both overlaps begin together and their order is not under test, so the names are sorted before
  // comparing.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"in Floor", "in Other"}));
  seen.clear();
  // Destroys the component alone; the zone's collider stays where it is, still overlapping, yet
  // both exits are expected.
  player_->Destroy(rb);
  Frames(3);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"out Floor", "out Other"}));
}

TEST_F(RigidbodyTest, AColliderThatPushesNoBodyLetsThemThroughButRaysStillMeetIt) {
  auto* shelf = GameObject::Create("Shelf")->AddComponent<BoxCollider>();
  // With its centre at 0.5 the shelf spans y = 0.45 to 0.55, across the path of a ball falling
  // from 1 to 0.1.
  shelf->size = {1, 0.1f, 1};
  shelf->pushesBodies = false;
  shelf->transform().set_position({0, 0.5f, 0});
  Rigidbody* ball = Ball({0, 1, 0});
  Frames(150);
  EXPECT_NEAR(ball->transform().position().y, 0.1f, 0.01f) << "fell through onto the floor";
  RaycastHit hit;
  // The ray would go on to the ball, whose top is at 0.2, if the shelf did not stop it first at
  // 0.55. A failed assertion ends the test before hit.collider is used.
  ASSERT_TRUE(Physics::Raycast({0, 2, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(&hit.collider->gameObject(), &shelf->gameObject());
}

TEST_F(RigidbodyTest, APairToldToIgnoreEachOtherNeitherCollidesNorTouches) {
  auto* floor = GameObject::Find("Floor")->GetComponent<Collider>();
  Rigidbody* through = Ball({0, 1, 0});
  Rigidbody* resting = Ball({1, 1, 0});
  auto* zone = GameObject::Create("Zone")->AddComponent<BoxCollider>();
  zone->isTrigger = true;
  // Covers x from -1.5 to 1.5 and y from 0.5 to 0.7, so both balls, at x = 0 and x = 1, must cross
  // it on the way down.
  zone->size = {3, 0.2f, 1};
  zone->transform().set_position({0, 0.6f, 0});
  int entered = 0;
  zone->triggerEntered.Connect([&](Collider&) { ++entered; });
  auto* ball = through->GetComponent<Collider>();
  Physics::IgnoreCollision(*ball, *floor);
  Physics::IgnoreCollision(*ball, *zone);
  // Asked with the colliders in the other order: the pair has no first and second.
  EXPECT_TRUE(Physics::GetIgnoreCollision(*floor, *ball));
  EXPECT_FALSE(Physics::GetIgnoreCollision(*resting->GetComponent<Collider>(), *floor));
  Frames(60);
  // The floor's underside is at y = -1, so the ball has gone through its whole thickness.
  EXPECT_LT(through->transform().position().y, -1.0f) << "fell through the floor";
  EXPECT_NEAR(resting->transform().position().y, 0.1f, 0.02f);
  EXPECT_EQ(entered, 1) << "only the other ball passed the zone";
  Physics::IgnoreCollision(*ball, *floor, false);
  EXPECT_FALSE(Physics::GetIgnoreCollision(*ball, *floor));
}

}  // namespace

// A body's settings written after it has hung still for a while take effect at the next steps.
TEST(BodySettings, ASettingWrittenToAStillBodyTakesEffect) {
  // One edit and what it should lead to within 30 frames. falls and movesAhead are separate, since
  // a body given a velocity without gravity goes along z and keeps its height.
  struct Case {
    const char* name;
    bool kinematic;  // how the body hangs still at first (else simulated, without gravity)
    std::function<void(Rigidbody&)> edit;
    bool falls, movesAhead;
  };
  const std::vector<Case> cases = {
      {"gravity on", false, [](Rigidbody& rb) { rb.useGravity = true; }, true, false},
      {"made kinematic, gravity on", false,
       [](Rigidbody& rb) {
         rb.isKinematic = true;
         rb.useGravity = true;
       },
       false, false},
      {"frozen, gravity on", false,
       [](Rigidbody& rb) {
         rb.constraints = RigidbodyConstraints::FreezeAll;
         rb.useGravity = true;
       },
       false, false},
      {"given a velocity", false, [](Rigidbody& rb) { rb.set_linearVelocity({0, 0, 2}); }, false, true},
      {"pushed", false, [](Rigidbody& rb) { rb.AddForce({0, 0, 200}); }, false, true},
      {"pushed as its collider joins the world again", false,
       [](Rigidbody& rb) {
         auto* collider = rb.GetComponent<SphereCollider>();
         // Off and on with no frame between, so the world sees both changes at the next step; the
         // force added afterwards must still act.
         collider->set_enabled(false);
         collider->set_enabled(true);
         rb.AddForce({0, 0, 200});
       },
       false, true},
      {"kinematic made simulated", true,
       [](Rigidbody& rb) {
         rb.isKinematic = false;
         rb.useGravity = true;
       },
       true, false},
      {"its collider made a trigger", true,
       [](Rigidbody& rb) {
         // The ball's single collider becomes a trigger, and such a body is expected to hang where
         // it is even when simulated with gravity.
         rb.GetComponent<SphereCollider>()->isTrigger = true;
         rb.isKinematic = false;
         rb.useGravity = true;
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("body-settings");
    p->Boot();
    PlayerScope scope(*p);
    auto* go = GameObject::Create("Ball");
    go->transform().set_position({0, 1, 0});
    go->AddComponent<SphereCollider>()->radius = 0.1f;
    auto* rb = go->AddComponent<Rigidbody>();
    // Without gravity a simulated body hangs at y = 1 just as a kinematic one does, so both kinds
    // start from the same stillness.
    rb->useGravity = false;
    rb->isKinematic = c.kinematic;
    for (int i = 0; i < 20; ++i) p->Step();
    ASSERT_FLOAT_EQ(go->transform().position().y, 1);
    c.edit(*rb);
    for (int i = 0; i < 30; ++i) p->Step();
    const Vector3 at = go->transform().position();
    if (c.falls)
      EXPECT_LT(at.y, 0.8f);
    else
      EXPECT_NEAR(at.y, 1, 1e-3);
    if (c.movesAhead)
      EXPECT_GT(at.z, 0.2f);
    else
      EXPECT_NEAR(at.z, 0, 1e-3);
  }
}

// A ball asleep on the floor is left alone by the steps: a fixed collider that does not move
// beside it is not looked at again, nor is the ball written back. Whatever then comes to it or
// is done to it still shows.
TEST(SleepingBodies, ABodyAsleepStillMeetsWhatComesToIt) {
  // Picks the comparison at the end of the loop: Stays wants the full event list and an unmoved
  // ball, Moves wants the first events and a real shift.
  enum class After { Stays, Moves };
  struct Case {
    const char* name;
    std::function<void(Player&, Rigidbody& ball)> act;
    // What the ball's collider and body report, in order: all of it for a ball that stays, the
    // first ones for one that moves on.
    std::vector<std::string> events;
    After after;
  };
  auto frames = [](Player& p, int n) {
    for (int i = 0; i < n; ++i) p.Step();
  };
  // Makes a box 0.3 wide at the ball's height but 3 away along z, so a case can let some frames
  // pass before moving it to the ball. It has no body of its own.
  auto fixedAway = [](const char* name, bool trigger) {
    auto* box = GameObject::Create(name)->AddComponent<BoxCollider>();
    box->size = {0.3f, 0.3f, 0.3f};
    box->isTrigger = trigger;
    box->transform().set_position({0, 0.1f, 3});
    return box;
  };
  const std::vector<Case> cases = {
      {"nothing", [&](Player& p, Rigidbody&) { frames(p, 60); }, {}, After::Stays},
      {"a fixed collider beside it, still", [&](Player& p, Rigidbody&) {
         // The post spans x = 0.15 to 0.45 and the ball ends at 0.1, leaving a gap of 0.05, so no
         // hit is due.
         fixedAway("Post", false)->transform().set_position({0.3f, 0.1f, 0});
         frames(p, 60);
       }, {}, After::Stays},
      {"a trigger moved over it and away again",
       [&](Player& p, Rigidbody&) {
         BoxCollider* zone = fixedAway("Zone", true);
         frames(p, 5);
         zone->transform().set_position({0, 0.1f, 0});
         frames(p, 30);
         zone->transform().set_position({0, 0.1f, -3});
         frames(p, 30);
       },
       {"in Zone", "out Zone"}, After::Stays},
      {"a trigger over it switched off and on again (leaving reports no exit)",
       [&](Player& p, Rigidbody&) {
         BoxCollider* zone = fixedAway("Zone", true);
         zone->transform().set_position({0, 0.1f, 0});
         frames(p, 30);
         zone->set_enabled(false);
         frames(p, 5);
         zone->set_enabled(true);
         frames(p, 5);
       },
       {"in Zone", "in Zone"}, After::Stays},
      {"a trigger over it told to ignore it",
       [&](Player& p, Rigidbody& ball) {
         BoxCollider* zone = fixedAway("Zone", true);
         zone->transform().set_position({0, 0.1f, 0});
         frames(p, 30);
         // The trigger is still over the ball; the ignore alone must end the overlap and report
         // the exit.
         Physics::IgnoreCollision(*zone, *ball.GetComponent<Collider>());
         frames(p, 5);
       },
       {"in Zone", "out Zone"}, After::Stays},
      {"a fixed wall moved onto it",
       [&](Player& p, Rigidbody&) {
         BoxCollider* wall = fixedAway("Wall", false);
         frames(p, 5);
         // The wall now spans x = 0.05 to 0.35 and cuts 0.05 into the ball. The hit must be
         // reported, while the ball is expected not to shift.
         wall->transform().set_position({0.2f, 0.1f, 0});
         frames(p, 5);
       },
       {"hit Wall"}, After::Stays},
      {"a kinematic paddle swept through it",
       [&](Player& p, Rigidbody&) {
         BoxCollider* paddle = fixedAway("Paddle", false);
         paddle->gameObject().AddComponent<Rigidbody>()->isKinematic = true;
         frames(p, 5);
         // The centre goes from z = 0.4 to -0.38 by 0.02 a frame. The leading face is 0.15 ahead,
         // so it passes the ball's edge at z = 0.1 when i = 8 and the centre is at 0.24.
         for (int i = 0; i < 40; ++i) {
           paddle->transform().set_position({0, 0.1f, 0.4f - 0.02f * i});
           p.Step();
         }
       },
       {"hit Paddle"}, After::Moves},
      {"given a velocity", [&](Player& p, Rigidbody& ball) {
         ball.set_linearVelocity({1, 0, 0});
         frames(p, 30);
       }, {}, After::Moves},
      {"asleep in the air, away from everything, then given a velocity",
       [&](Player& p, Rigidbody& ball) {
         ball.useGravity = false;
         ball.transform().set_position({0, 2, 0});
         frames(p, 400);
         ball.set_linearVelocity({1, 0, 0});
         frames(p, 30);
         // The lift to y = 2 already satisfies the loop's check on distance, so the effect of the
         // velocity is checked here along x.
         EXPECT_GT(ball.transform().position().x, 0.2f) << "carried off by the velocity";
       },
       {}, After::Moves},
      {"lifted by its transform", [&](Player& p, Rigidbody& ball) {
         ball.transform().set_position({0, 1, 0});
         frames(p, 5);
       }, {}, After::Moves},
      {"put back at its own pose every frame, as a follower of another user's copy is",
       [&](Player& p, Rigidbody& ball) {
         const Vector3 at = ball.transform().position();
         const Quaternion turn{0, -0.70710683f, 0, 0.70710683f};  // a quarter turn that Bullet's matrix rounds
         ball.transform().set_rotation(turn);
         for (int i = 0; i < 300; ++i) {
           ball.transform().set_position(at);
           ball.transform().set_rotation(turn);
           p.Step();
           // Compared exactly, since even a last-digit change would mean the step wrote its own
           // version. On failure this leaves the lambda alone; the loop's checks still run.
           ASSERT_EQ(ball.transform().rotation(), turn) << "the step wrote back a rounded turn, frame " << i;
         }
       },
       {}, After::Stays},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("sleeping-bodies");
    p->Boot();
    PlayerScope scope(*p);
    auto* floor = GameObject::Create("Floor")->AddComponent<BoxCollider>();
    floor->size = {10, 1, 10};
    floor->transform().set_position({0, -0.5f, 0});
    auto* go = GameObject::Create("Ball");
    go->transform().set_position({0, 0.3f, 0});
    auto* collider = go->AddComponent<SphereCollider>();
    collider->radius = 0.1f;
    auto* ball = go->AddComponent<Rigidbody>();
    std::vector<std::string> events;
    collider->triggerEntered.Connect([&](Collider& o) { events.push_back("in " + o.gameObject().name()); });
    collider->triggerExited.Connect([&](Collider& o) { events.push_back("out " + o.gameObject().name()); });
    ball->collisionEntered.Connect([&](Collider& o) { events.push_back("hit " + o.gameObject().name()); });
    frames(*p, 400);  // fallen, rested and fallen asleep
    const Vector3 rest = go->transform().position();
    ASSERT_NEAR(rest.y, 0.1f, 0.01f);
    // The landing is confirmed first and the list then emptied, so that the comparison below sees
    // the case's own events alone.
    ASSERT_EQ(events, std::vector<std::string>{"hit Floor"});
    events.clear();
    c.act(*p, *ball);
    const float moved = (go->transform().position() - rest).magnitude();
    if (c.after == After::Stays) {
      EXPECT_EQ(events, c.events);
      EXPECT_LT(moved, 1e-5f);
    } else {
      // Cuts the list to the expected length, never past its end. With one event expected and two
      // recorded, the first is compared; with none recorded, the empty list fails to match.
      const std::size_t first = std::min(events.size(), c.events.size());
      EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(first)), c.events);
      EXPECT_GT(moved, 0.05f);
    }
    std::filesystem::path dir = p->dataDir();
    p.reset();
    std::filesystem::remove_all(dir);
  }
}
