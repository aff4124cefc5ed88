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
    if (eventData.button != PointerEventData::InputButton::Left) return;
    if (skipPointerClick_) {
      skipPointerClick_ = false;
      eventData.Use();
      return;
    }
    Click();
  }
  // Another path (a ray press handler of the app) clicked the button for the press in progress:
  // the pointer release that ends that press does not click it a second time. Until that release
  // swallows it, AllowPointerClick takes it back.
  void SkipPointerClickOfPress() { skipPointerClick_ = true; }
  void AllowPointerClick() { skipPointerClick_ = false; }
  bool skipsPointerClick() const { return skipPointerClick_; }

 private:
  bool skipPointerClick_ = false;
};

}  // namespace engine::ui
