#pragma once
// UI built in code: a value slider between two bounds.
#include <algorithm>
#include <cmath>

#include "platform/core/Component.h"
#include "platform/core/Event.h"

namespace engine::ui {

class Slider : public Behaviour {
 public:
  bool interactable = true;
  bool wholeNumbers = false;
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
    onValueChanged.Invoke(value_);
  }
  void SetValueWithoutNotify(float v) { value_ = Clamped(v); }
  // 0..1 along the bounds; 0 when the bounds are equal.
  float normalizedValue() const { return max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.0f; }
  void set_normalizedValue(float t) { set_value(min_ + (max_ - min_) * std::clamp(t, 0.0f, 1.0f)); }

 private:
  float Clamped(float v) const {
    if (std::isnan(v)) v = min_;
    v = std::clamp(v, min_, max_);
    return wholeNumbers ? std::round(v) : v;
  }
  float min_ = 0, max_ = 1, value_ = 0;
};

}  // namespace engine::ui
