#pragma once
// The tracked devices of the XR runtime: the head and the two controllers, with their poses
// in tracking space (the XR origin's space) and their buttons. On this machine the window or
// a script hands changes over between frames; they take effect at the start of the next
// frame, before anything of that frame runs, one press or release of a control per frame.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Object.h"
#include "platform/core/PlayerRef.h"
#include "platform/math/Math.h"

namespace engine {
class Player;
}

namespace engine::xr {

class TrackedPoseDriver;

enum class XRNode { Head, LeftHand, RightHand };

struct XRDeviceState {
  bool isTracked = true;
  Vector3 position;
  Quaternion rotation;
  float trigger = 0;  // 0..1
  float grip = 0;     // 0..1
  bool primaryButton = false;
  bool secondaryButton = false;
  bool menuButton = false;
  Vector2 thumbstick;  // -1..1 on each axis
  bool thumbstickClick = false;
  // Buttons read from the analogue controls.
  bool triggerButton() const { return trigger >= 0.5f; }
  bool gripButton() const { return grip >= 0.5f; }
};

enum class XRControl { Trigger, Grip, PrimaryButton, SecondaryButton, MenuButton, ThumbstickClick };

class XRInputSubsystem {
 public:
  static XRInputSubsystem& Of(Player& player);
  static XRInputSubsystem& Current();

  // Handed over between frames.
  void SetPose(XRNode node, Vector3 position, Quaternion rotation);
  void SetTracked(XRNode node, bool tracked);
  // Trigger and grip take 0..1; buttons 0 or 1.
  void SetControl(XRNode node, XRControl control, float value);
  void SetThumbstick(XRNode node, Vector2 value);

  // This frame's state, and the previous frame's (for presses and releases).
  const XRDeviceState& device(XRNode node) const { return devices_[Index(node)]; }
  const XRDeviceState& previous(XRNode node) const { return previous_[Index(node)]; }
  // The pose the last handed-over change leaves (what the next frame will show).
  XRDeviceState pending(XRNode node) const;
  // Runs after the devices took this frame's state and the pose drivers moved their objects.
  Signal<>& updated() { return updated_; }
  // Grows whenever a frame's changes reach the device's pose or its tracking.
  std::uint64_t poseVersion(XRNode node) const { return poseVersions_[Index(node)]; }
  // The enabled pose drivers, moved at the start of each frame right after the devices.
  void AddDriver(TrackedPoseDriver& driver);
  void RemoveDriver(TrackedPoseDriver& driver);

  XRInputSubsystem();

 private:
  struct Change {
    XRNode node;
    enum Kind { Pose, Tracked, Control, Thumbstick } kind;
    Vector3 position;
    Quaternion rotation;
    XRControl control = XRControl::Trigger;
    float value = 0;
    Vector2 stick;
  };
  static std::size_t Index(XRNode n) { return static_cast<std::size_t>(n); }
  static void ApplyTo(XRDeviceState& s, const Change& c);
  void Apply();

  Player* player_ = nullptr;
  ScopedConnection inputConnection_;
  XRDeviceState devices_[3];
  XRDeviceState previous_[3];
  std::deque<Change> queue_;
  std::array<std::uint64_t, 3> poseVersions_{};
  std::vector<Ref<TrackedPoseDriver>> drivers_;
  Signal<> updated_;
};

// The engine's view of one device, as the app reads it.
template <class T>
struct InputFeatureUsage {
  const char* name;
};

struct CommonUsages {
  static constexpr InputFeatureUsage<bool> isTracked{"IsTracked"};
  static constexpr InputFeatureUsage<Vector3> devicePosition{"DevicePosition"};
  static constexpr InputFeatureUsage<Quaternion> deviceRotation{"DeviceRotation"};
  static constexpr InputFeatureUsage<float> trigger{"Trigger"};
  static constexpr InputFeatureUsage<bool> triggerButton{"TriggerButton"};
  static constexpr InputFeatureUsage<float> grip{"Grip"};
  static constexpr InputFeatureUsage<bool> gripButton{"GripButton"};
  static constexpr InputFeatureUsage<bool> primaryButton{"PrimaryButton"};
  static constexpr InputFeatureUsage<bool> secondaryButton{"SecondaryButton"};
  static constexpr InputFeatureUsage<bool> menuButton{"MenuButton"};
  static constexpr InputFeatureUsage<Vector2> primary2DAxis{"Primary2DAxis"};
  static constexpr InputFeatureUsage<bool> primary2DAxisClick{"Primary2DAxisClick"};
};

class InputDevice {
 public:
  InputDevice() = default;
  InputDevice(Player* player, XRNode node);
  bool isValid() const;
  XRNode node() const { return node_; }
  bool TryGetFeatureValue(InputFeatureUsage<bool> usage, bool& value) const;
  bool TryGetFeatureValue(InputFeatureUsage<float> usage, float& value) const;
  bool TryGetFeatureValue(InputFeatureUsage<Vector2> usage, Vector2& value) const;
  bool TryGetFeatureValue(InputFeatureUsage<Vector3> usage, Vector3& value) const;
  bool TryGetFeatureValue(InputFeatureUsage<Quaternion> usage, Quaternion& value) const;

 private:
  const XRDeviceState* state() const;
  PlayerRef player_;  // empty once that player is gone
  XRNode node_ = XRNode::Head;
};

struct InputDevices {
  // The current player's device at the node (valid while it is tracked).
  static InputDevice GetDeviceAtXRNode(XRNode node);
};

}  // namespace engine::xr
