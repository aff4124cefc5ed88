#pragma once
// Clips the UI below an object to that object's rectangle.
#include "platform/core/Component.h"

namespace engine::ui {

// With a graphic on the same object: the graphic shows the mask's shape (drawn unless
// showMaskGraphic is off); either way the children are clipped to the rectangle.
class Mask : public Behaviour {
 public:
  bool showMaskGraphic = true;
};

// Clips the children to the rectangle; draws nothing itself.
class RectMask2D : public Behaviour {};

}  // namespace engine::ui
