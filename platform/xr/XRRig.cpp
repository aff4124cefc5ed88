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
  if (!XRRunning(player())) return;  // no tracking without XR: the object stays where it is
  const XRDeviceState& s = XRInputSubsystem::Of(player()).device(node);
  if (!s.isTracked) return;
  Transform& t = transform();
  if (trackingType != TrackingType::RotationOnly) t.set_localPosition(s.position);
  if (trackingType != TrackingType::PositionOnly) t.set_localRotation(s.rotation);
}

void TrackedPoseDriver::OnEnable() {
  XRInputSubsystem& input = XRInputSubsystem::Of(player());
  Ref<TrackedPoseDriver> self(this);
  connection_ = ScopedConnection(input.updated(), input.updated().Connect([self] {
    if (TrackedPoseDriver* d = self.get(); d && d->isActiveAndEnabled()) d->ApplyPose();
  }));
  ApplyPose();
}

void TrackedPoseDriver::OnDisable() { connection_.Reset(); }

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
