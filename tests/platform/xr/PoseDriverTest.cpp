/*
 * Checks that a tracked pose driver puts its object at the device's pose on the very next frame
 * after any of the listed changes. Each case sets a head and a left-hand pose, lets the driver
 * settle on the head, edits the device, object or driver, and runs a single step. Position and
 * rotation are then compared with the pose of the device the driver follows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/xr/XRManagement.h"
#include "platform/xr/XRRig.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::xr;

namespace {

// A pose driver skips a frame only when neither its device nor its object changed since it last
// applied the pose: after each edit the next frame leaves the object at the device's pose.
TEST(PoseDriver, TheObjectTakesTheDevicePoseAfterEveryChange) {
  struct Scene {
    Transform* origin;
    Transform* head;
    TrackedPoseDriver* driver;
  };
  struct Case {
    const char* name;
    std::function<void(Scene&, XRInputSubsystem&)> edit;
    Vector3 expected;  // the head's local position after the next frame
    // The default is the head's starting rotation, so only cases that turn the device or switch to
    // another one give their own.
    Quaternion rotation = Quaternion::Euler(0, 30, 0);
  };
  const Vector3 headAt{0, 1.7f, 0.1f}, leftAt{-0.3f, 1.2f, 0.4f};
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&, XRInputSubsystem&) {}, headAt},
      {"the device moved",
       [](Scene&, XRInputSubsystem& in) { in.SetPose(XRNode::Head, {1, 1.5f, 2}, Quaternion::Euler(0, 30, 0)); },
       {1, 1.5f, 2}},
      {"the device turned", [](Scene&, XRInputSubsystem& in) { in.SetPose(XRNode::Head, {0, 1.7f, 0.1f}, Quaternion::Euler(0, 60, 0)); },
       headAt, Quaternion::Euler(0, 60, 0)},
      {"the object moved by something else", [](Scene& s, XRInputSubsystem&) { s.head->set_localPosition({5, 5, 5}); }, headAt},
      {"the object turned by something else",
       [](Scene& s, XRInputSubsystem&) { s.head->set_localRotation(Quaternion::Euler(90, 0, 0)); }, headAt},
      {"the object re-parented in place",
       [](Scene& s, XRInputSubsystem&) { s.head->SetParent(nullptr, true); }, headAt},
      {"the driver set to another device", [](Scene& s, XRInputSubsystem&) { s.driver->node = XRNode::LeftHand; }, leftAt,
       Quaternion::Euler(0, -20, 0)},
      {"the driver disabled, the object moved, the driver enabled",
       [](Scene& s, XRInputSubsystem&) {
         // No frame runs between these three lines, so the driver looks as enabled as before and
         // the device has not moved; only the object's own position tells that the pose must be
         // applied again.
         s.driver->set_enabled(false);
         s.head->set_localPosition({3, 3, 3});
         s.driver->set_enabled(true);
       },
       headAt},
      {"XR gone while the object moved, then back",
       [](Scene& s, XRInputSubsystem&) {
         // While this is false the driver must leave the object alone, which the check after the
         // step confirms. Once it is true again the device pose is still the one last applied, yet
         // the object has to return to it.
         Player::Current().Statics<XRGeneralSettings>().exists = false;
         s.head->set_localPosition({4, 4, 4});
         Player::Current().Step();
         EXPECT_EQ(s.head->localPosition(), (Vector3{4, 4, 4}));
         Player::Current().Statics<XRGeneralSettings>().exists = true;
       },
       headAt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerOptions options = testing_support::TestOptions("posedriver");
    // Taken before the options are moved into the player, because the directory is removed after
    // the block below has destroyed it.
    const auto dir = options.dataDir;
    {
      auto p = testing_support::MakePlayer(std::move(options));
      p->Boot();
      PlayerScope scope(*p);
      XRInputSubsystem& input = XRInputSubsystem::Of(*p);
      input.SetPose(XRNode::Head, headAt, Quaternion::Euler(0, 30, 0));
      input.SetPose(XRNode::LeftHand, leftAt, Quaternion::Euler(0, -20, 0));
      auto* origin = GameObject::Create("Origin");
      auto* head = GameObject::Create("Head");
      head->transform().SetParent(&origin->transform(), false);
      auto* driver = head->AddComponent<TrackedPoseDriver>();
      Scene s{&origin->transform(), &head->transform(), driver};
      // Several steps without a change let the driver reach the state in which it may skip frames,
      // which is what the edit has to break.
      for (int i = 0; i < 3; ++i) p->Step();
      ASSERT_EQ(s.head->localPosition(), headAt);
      c.edit(s, input);
      // One step only: a driver that caught up a frame later would fail.
      p->Step();
      EXPECT_EQ(s.head->localPosition(), c.expected);
      EXPECT_LT(Quaternion::Angle(s.head->localRotation(), c.rotation), 0.01f);
    }
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
