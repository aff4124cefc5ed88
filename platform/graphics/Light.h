#pragma once
// A light that the Lit shaders of this player's cameras take in.
#include "platform/core/Component.h"
#include "platform/render/Renderer.h"

namespace engine {

enum class LightShadows { None, Hard, Soft };

class Light final : public Component {
 public:
  LightType type = LightType::Directional;
  Color color = Color::white();
  float intensity = 1;
  float range = 10;
  float spotAngle = 30;  // full cone, degrees
  // Kept for the scene's code; the software renderer draws no shadows.
  LightShadows shadows = LightShadows::None;
  float shadowStrength = 1;

  // The light as the renderer takes it, placed where the object is.
  LightItem ToItem() const;
};

}  // namespace engine
