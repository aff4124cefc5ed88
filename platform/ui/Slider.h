#pragma once
// UI built in code: a value slider between two bounds, dragged along its rectangle.
#include <algorithm>
#include <cmath>

#include "platform/core/Event.h"
#include "platform/ui/Selectable.h"

namespace engine::ui {

class RectTransform;

class Slider : public Selectable, public IInitializePotentialDragHandler, public IDragHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

  bool wholeNumbers = false;
  Direction direction = Direction::LeftToRight;
  // Optional: the fill stretches to the value, the handle sits at it.
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;
  Event<float> onValueChanged;

  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  // Bounds given the wrong way round are swapped; the value is kept inside them.
  void SetBounds(float minValue, float maxValue) {
    min_ = std::min(minValue, maxValue);
    max_ = std::max(minValue, maxValue);
    set_value(value_);
  }
  float value() const { return value_; }
  // Clamped (and rounded for whole numbers); notifies only on a change.
  void set_value(float v) {
    float next = Clamped(v);
    if (next == value_) return;
    value_ = next;
    UpdateVisuals();
    onValueChanged.Invoke(value_);
  }
  void SetValueWithoutNotify(float v) {
    value_ = Clamped(v);
    UpdateVisuals();
  }
  // 0..1 along the bounds; 0 when the bounds are equal.
  float normalizedValue() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0f; }
  void set_normalizedValue(float t) { set_value(min_ + (max_ - min_) * std::clamp(t, 0.0f, 1.0f)); }

  void OnPointerDown(PointerEventData& eventData) override;
  void OnInitializePotentialDrag(PointerEventData& eventData) override { eventData.useDragThreshold = false; }
  void OnDrag(PointerEventData& eventData) override;

 protected:
  void OnEnable() override;

 private:
  void UpdateDrag(PointerEventData& eventData);
  void UpdateVisuals();
  float Clamped(float v) const {
    if (std::isnan(v)) v = min_;
    v = std::clamp(v, min_, max_);
    return wholeNumbers ? std::round(v) : v;
  }
  float min_ = 0, max_ = 1, value_ = 0;
};

}  // namespace engine::ui
