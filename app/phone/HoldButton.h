#pragma once
// A hold mark of the phone HUD: held from the pointer going down on it until it lifts, leaves
// the mark, or the mark is switched off (so switching the HUD off stops every held movement).
#include "platform/core/Component.h"
#include "platform/ui/Button.h"
#include "platform/ui/EventHandlers.h"

namespace Tarvel::XR {

class HoldButton : public engine::Behaviour,
                   public engine::ui::IPointerDownHandler,
                   public engine::ui::IPointerUpHandler,
                   public engine::ui::IPointerExitHandler {
 public:
  bool Held = false;

  void OnPointerDown(engine::ui::PointerEventData&) override { Held = true; }
  void OnPointerUp(engine::ui::PointerEventData&) override { Held = false; }
  void OnPointerExit(engine::ui::PointerEventData&) override { Held = false; }

 protected:
  void OnDisable() override { Held = false; }
};

// A HUD button. A finger's tap on it reaches it through the rig's tap handling (PressHud), so the
// UI's own click of the same touch is dropped and the action fires once; a mouse click comes
// through the UI as usual.
class PhoneTapButton : public engine::ui::Button {
 public:
  void OnPointerClick(engine::ui::PointerEventData& eventData) override {
    if (!eventData.isTouch) Button::OnPointerClick(eventData);
  }
};

}  // namespace Tarvel::XR
