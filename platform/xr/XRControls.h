#pragma once
// Grabbable XR controls: a rotary knob with a 0..1 value and a two-way lever. Held, they follow
// the hand: the knob by where the hand stands around its axis, the lever by whether the hand is
// ahead of or behind its pivot.
#include "platform/xr/XRInteraction.h"

namespace engine::xr {

class XRKnob : public XRBaseInteractable {
 public:
  // Turned by the hand between these angles about the knob's up axis.
  float minAngle = -90;
  float maxAngle = 90;
  // Turned to show the value; unset, nothing turns.
  Ref<Transform> handle;
  Event<float> onValueChange;

  float value() const { return value_; }
  // Clamped to 0..1; raises the change event on every set, changed or not.
  void set_value(float v);

 protected:
  void LateUpdate() override;

 private:
  float value_ = 0;
};

class XRLever : public XRBaseInteractable {
 public:
  float maxAngle = 30;  // the handle's tilt either way
  Ref<Transform> handle;
  Event<> onLeverActivate;
  Event<> onLeverDeactivate;

  bool value() const { return value_; }
  // Raises the activate or deactivate event only when the value changes.
  void set_value(bool v);

 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  void ShowHandle();
  bool value_ = false;
};

}  // namespace engine::xr
