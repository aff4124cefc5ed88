#pragma once
// UI built in code: a texture drawn as it is, tinted, showing the part of it in uvRect.
#include <memory>

#include "platform/math/Math.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphic.h"

namespace engine::ui {

class RawImage : public Graphic {
 public:
  std::shared_ptr<Texture2D> texture;
  // Drawn instead of texture when set: a camera's target, for instance.
  std::shared_ptr<RenderTexture> renderTexture;
  // x, y: lower-left corner; z, w: width and height, in texture coordinates.
  Vector4 uvRect{0, 0, 1, 1};
};

}  // namespace engine::ui
