#pragma once
// A text's or image's copy drawn behind it, offset and in one colour.
#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine::ui {

class Shadow : public Behaviour {
 public:
  Color effectColor{0, 0, 0, 0.5f};
  Vector2 effectDistance{1, -1};  // UI units
  bool useGraphicAlpha = true;
};

}  // namespace engine::ui
