/*
 * Queues changes to the head and hands and plays them into the device states at the player's input
 * step. The setters only append to the queue; Apply saves the current states as the previous ones,
 * works through the queue in order, lets the registered pose drivers follow and then raises
 * updated_. Of creates that link to the input step on its first call for a player. InputDevice is
 * a light handle that looks the applied state up on each query and answers only while XR is
 * running and the device is tracked.
 */
#include "platform/xr/XRInput.h"

#include <set>

#include "platform/core/Player.h"
#include "platform/xr/XRManagement.h"
#include "platform/xr/XRRig.h"

namespace engine::xr {

namespace {
// Apply calls this on the state before and after a change to see whether a control crosses between
// pressed and released.
bool Pressed(const XRDeviceState& s, XRControl control) {
  switch (control) {
    case XRControl::Trigger: return s.triggerButton();
    case XRControl::Grip: return s.gripButton();
    case XRControl::PrimaryButton: return s.primaryButton;
    case XRControl::SecondaryButton: return s.secondaryButton;
    case XRControl::MenuButton: return s.menuButton;
    case XRControl::ThumbstickClick: return s.thumbstickClick;
  }
  return false;
}
}  // namespace

XRInputSubsystem::XRInputSubsystem() {
  // Standing at the origin, controllers held a little ahead and below the eyes.
  devices_[Index(XRNode::Head)].position = {0, 1.6f, 0};
  devices_[Index(XRNode::LeftHand)].position = {-0.2f, 1.3f, 0.3f};
  devices_[Index(XRNode::RightHand)].position = {0.2f, 1.3f, 0.3f};
  // Previous starts equal to current, so nothing seems to have changed before the first Apply.
  for (std::size_t i = 0; i < 3; ++i) previous_[i] = devices_[i];
}

XRInputSubsystem& XRInputSubsystem::Of(Player& player) {
  XRInputSubsystem& s = player.Statics<XRInputSubsystem>();
  // player_ is empty only on the first call, so Apply is connected once; a second connection would
  // run it twice per step and wipe out the difference between previous and current.
  if (!s.player_) {
    s.player_ = &player;
    s.inputConnection_ = ScopedConnection(player.inputStep(), player.inputStep().Connect([&s] { s.Apply(); }));
  }
  return s;
}

XRInputSubsystem& XRInputSubsystem::Current() { return Of(Player::Current()); }

void XRInputSubsystem::SetPose(XRNode node, Vector3 position, Quaternion rotation) {
  Change c{node, Change::Pose};
  c.position = position;
  c.rotation = rotation.normalized();
  queue_.push_back(c);
}

void XRInputSubsystem::SetTracked(XRNode node, bool tracked) {
  Change c{node, Change::Tracked};
  c.value = tracked ? 1.0f : 0.0f;
  queue_.push_back(c);
}

void XRInputSubsystem::SetControl(XRNode node, XRControl control, float value) {
  Change c{node, Change::Control};
  c.control = control;
  // Values outside 0..1 are cut to the nearer end: 1.4 is queued as 1 and -0.2 as 0.
  c.value = value < 0 ? 0 : (value > 1 ? 1 : value);
  queue_.push_back(c);
}

void XRInputSubsystem::SetThumbstick(XRNode node, Vector2 value) {
  Change c{node, Change::Thumbstick};
  c.stick = value;
  queue_.push_back(c);
}

// Used both by Apply and by pending, so a preview and the real update treat a change alike.
// Trigger and grip keep their analog value, while the buttons turn into pressed from 0.5 up.
void XRInputSubsystem::ApplyTo(XRDeviceState& s, const Change& c) {
  switch (c.kind) {
    case Change::Pose:
      s.position = c.position;
      s.rotation = c.rotation;
      break;
    case Change::Tracked: s.isTracked = c.value > 0.5f; break;
    case Change::Thumbstick: s.thumbstick = c.stick; break;
    case Change::Control:
      switch (c.control) {
        case XRControl::Trigger: s.trigger = c.value; break;
        case XRControl::Grip: s.grip = c.value; break;
        case XRControl::PrimaryButton: s.primaryButton = c.value >= 0.5f; break;
        case XRControl::SecondaryButton: s.secondaryButton = c.value >= 0.5f; break;
        case XRControl::MenuButton: s.menuButton = c.value >= 0.5f; break;
        case XRControl::ThumbstickClick: s.thumbstickClick = c.value >= 0.5f; break;
      }
      break;
  }
}

// The state as it will be once the whole queue is applied, worked out on a copy. Apply may need
// several frames to get there, since it holds back repeated presses.
XRDeviceState XRInputSubsystem::pending(XRNode node) const {
  XRDeviceState s = devices_[Index(node)];
  for (const Change& c : queue_)
    if (c.node == node) ApplyTo(s, c);
  return s;
}

void XRInputSubsystem::Apply() {
  for (std::size_t i = 0; i < 3; ++i) previous_[i] = devices_[i];
  // A control that was pressed or released this frame waits for the next frame before it
  // changes again, so a press and release handed over together still span two frames.
  std::set<std::pair<int, int>> changed;
  while (!queue_.empty()) {
    const Change& c = queue_.front();
    if (c.kind == Change::Control) {
      XRDeviceState& s = devices_[Index(c.node)];
      // Tried on a copy first, so a change that has to wait leaves the device state untouched.
      XRDeviceState next = s;
      ApplyTo(next, c);
      if (Pressed(s, c.control) != Pressed(next, c.control)) {
        auto id = std::make_pair(static_cast<int>(c.node), static_cast<int>(c.control));
        // With a press and a release of PrimaryButton queued together, the first frame applies the
        // press and stops at the release, and the next frame applies it. Everything queued behind
        // it waits too, other devices' poses included, which keeps the changes in order.
        if (changed.count(id)) break;
        changed.insert(id);
      }
      s = next;
    } else {
      ApplyTo(devices_[Index(c.node)], c);
      // Counts applied pose and tracking changes, even when the new value equals the old one;
      // thumbstick and control changes leave it alone.
      if (c.kind != Change::Thumbstick) ++poseVersions_[Index(c.node)];
    }
    // c refers to the front entry, so it may be removed only after its last use. A break above
    // skips this and leaves the entry for the next frame.
    queue_.pop_front();
  }
  // Moving a driver's object calls nothing back, so the list holds still while it is walked.
  for (const Ref<TrackedPoseDriver>& ref : drivers_)
    if (TrackedPoseDriver* d = ref.get()) d->FollowDevice(*this);
  // Raised last, so listeners see the new device states and the drivers already moved.
  updated_.Invoke();
}

void XRInputSubsystem::AddDriver(TrackedPoseDriver& driver) {
  Ref<TrackedPoseDriver> ref(&driver);
  // Adding a driver twice has no effect; a second entry would make it follow the device twice per
  // step.
  for (const auto& d : drivers_)
    if (d == ref) return;
  drivers_.push_back(std::move(ref));
}

void XRInputSubsystem::RemoveDriver(TrackedPoseDriver& driver) {
  const Ref<TrackedPoseDriver> ref(&driver);
  // Entries whose driver is already gone are swept out along with the one being removed.
  std::erase_if(drivers_, [&](const Ref<TrackedPoseDriver>& d) { return d == ref || !d.getEvenIfDestroying(); });
}

InputDevice::InputDevice(Player* player, XRNode node) : player_(player ? player->ref() : PlayerRef()), node_(node) {}

// Looked up anew on each query, so the handle keeps no pointer into the subsystem. A null or
// vanished player, XR not running and an untracked device all give null, which makes the feature
// queries return false.
const XRDeviceState* InputDevice::state() const {
  Player* player = player_.get();
  if (!player || !XRRunning(*player)) return nullptr;
  const XRDeviceState& s = XRInputSubsystem::Of(*player).device(node_);
  return s.isTracked ? &s : nullptr;
}

bool InputDevice::isValid() const { return state() != nullptr; }

bool InputDevice::TryGetFeatureValue(InputFeatureUsage<bool> usage, bool& value) const {
  const XRDeviceState* s = state();
  if (!s) return false;
  std::string n = usage.name;
  // state() has already refused an untracked device, so this yields true whenever it is reached;
  // losing tracking shows as a failed query, not as a false value.
  if (n == "IsTracked") value = s->isTracked;
  else if (n == "TriggerButton") value = s->triggerButton();
  else if (n == "GripButton") value = s->gripButton();
  else if (n == "PrimaryButton") value = s->primaryButton;
  else if (n == "SecondaryButton") value = s->secondaryButton;
  else if (n == "MenuButton") value = s->menuButton;
  else if (n == "Primary2DAxisClick") value = s->thumbstickClick;
  else return false;
  // For the head only IsTracked succeeds. A button name asked of it returns false, so callers
  // should use the value only when the call returns true.
  return node_ != XRNode::Head || n == "IsTracked";
}

bool InputDevice::TryGetFeatureValue(InputFeatureUsage<float> usage, float& value) const {
  const XRDeviceState* s = state();
  if (!s || node_ == XRNode::Head) return false;
  std::string n = usage.name;
  if (n == "Trigger") value = s->trigger;
  else if (n == "Grip") value = s->grip;
  else return false;
  return true;
}

bool InputDevice::TryGetFeatureValue(InputFeatureUsage<Vector2> usage, Vector2& value) const {
  const XRDeviceState* s = state();
  if (!s || node_ == XRNode::Head || std::string(usage.name) != "Primary2DAxis") return false;
  value = s->thumbstick;
  return true;
}

bool InputDevice::TryGetFeatureValue(InputFeatureUsage<Vector3> usage, Vector3& value) const {
  const XRDeviceState* s = state();
  if (!s || std::string(usage.name) != "DevicePosition") return false;
  value = s->position;
  return true;
}

bool InputDevice::TryGetFeatureValue(InputFeatureUsage<Quaternion> usage, Quaternion& value) const {
  const XRDeviceState* s = state();
  if (!s || std::string(usage.name) != "DeviceRotation") return false;
  value = s->rotation;
  return true;
}

InputDevice InputDevices::GetDeviceAtXRNode(XRNode node) {
  Player& p = Player::Current();
  // Called for its side effect: it makes sure the subsystem is connected to the input step, so
  // queued changes get applied even if nothing else has asked for it yet.
  XRInputSubsystem::Of(p);
  return InputDevice(&p, node);
}

}  // namespace engine::xr
