#pragma once
// Shaders of the kinds an app registers for itself, for platform tests that draw with them
// (the player knows only the engine's built-in ones).
#include "platform/render/Shader.h"

namespace testing_support {

inline void AddTestShaders(engine::ShaderRegistry& registry) {
  using engine::ShaderKind;
  using engine::ShaderProperty;
  using engine::ShaderPropertyType;
  const ShaderProperty mainTex{"_MainTex", ShaderPropertyType::Texture, {1, 1, 1, 1}};
  const ShaderProperty color{"_Color", ShaderPropertyType::Color, {1, 1, 1, 1}};
  const ShaderProperty cull{"_Cull", ShaderPropertyType::Float, {2, 0, 0, 0}};
  registry.Add({"Test/UnlitTexture", ShaderKind::UnlitTexture, {mainTex, color, cull}, "_MainTex", "_Color"});
  registry.Add({"Test/UnlitTextureInside", ShaderKind::UnlitTexture, {mainTex, color}, "_MainTex", "_Color",
                engine::kGeometryQueue, engine::CullMode::Front});
  registry.Add({"Test/SunlitTexture", ShaderKind::SunlitTexture, {mainTex, color}, "_MainTex", "_Color"});
  registry.Add({"Test/FlatColor", ShaderKind::VertexColor, {color}, "", "_Color"});
}

}  // namespace testing_support
