/*
 * Plays simulated players who grab, push and release props, and checks who owns a prop and where
 * it comes to rest. A prop is first handled by a player's hand through the fixture's Hand and
 * Grip, and frames are then run so that physics and networking can act on it. One test needs two
 * connected players and reads ownership on both; the other follows a single host from the start of
 * a session to its shutdown.
 */
#include "platform/physics/Rigidbody.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;

namespace {

class PropsAndSocket : public SharedRoomTest {
 protected:
  // Grabs a prop with a's hand and lets go where it was, which unfreezes it for everyone.
  void Handle(App& a, const std::string& name) {
    Hand(a, Position(a, name));
    Frames(2);
    Grip(a, true);
    ASSERT_TRUE(RunUntil([&] { return Net(a, name).OwnerClientId() == Id(a) && Held(a, name); }, 60));
    Frames(3);
    Grip(a, false);
    Frames(3);
  }
  engine::Vector3 SocketPoint(App& a) {
    return In(a, [&] { return Object(a, "Socket").GetComponent<engine::xr::XRSocketInteractor>()->attach().position(); });
  }
};

TEST_F(PropsAndSocket, AHeldPropPushedIntoAFreePropMakesTheHolderItsOwner) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  Handle(a, "Ball");  // Ann's and free now
  ASSERT_FALSE(HasFatalFailure());
  Frames(30);
  EXPECT_EQ(Net(b, "Ball").OwnerClientId(), Id(a));
  // Read once, after 30 frames for the ball to settle: the sweep below aims at this fixed point,
  // and a ball still rolling could be missed.
  const engine::Vector3 ball = Position(b, "Ball");
  const engine::Vector3 crate = Position(b, "Crate");
  Hand(b, crate);
  Frames(2);
  Grip(b, true);
  ASSERT_TRUE(RunUntil([&] { return Net(b, "Crate").OwnerClientId() == Id(b); }, 60));
  // Bob sweeps the crate through where the ball lies.
  for (int i = 0; i <= 20; ++i) {
    const float t = static_cast<float>(i) / 20.0f;
    // At i = 0 the hand is at the crate, at i = 10 halfway, and at i = 20 it ends 0.1 m past the
    // ball along x, so the crate passes through it.
    Hand(b, crate + (ball + engine::Vector3{0.1f, 0, 0} - crate) * t);
    Frames(1);
  }
  EXPECT_TRUE(RunUntil([&] { return Net(a, "Ball").OwnerClientId() == Id(b) && Net(b, "Ball").OwnerClientId() == Id(b); }, 60));
}

TEST_F(PropsAndSocket, TheSocketWaitsHalfASecondThenHoldsAReleasedPropAndPutsItBackWhenTheNetworkStops) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  ASSERT_TRUE(RunUntil([&] { return Net(a, "Socket").IsSpawned(); }));
  auto socketOn = [&] {
    return In(a, [&] { return Object(a, "Socket").GetComponent<engine::xr::XRSocketInteractor>()->enabled(); });
  };
  EXPECT_FALSE(socketOn());
  Frames(30);  // 0.42 s of the 1/72 s clock
  EXPECT_FALSE(socketOn());
  // Now 40 frames in all, 40/72 = 0.56 s, which is past the half second.
  Frames(10);
  EXPECT_TRUE(socketOn());

  const engine::Vector3 home = Position(a, "Block");
  Hand(a, home);
  Frames(2);
  Grip(a, true);
  Frames(3);
  ASSERT_TRUE(Held(a, "Block"));
  // Let go 3 cm above the attach point, so the 1 mm check below passes only if the socket pulls
  // the block in.
  Hand(a, SocketPoint(a) + engine::Vector3{0, 0.03f, 0});
  Frames(3);
  Grip(a, false);
  Frames(3);
  EXPECT_TRUE(In(a, [&] {
    auto holders = Prop(a, "Block").baseInteractable()->interactorsSelecting();
    return holders.size() == 1 && holders.front()->gameObject().name() == "Socket";
  }));
  EXPECT_NEAR((Position(a, "Block") - SocketPoint(a)).magnitude(), 0, 1e-3);
  Frames(150);  // the owner's check loop leaves no interacting flag behind a socket
  EXPECT_FALSE(In(a, [&] { return Prop(a, "Block").isInteracting(); }));
  EXPECT_NEAR((Position(a, "Block") - SocketPoint(a)).magnitude(), 0, 1e-3);

  In(a, [] { engine::net::NetworkManager::Singleton()->Shutdown(); });
  // No frames run between the shutdown and this check, so the block must be put back during the
  // shutdown itself.
  EXPECT_NEAR((Position(a, "Block") - home).magnitude(), 0, 1e-4);
  auto* body = In(a, [&] { return Object(a, "Block").GetComponent<engine::Rigidbody>(); });
  EXPECT_TRUE(body->isKinematic);  // one physics step without a kick
  Frames(3);
  EXPECT_FALSE(body->isKinematic);
  EXPECT_FALSE(Net(a, "Block").IsSpawned());
}

}  // namespace
