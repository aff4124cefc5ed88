/*
 * Turns a left press or drag into a fraction of the slider's length, and shows the value by moving
 * the anchors of the fill and handle rectangles. UpdateDrag() and UpdateVisuals() read the
 * direction the same way, so the handle's place matches the point that gives its value.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/RectTransform.h"

namespace engine::ui {

void Slider::OnPointerDown(PointerEventData& eventData) {
  Selectable::OnPointerDown(eventData);
  if (eventData.button == PointerEventData::InputButton::Left) UpdateDrag(eventData);
}

void Slider::OnDrag(PointerEventData& eventData) {
  if (eventData.button == PointerEventData::InputButton::Left) UpdateDrag(eventData);
}

void Slider::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

void Slider::UpdateDrag(PointerEventData& eventData) {
  if (!IsInteractable()) return;
  auto* rect = GetComponent<RectTransform>();
  if (!rect) return;
  Vector2 local;
  if (!eventData.LocalPointOn(*rect, local)) return;
  Rect r = rect->rect();
  const bool horizontal = direction == Direction::LeftToRight || direction == Direction::RightToLeft;
  float extent = horizontal ? r.width : r.height;
  // Guards the division below.
  if (extent <= 0) return;
  // r.x is the left edge relative to the pivot: with width 200 and r.x = -100, a point at 50 gives
  // 0.75, or 0.25 from right to left.
  float t = horizontal ? (local.x - r.x) / extent : (local.y - r.y) / extent;
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1 - t;
  set_normalizedValue(t);
}

void Slider::UpdateVisuals() {
  float t = normalizedValue();
  const bool horizontal = direction == Direction::LeftToRight || direction == Direction::RightToLeft;
  const bool reversed = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  auto place = [&](RectTransform& r, bool fill) {
    // Works on copies, so the anchors across the sliding axis are written back unchanged.
    Vector2 min = r.anchorMin, max = r.anchorMax;
    float& lo = horizontal ? min.x : min.y;
    float& hi = horizontal ? max.x : max.y;
    if (fill) {
      // At t = 0.25 the fill spans 0 to 0.25, or 0.75 to 1 when reversed.
      lo = reversed ? 1 - t : 0;
      hi = reversed ? 1 : t;
    } else {
      // Equal anchors add nothing to the handle's size along this axis, so it keeps its sizeDelta.
      lo = hi = reversed ? 1 - t : t;
    }
    r.anchorMin = min;
    r.anchorMax = max;
  };
  if (RectTransform* fill = fillRect.get()) place(*fill, true);
  if (RectTransform* handle = handleRect.get()) place(*handle, false);
}

}  // namespace engine::ui
