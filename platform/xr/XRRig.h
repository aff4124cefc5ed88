#pragma once
// The XR rig: the origin (tracking space in the scene), the head camera and the controllers,
// moved by their tracked devices.
#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/xr/XRInput.h"

namespace engine {
class Camera;
}

namespace engine::xr {

// The root of the rig; its children are posed in its space, the space of tracking.
class XROrigin : public Behaviour {
 public:
  Ref<engine::Camera> Camera;  // the head camera
  Ref<GameObject> CameraFloorOffsetObject;
  // The active origin of the current player (the first found), or null.
  static XROrigin* Find();
};

// Moves its object to a tracked device's pose at the start of every frame (in the parent's
// space: the origin's, through its camera offset).
class TrackedPoseDriver : public Behaviour {
 public:
  enum class TrackingType { RotationAndPosition, RotationOnly, PositionOnly };
  XRNode node = XRNode::Head;
  TrackingType trackingType = TrackingType::RotationAndPosition;
  void ApplyPose();
  // Each frame, right after the devices took their state: applies the pose unless neither the
  // device's pose nor the object's pose changed since it was last applied.
  void FollowDevice(const XRInputSubsystem& input);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  // What the last pose applied under a running XR stood on: the device's pose version, what was
  // read of it, and the object's pose version right after.
  bool applied_ = false;
  XRNode appliedNode_ = XRNode::Head;
  TrackingType appliedType_ = TrackingType::RotationAndPosition;
  std::uint64_t appliedDevice_ = 0, appliedPose_ = 0;
};

// A button or axis of a device as the interaction code reads it.
struct InputButtonReader {
  std::function<float()> read;  // null: never pressed
  float pressPoint = 0.5f;
  float ReadValue() const { return read ? read() : 0.0f; }
  bool ReadIsPerformed() const { return ReadValue() >= pressPoint; }
};

// A motion controller's buttons and axes (its pose comes from a TrackedPoseDriver beside it).
class XRController : public Behaviour {
 public:
  XRNode node = XRNode::RightHand;
  float trigger() const { return state().trigger; }
  float grip() const { return state().grip; }
  bool triggerPressed() const { return state().triggerButton(); }
  bool gripPressed() const { return state().gripButton(); }
  bool primaryButton() const { return state().primaryButton; }
  bool secondaryButton() const { return state().secondaryButton; }
  Vector2 thumbstick() const { return state().thumbstick; }
  // Readers bound to this controller.
  InputButtonReader triggerInput() const;
  InputButtonReader gripInput() const;
  // The controller of the given hand in the current player's scenes, or null.
  static XRController* ForNode(XRNode node);

 private:
  const XRDeviceState& state() const;
};

}  // namespace engine::xr
