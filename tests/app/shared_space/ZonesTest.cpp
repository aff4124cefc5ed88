/*
 * Checks the areas of the shared room that react to what enters them, and the component that
 * returns a straying rig. Props are carried in by hand or placed by setting their transforms,
 * while a player steps onto the square by moving only the headset pose. Frames must run after each
 * move before a result is read, since the zones respond as the simulation advances. Only the first
 * test connects two players; the others run one player without a session and call the components
 * directly.
 */
#include "app/shared_space/Zones.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/xr/XRRig.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;
using XRMultiplayer::AntiGravityZone;
using XRMultiplayer::CharacterResetter;

namespace {

class Zones : public SharedRoomTest {
 protected:
  engine::GameObject& Rig(App& a) { return *In(a, [] { return &engine::xr::XROrigin::Find()->gameObject(); }); }
  void Head(App& a, engine::Vector3 p) {
    In(a, [&] { engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::Head, p, engine::Quaternion::identity()); });
  }
};

TEST_F(Zones, ThePoweredColumnLiftsAFreePropAndTheSquareTellsEveryoneWhoSteppedOnIt) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  // Bob switches the zone on from the panel: the toggle reaches Ann and powers hers too.
  In(b, [&] { Object(b, "ControlPanel/Toggle").GetComponent<engine::ui::Toggle>()->set_isOn(true); });
  Frames(3);
  for (App* app : {&a, &b}) EXPECT_TRUE(In(*app, [&] { return Object(*app, "AntiGravityZone").GetComponent<AntiGravityZone>()->isPowered(); }));

  // Ann carries the ball into the column and lets go: it rises instead of falling.
  const engine::Vector3 column = Position(a, "AntiGravityZone");
  Hand(a, Position(a, "Ball"));
  Frames(2);
  Grip(a, true);
  Frames(3);
  Hand(a, column);
  Frames(5);
  Grip(a, false);
  Frames(40);
  auto* zone = In(a, [&] { return Object(a, "AntiGravityZone").GetComponent<AntiGravityZone>(); });
  EXPECT_EQ(zone->bodiesInZone(), 1u);
  EXPECT_GE(zone->currentSpeed, 4.5f);  // speed 0 still pushes with 4.5 to 12
  EXPECT_LE(zone->currentSpeed, 12.0f);
  EXPECT_EQ(zone->playerFloatSpeedRange(), (engine::Vector2{0, 0}));
  // The ball was released at the column's own position, so after 40 frames, about 0.56 s, it may
  // be at most 0.2 m below that point.
  EXPECT_GT(Position(a, "Ball").y, column.y - 0.2f);

  // Bob walks onto the floor square; both panels say so.
  const engine::Vector3 square = Position(b, "EntryZone");
  // The height is set to 1.6 m rather than taken from the square, and the rig itself stays where
  // it is.
  Head(b, {square.x, 1.6f, square.z});
  Frames(5);
  for (App* app : {&a, &b}) {
    std::string shown = In(*app, [&] { return Object(*app, "ControlPanel/ZoneReadout").GetComponent<engine::ui::Text>()->text; });
    // Only the fixed end of the sentence is matched, so the test does not depend on the name shown
    // before it.
    EXPECT_NE(shown.find("is on the square"), std::string::npos) << shown;
  }
}

// Black hole mode and power are separate switches. The mode may be chosen first and then waits for
// power: PowerOn shows the hole and turns the trigger off. Leaving the mode while powered brings
// the trigger and the volume back, and PowerOff turns the trigger off again.
TEST_F(Zones, BlackHoleModeAndPowerFollowTheirOrder) {
  App& a = AddInRoom("ann");
  Frames(2);
  In(a, [&] {
    auto* zone = Object(a, "AntiGravityZone").GetComponent<AntiGravityZone>();
    auto* trigger = Object(a, "AntiGravityZone").GetComponent<engine::Collider>();
    auto* hole = engine::GameObject::Create("Hole");
    zone->m_BlackHoleObjects.emplace_back(hole);
    // Starts hidden, so that its becoming active can only come from the zone.
    hole->SetActive(false);
    zone->ToggleBlackHole(true);  // unpowered: only the volume is hidden
    EXPECT_FALSE(zone->m_Renderer->activeSelf());
    EXPECT_FALSE(hole->activeSelf());
    zone->PowerOn();
    EXPECT_TRUE(hole->activeSelf());
    EXPECT_FALSE(trigger->enabled());
    zone->ToggleBlackHole(false);
    EXPECT_TRUE(trigger->enabled());
    EXPECT_TRUE(zone->m_Renderer->activeSelf());
    EXPECT_FALSE(hole->activeSelf());
    zone->PowerOff();
    EXPECT_FALSE(trigger->enabled());
  });
}

TEST_F(Zones, TheResetterBringsTheRigBackOnlyBeyondItsLimits) {
  App& a = AddInRoom("ann");
  Frames(3);
  auto& rig = Rig(a);
  auto* resetter = In(a, [&] { return rig.GetComponent<CharacterResetter>(); });
  struct Case {
    engine::Vector3 at;
    bool reset;
  };
  // The limits themselves are still inside: y = -2.5 stays and -2.51 resets, x = 75 stays and z =
  // -75.1 resets. Height is also limited upwards, where 25.1 resets.
  for (Case c : {Case{{0, -2.5f, 0}, false}, Case{{0, -2.51f, 0}, true}, Case{{75, 0, 0}, false}, Case{{0, 0, -75.1f}, true},
                 Case{{0, 25.1f, 0}, true}}) {
    In(a, [&] { rig.transform().set_position(c.at); });
    Frames(2);
    const engine::Vector3 now = In(a, [&] { return rig.transform().position(); });
    // The comparison is exact, so a case that must not reset needs a point different from the
    // reset position.
    EXPECT_EQ(now == resetter->resetPosition(), c.reset) << c.at.x << " " << c.at.y << " " << c.at.z;
  }
  // Losing the connection sends the rig to the offline position at once; gaining it moves nobody.
  In(a, [&] {
    resetter->offlinePosition = {0, 0.5f, -12};
    resetter->onlinePosition = {0, 0.15f, 0};
    // Well within the limits, so any move from here must come from the connection change and not
    // from the distance check.
    rig.transform().set_position({1, 0, 1});
    resetter->UpdateResetPosition(true);
  });
  Frames(2);
  EXPECT_EQ(In(a, [&] { return rig.transform().position(); }), (engine::Vector3{1, 0, 1}));
  In(a, [&] { resetter->UpdateResetPosition(false); });
  Frames(2);
  EXPECT_EQ(In(a, [&] { return rig.transform().position(); }), (engine::Vector3{0, 0.5f, -12}));
}

TEST_F(Zones, TheKillZoneSparesTheScenesPropsAndStripsAPropThatIsNotOnTheNetwork) {
  App& a = AddInRoom("ann");
  Frames(3);
  const engine::Vector3 pit = Position(a, "KillZone");
  auto* loose = In(a, [&] {
    auto* go = engine::GameObject::Create("Loose");
    go->AddComponent<engine::SphereCollider>()->radius = 0.1f;
    // Kinematic, so that gravity does not carry it away from where the test puts it.
    go->AddComponent<engine::Rigidbody>()->isKinematic = true;
    go->AddComponent<engine::xr::XRGrabInteractable>();
    // It carries the network components, but no session is started here, so it is never spawned.
    go->AddComponent<engine::net::NetworkObject>();
    go->AddComponent<XRMultiplayer::NetworkBaseInteractable>();
    return go;
  });
  auto* destroyer = In(a, [&] { return Object(a, "KillZone").GetComponent<XRMultiplayer::NetworkObjectDestroyer>(); });
  for (int pass = 0; pass < 2; ++pass) {  // in, out and in again: handled once
    In(a, [&] {
      loose->transform().set_position(pit);
      Object(a, "Crate").transform().set_position(pit + engine::Vector3{1, 0, 0});
      Object(a, "Crate").GetComponent<engine::Rigidbody>()->isKinematic = true;
    });
    Frames(3);
    // Taken out again so that the next pass is a fresh entry.
    In(a, [&] { loose->transform().set_position({5, 5, 5}); });
    Frames(3);
  }
  // Two props went in twice, yet the count is one: the crate is not counted, and the loose prop is
  // not counted again on its second entry.
  EXPECT_EQ(destroyer->handledCount(), 1u);
  In(a, [&] {
    // Only the interactable component goes; the object itself stays in the scene.
    EXPECT_EQ(loose->GetComponent<XRMultiplayer::NetworkBaseInteractable>(), nullptr);
    EXPECT_NE(engine::GameObject::Find("Loose"), nullptr);
    EXPECT_NE(Object(a, "Crate").GetComponent<XRMultiplayer::NetworkPhysicsInteractable>(), nullptr);
  });
}

}  // namespace
