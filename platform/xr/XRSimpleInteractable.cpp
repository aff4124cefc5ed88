#include "platform/xr/XRSimpleInteractable.h"

#include "platform/ui/PointerEventData.h"

namespace engine::xr {

void XRSimpleInteractable::OnPointerDown(ui::PointerEventData& eventData) {
  // Only interactors select; the mouse on the screen does not reach objects in the scene.
  if (!eventData.isTrackedDevice || !isActiveAndEnabled()) return;
  ++selecting_;
  selectEntered.Invoke();
}

void XRSimpleInteractable::OnPointerUp(ui::PointerEventData& eventData) {
  if (!eventData.isTrackedDevice || selecting_ == 0) return;
  --selecting_;
  selectExited.Invoke();
}

void XRSimpleInteractable::OnDisable() {
  const bool was = selecting_ > 0;
  selecting_ = 0;
  if (was) selectExited.Invoke();
}

}  // namespace engine::xr
