#pragma once
// UI built in code: a tinted picture; the sprite is an asset name the renderer resolves.
#include <optional>
#include <string>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine::ui {

class Image : public Behaviour {
 public:
  Color color = Color::white();
  std::string sprite;
  float fillAmount = 1.0f;
  bool raycastTarget = true;

  std::optional<std::string> DebugText() const override {
    if (sprite.empty()) return std::nullopt;
    return sprite;
  }
};

}  // namespace engine::ui
