/*
 * Lets a held knob or lever follow the hand: LateUpdate brings the holder's attach point into the
 * control's local space, derives a value and passes it to set_value, which turns the handle and
 * raises the events.
 */
#include "platform/xr/XRControls.h"

#include <algorithm>
#include <cmath>

namespace engine::xr {

namespace {
constexpr float kDegrees = 57.29578f;
}

void XRKnob::set_value(float v) {
  // NaN would pass through clamp, so it is turned into 0 first.
  value_ = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
  if (Transform* h = handle.get())
    h->set_localRotation(Quaternion::AngleAxis(minAngle + (maxAngle - minAngle) * value_, Vector3::up()));
  onValueChange.Invoke(value_);
}

void XRKnob::LateUpdate() {
  XRBaseInteractor* holder = firstInteractorSelecting();
  if (!holder || maxAngle <= minAngle) return;
  const Vector3 local = transform().InverseTransformPoint(holder->attach().position());
  if (std::fabs(local.x) + std::fabs(local.z) < 1e-4f) return;  // on the axis: no direction
  const float angle = std::clamp(std::atan2(local.x, local.z) * kDegrees, minAngle, maxAngle);
  // Straight ahead is 0 degrees and +x is 90. With limits -90 and 90, a hand ahead gives 0.5 and
  // one at 135 degrees is clamped to 90 and gives 1.
  const float next = (angle - minAngle) / (maxAngle - minAngle);
  // set_value raises its event on every call, so tiny changes are dropped to keep a still hand
  // quiet.
  if (std::fabs(next - value_) > 1e-3f) set_value(next);
}

void XRLever::set_value(bool v) {
  if (v == value_) return;
  value_ = v;
  ShowHandle();
  (value_ ? onLeverActivate : onLeverDeactivate).Invoke();
}

// set_value returns early on an unchanged value, so the starting tilt has to be shown here.
void XRLever::Start() { ShowHandle(); }

void XRLever::ShowHandle() {
  if (Transform* h = handle.get()) h->set_localRotation(Quaternion::AngleAxis(value_ ? maxAngle : -maxAngle, Vector3::right()));
}

void XRLever::LateUpdate() {
  XRBaseInteractor* holder = firstInteractorSelecting();
  if (!holder) return;
  const Vector3 local = transform().InverseTransformPoint(holder->attach().position());
  // A dead band around the pivot, so a hand resting there does not flicker the lever.
  if (local.z > 0.02f) set_value(true);
  else if (local.z < -0.02f) set_value(false);
}

}  // namespace engine::xr
