#pragma once
// UI built in code: a clickable button.
#include "platform/core/Component.h"
#include "platform/core/Event.h"

namespace engine::ui {

class Button : public Behaviour {
 public:
  bool interactable = true;
  Event<> onClick;

  // What a press does: nothing on a switched-off, inactive or non-interactable button.
  void Click() {
    if (interactable && isActiveAndEnabled()) onClick.Invoke();
  }
};

}  // namespace engine::ui
