#pragma once
// An object that XR interactors select through its colliders (its own and its children's):
// a tracked pointer whose ray meets one of them first and presses its UI press (the trigger)
// selects it; letting go ends the selection. The presses come from the XR UI input module, so
// a control drawn in front of the object takes the press instead.
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/ui/EventHandlers.h"

namespace engine::xr {

class XRSimpleInteractable : public Behaviour,
                             public ui::IPointerDownHandler,
                             public ui::IPointerUpHandler,
                             public ui::IPointerClickHandler {
 public:
  Event<> selectEntered;
  Event<> selectExited;

  bool isSelected() const { return selecting_ > 0; }

  void OnPointerDown(ui::PointerEventData& eventData) override;
  void OnPointerUp(ui::PointerEventData& eventData) override;
  // The selection happens on the press; a press and release on the object also count as a click.
  void OnPointerClick(ui::PointerEventData&) override {}

 protected:
  void OnDisable() override;

 private:
  int selecting_ = 0;  // tracked pointers holding the selection
};

}  // namespace engine::xr
