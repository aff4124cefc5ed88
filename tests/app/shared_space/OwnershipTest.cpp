/*
 * Follows who owns the room's props as players grab, throw, hover over and leave them, comparing
 * both peers' views. A grab takes a fixed order: the hand moves onto the prop, frames run, the
 * grip closes, and the test waits until the peers agree. Ownership, the interacting flag and the
 * local hold are separate facts: a peer can see that a prop is in use without holding it. Ann
 * starts as the owner, so a later change of owner comes from what the test does.
 */
#include <cmath>

#include "platform/core/Log.h"
#include "platform/physics/Rigidbody.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;
using XRMultiplayer::NetworkPhysicsInteractable;

class Ownership : public SharedRoomTest {};

namespace {

TEST_F(Ownership, GrabHandsOwnershipToTheGrabberAndEveryPeerFollowsThenAThrowFalls) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  const auto bob = Id(b);
  EXPECT_EQ(Net(a, "Crate").OwnerClientId(), Id(a));
  EXPECT_EQ(Net(b, "Crate").OwnerClientId(), Id(a));
  const engine::Vector3 start = Position(a, "Crate");
  // Frozen where the scene put it until first handled.
  Frames(30);
  EXPECT_NEAR((Position(a, "Crate") - start).magnitude(), 0, 1e-4);
  EXPECT_NEAR((Position(b, "Crate") - start).magnitude(), 0, 1e-4);
  EXPECT_TRUE(In(b, [&] { return Prop(b, "Crate").lockedOnSpawn(); }));

  // The hand needs frames at the crate before the grip closes, so that the press finds it in
  // reach.
  Hand(b, start);
  Frames(2);
  Grip(b, true);
  ASSERT_TRUE(RunUntil([&] { return Net(a, "Crate").OwnerClientId() == bob && Net(b, "Crate").OwnerClientId() == bob; }, 60));
  // Waited for apart from the ownership, since the two need not arrive in the same frame.
  ASSERT_TRUE(RunUntil([&] { return In(a, [&] { return Prop(a, "Crate").isInteracting(); }); }, 60));
  EXPECT_TRUE(Held(b, "Crate"));
  EXPECT_FALSE(Held(a, "Crate"));
  EXPECT_TRUE(In(b, [&] { return Net(b, "Crate").IsOwnershipLocked(); }));
  // The spawn lock is seen to open on Ann's copy too, though it was Bob who handled the crate.
  EXPECT_TRUE(RunUntil([&] { return !In(a, [&] { return Prop(a, "Crate").lockedOnSpawn(); }); }, 60));

  // Bob lifts it; Ann's copy follows.
  const engine::Vector3 lifted = start + engine::Vector3{0, 0.4f, -0.2f};
  Hand(b, lifted);
  Frames(10);
  EXPECT_NEAR((Position(b, "Crate") - lifted).magnitude(), 0, 0.02);
  EXPECT_NEAR((Position(a, "Crate") - lifted).magnitude(), 0, 0.02);

  // Thrown off the table's side: it falls on both peers and stays Bob's.
  for (int i = 1; i <= 4; ++i) {
    // Four steps of 5 cm, one a frame, give the crate sideways speed: at 72 frames a second about
    // 3.6 m/s. The hand stops 0.2 m to the side, so a crate found beyond that flew on after the
    // release.
    Hand(b, lifted + engine::Vector3{-0.05f * static_cast<float>(i), 0, 0});
    Frames(1);
  }
  Grip(b, false);
  Frames(120);
  EXPECT_FALSE(Held(b, "Crate"));
  EXPECT_LT(Position(b, "Crate").y, start.y - 0.3f);
  EXPECT_LT(Position(b, "Crate").x, lifted.x - 0.2f);
  EXPECT_NEAR((Position(a, "Crate") - Position(b, "Crate")).magnitude(), 0, 0.05);
  EXPECT_EQ(Net(a, "Crate").OwnerClientId(), bob);
  EXPECT_FALSE(In(a, [&] { return Prop(a, "Crate").isInteracting(); }));
  // The released prop stays with its releaser after the relinquish time too.
  Frames(72 * 6);
  EXPECT_EQ(Net(a, "Crate").OwnerClientId(), bob);
}

TEST_F(Ownership, AHeldPropRefusesAnotherPlayersGrabUnlessOverrideIsOn) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  const engine::Vector3 ball = Position(a, "Ball");
  Hand(a, ball);
  Frames(2);
  Grip(a, true);
  // Bob's peer must know the ball is in use before he grabs, or his attempt would not test the
  // refusal.
  ASSERT_TRUE(RunUntil([&] { return In(b, [&] { return Prop(b, "Ball").isInteracting(); }); }, 60));
  Hand(b, Position(b, "Ball"));
  Frames(2);
  Grip(b, true);
  // There is no event to wait for when a grab is refused, so a wrong takeover gets ten frames to
  // show.
  Frames(10);
  EXPECT_FALSE(Held(b, "Ball"));
  EXPECT_TRUE(Held(a, "Ball"));
  EXPECT_EQ(Net(b, "Ball").OwnerClientId(), Id(a));

  // With override on, Bob's grab takes it and Ann's hand drops it.
  Grip(b, false);
  // The grip has to be seen open before it closes again, so that the next press is a new grab.
  Frames(2);
  for (App* app : {&a, &b}) In(*app, [&] { Prop(*app, "Ball").m_AllowOverrideOwnership = true; });
  Hand(b, Position(b, "Ball"));
  Frames(2);
  Grip(b, true);
  ASSERT_TRUE(RunUntil([&] { return Net(a, "Ball").OwnerClientId() == Id(b); }, 60));
  // Ownership moves first; Ann's hand gets a few more frames to let go.
  Frames(3);
  EXPECT_TRUE(Held(b, "Ball"));
  EXPECT_FALSE(Held(a, "Ball"));
}

TEST_F(Ownership, HoverAndActivateAreMirroredOnceToEachPeer) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  int hoversA = 0, hoversB = 0, activatesA = 0, activatesB = 0, serverSelects = 0;
  // The pointer is captured by value because the listeners run after the loop variable is gone.
  // The counters are captured by reference and last until the test ends.
  for (App* app : {&a, &b})
    In(*app, [&, app] {
      auto& p = Prop(*app, "Block");
      p.m_SyncHover = true;
      p.m_UseHoverEvents = true;
      p.m_UseActivateEvents = true;
      p.HoverNetworkedEventAll.AddListener([&, app](bool) { ++(app == &a ? hoversA : hoversB); });
      p.ActivateNetworkedEventAll.AddListener([&, app](bool) { ++(app == &a ? activatesA : activatesB); });
      if (app == &a) p.SelectNetworkedEventServer.AddListener([&](bool) { ++serverSelects; });
    });
  Hand(a, Position(a, "Block"));
  // Waiting for exactly 1 also catches a doubled event: two in one frame would step past it and
  // time out.
  ASSERT_TRUE(RunUntil([&] { return hoversB == 1; }, 30));
  EXPECT_EQ(hoversA, 1);
  Grip(a, true);
  Frames(3);
  Trigger(a, true);
  Frames(3);
  EXPECT_EQ(activatesA, 1);
  EXPECT_EQ(activatesB, 1);
  Trigger(a, false);
  Grip(a, false);
  Frames(3);
  // Press and release each raise one event, so a full pull of the trigger counts 2.
  EXPECT_EQ(activatesA, 2);
  EXPECT_EQ(activatesB, 2);
  EXPECT_EQ(serverSelects, 2);  // the owner's own grab and release, with select events off
}

TEST_F(Ownership, ALockedOrHeldPropIsNeverTakenOverAndTheTimeOutFollowsTheRoundTrip) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  // Nobody has handled the crate yet, so its spawn lock still stands. The request is dropped on
  // Bob's side and leaves nothing pending.
  In(b, [&] {
    auto& crate = Prop(b, "Crate");
    EXPECT_TRUE(crate.OwnershipTransferBlocked());  // locked on spawn
    crate.RequestOwnership();
    EXPECT_FALSE(crate.requestingOwnership());
  });
  Frames(10);
  EXPECT_EQ(Net(a, "Crate").OwnerClientId(), Id(a));
  struct Case {
    double rtt, seconds;
  };
  // The time-out is twice the round trip, in seconds: 40 ms gives 0.08 and 2500 ms gives 5. A
  // result out of range falls back to 1 second and is not clamped to the nearest limit: 12 ms
  // would give 0.024 and 3000 ms would give 6, and both become 1.
  for (Case c : {Case{40, 0.08}, Case{0, 1}, Case{3000, 1}, Case{12, 1}, Case{2500, 5}})
    EXPECT_DOUBLE_EQ(NetworkPhysicsInteractable::RequestTimeOutSeconds(c.rtt), c.seconds) << c.rtt;
}

TEST_F(Ownership, APropWithoutItsInteractableDisablesItself) {
  auto o = testing_support::TestOptions("solo");
  o.firstScene = "Bare";
  // A scene of its own, with one object that has its network part but no interactable, so that is
  // the one thing the component can miss.
  o.scenes.emplace_back("Bare", [] {
    auto* go = engine::GameObject::Create("Bare");
    go->AddComponent<engine::net::NetworkObject>();
    go->AddComponent<XRMultiplayer::NetworkBaseInteractable>();
  });
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  engine::PlayerScope s(*p);
  auto* c = engine::GameObject::Find("Bare")->GetComponent<XRMultiplayer::NetworkBaseInteractable>();
  EXPECT_FALSE(c->enabled());
}

}  // namespace

namespace {

TEST_F(Ownership, PropsStayInTheSessionWithTheSessionOwnerWhenTheirOwnerLeaves) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  // Ann owns the props and leaves, so each must pass to Bob, the one peer left.
  In(a, [] { engine::net::NetworkManager::Singleton()->Shutdown(); });
  ASSERT_TRUE(RunUntil([&] { return Net(b, "Crate").OwnerClientId() == Id(b); }, 60));
  for (const char* name : {"Crate", "Ball", "Block", "Socket"}) {
    EXPECT_TRUE(Net(b, name).IsSpawned()) << name;
    EXPECT_EQ(Net(b, name).OwnerClientId(), Id(b)) << name;
    EXPECT_FALSE(Net(a, name).IsSpawned()) << name;  // Ann's copy stays in her scene, off the network
  }
  // The crate was never handled, so its spawn lock outlasts the change of owner.
  EXPECT_TRUE(In(b, [&] { return Prop(b, "Crate").lockedOnSpawn(); }));
}

}  // namespace
