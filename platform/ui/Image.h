#pragma once
// UI built in code: a tinted picture; the sprite is an asset name the renderer resolves.
#include <optional>
#include <string>

#include "platform/ui/Graphic.h"

namespace engine::ui {

enum class FillMethod { Horizontal, Vertical };
enum class OriginHorizontal { Left, Right };

class Image : public Graphic {
 public:
  std::string sprite;
  // Share of the picture shown, from fillOrigin along fillMethod (0..1).
  float fillAmount = 1.0f;
  FillMethod fillMethod = FillMethod::Horizontal;
  OriginHorizontal fillOrigin = OriginHorizontal::Left;
  // Shrinks the drawn picture to the sprite's aspect inside the rectangle.
  bool preserveAspect = false;

  std::optional<std::string> DebugText() const override {
    if (sprite.empty()) return std::nullopt;
    return sprite;
  }
};

}  // namespace engine::ui
