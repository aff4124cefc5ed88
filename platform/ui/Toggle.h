#pragma once
// UI built in code: an on/off toggle.
#include "platform/core/Component.h"
#include "platform/core/Event.h"

namespace engine::ui {

class Toggle : public Behaviour {
 public:
  bool interactable = true;
  Event<bool> onValueChanged;

  bool isOn() const { return isOn_; }
  // Notifies only on a change.
  void set_isOn(bool value) {
    if (value == isOn_) return;
    isOn_ = value;
    onValueChanged.Invoke(isOn_);
  }
  void SetIsOnWithoutNotify(bool value) { isOn_ = value; }
  // What a press does: flips the state of an active, interactable toggle.
  void Click() {
    if (interactable && isActiveAndEnabled()) set_isOn(!isOn_);
  }

 private:
  bool isOn_ = false;
};

}  // namespace engine::ui
