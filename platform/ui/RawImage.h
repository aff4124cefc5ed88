#pragma once
// UI built in code: a texture drawn as it is, tinted, showing the part of it in uvRect.
#include <memory>

#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/render/Texture.h"

namespace engine::ui {

class RawImage : public Behaviour {
 public:
  std::shared_ptr<Texture2D> texture;
  Color color = Color::white();
  // x, y: lower-left corner; z, w: width and height, in texture coordinates.
  Vector4 uvRect{0, 0, 1, 1};
  bool raycastTarget = true;
};

}  // namespace engine::ui
