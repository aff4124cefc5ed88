#include "platform/xr/XRRig.h"

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/xr/XRManagement.h"

namespace engine::xr {

XROrigin* XROrigin::Find() {
  for (XROrigin* o : Player::Current().FindObjectsOfType<XROrigin>())
    if (o->isActiveAndEnabled()) return o;
  return nullptr;
}

void TrackedPoseDriver::ApplyPose() {
  applied_ = false;
  if (!XRRunning(player())) return;  // no tracking without XR: the object stays where it is
  const XRInputSubsystem& input = XRInputSubsystem::Of(player());
  const XRDeviceState& s = input.device(node);
  Transform& t = transform();
  if (s.isTracked) {
    if (trackingType != TrackingType::RotationOnly) t.set_localPosition(s.position);
    if (trackingType != TrackingType::PositionOnly) t.set_localRotation(s.rotation);
  }
  applied_ = true;
  appliedNode_ = node;
  appliedType_ = trackingType;
  appliedDevice_ = input.poseVersion(node);
  appliedPose_ = t.poseVersion();
}

void TrackedPoseDriver::FollowDevice(const XRInputSubsystem& input) {
  // Applying the same device pose to an object whose local pose is as it was left changes
  // nothing, whether the driver is active or not; XR stopping since makes applying a no-op too.
  if (applied_ && appliedNode_ == node && appliedType_ == trackingType && appliedDevice_ == input.poseVersion(node) &&
      appliedPose_ == transform().poseVersion())
    return;
  if (isActiveAndEnabled()) ApplyPose();
}

void TrackedPoseDriver::OnEnable() {
  XRInputSubsystem::Of(player()).AddDriver(*this);
  ApplyPose();
}

void TrackedPoseDriver::OnDisable() { XRInputSubsystem::Of(player()).RemoveDriver(*this); }

const XRDeviceState& XRController::state() const { return XRInputSubsystem::Of(player()).device(node); }

InputButtonReader XRController::triggerInput() const {
  Ref<const XRController> self(this);
  return {[self] { return self ? self->trigger() : 0.0f; }};
}

InputButtonReader XRController::gripInput() const {
  Ref<const XRController> self(this);
  return {[self] { return self ? self->grip() : 0.0f; }};
}

XRController* XRController::ForNode(XRNode node) {
  for (XRController* c : Player::Current().FindObjectsOfType<XRController>())
    if (c->node == node && c->isActiveAndEnabled()) return c;
  return nullptr;
}

}  // namespace engine::xr
