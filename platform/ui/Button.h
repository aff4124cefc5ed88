#pragma once
// UI built in code: a clickable button.
#include "platform/core/Event.h"
#include "platform/ui/Selectable.h"

namespace engine::ui {

class Button : public Selectable, public IPointerClickHandler {
 public:
  Event<> onClick;

  // What a press does: nothing on a switched-off, inactive or non-interactable button.
  void Click() {
    if (IsInteractable() && isActiveAndEnabled()) onClick.Invoke();
  }
  void OnPointerClick(PointerEventData& eventData) override {
    if (eventData.button == PointerEventData::InputButton::Left) Click();
  }
};

}  // namespace engine::ui
