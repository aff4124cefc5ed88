#pragma once
// Pictures the UI names by text: those registered by code, else the built-in resource of
// that name (assets/Resources/NAME.png or .jpg), loaded once per player.
#include <memory>
#include <string>
#include <string_view>

#include "platform/render/Texture.h"

namespace engine::ui {

struct Sprites {
  // Registers (or replaces, or with null removes) the picture of a name for the current player.
  static void Register(std::string_view name, std::shared_ptr<Texture2D> texture);
  // Null when no picture has the name: the image then shows its colour alone.
  static std::shared_ptr<Texture2D> Find(std::string_view name);
};

}  // namespace engine::ui
