#pragma once
// UI built in code: an on/off toggle.
#include "platform/core/Event.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Selectable.h"

namespace engine::ui {

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  Event<bool> onValueChanged;
  // The check mark: shown while the toggle is on.
  Ref<Graphic> graphic;

  bool isOn() const { return isOn_; }
  // Notifies only on a change.
  void set_isOn(bool value) {
    if (value == isOn_) return;
    isOn_ = value;
    ShowGraphic();
    onValueChanged.Invoke(isOn_);
  }
  void SetIsOnWithoutNotify(bool value) {
    isOn_ = value;
    ShowGraphic();
  }
  // What a press does: flips the state of an active, interactable toggle.
  void Click() {
    if (IsInteractable() && isActiveAndEnabled()) set_isOn(!isOn_);
  }
  void OnPointerClick(PointerEventData& eventData) override {
    if (eventData.button == PointerEventData::InputButton::Left) Click();
  }

 protected:
  void OnEnable() override {
    Selectable::OnEnable();
    ShowGraphic();
  }

 private:
  void ShowGraphic() {
    if (Graphic* g = graphic.get()) g->set_enabled(isOn_);
  }
  bool isOn_ = false;
};

}  // namespace engine::ui
