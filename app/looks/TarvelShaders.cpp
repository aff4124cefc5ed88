/*
 * Describes the app's own shaders and adds them to the player's registry.
 */
#include "app/looks/TarvelShaders.h"

#include "platform/graphics/Graphics.h"

namespace Tarvel::UI {

// Materials find these shaders and their properties by name, so renaming one here sends
// TarvelTexturedUnlit to its fallbacks. The "Inside" variant culls front faces, which leaves the
// inner side of a closed mesh visible.
std::vector<engine::ShaderDesc> TarvelShaders::Descs() {
  using engine::ShaderProperty;
  using engine::ShaderPropertyType;
  const engine::Color white = engine::Color::white();
  const ShaderProperty mainTex{"_MainTex", ShaderPropertyType::Texture, {1, 1, 1, 1}};
  const ShaderProperty color{"_Color", ShaderPropertyType::Color, {white.r, white.g, white.b, white.a}};
  const ShaderProperty cull{"_Cull", ShaderPropertyType::Float, {2, 0, 0, 0}};
  return {
      {"Tarvel/UnlitTexture", engine::ShaderKind::UnlitTexture, {mainTex, color, cull}, "_MainTex", "_Color"},
      {"Tarvel/UnlitTextureInside", engine::ShaderKind::UnlitTexture, {mainTex, color}, "_MainTex", "_Color",
       engine::kGeometryQueue, engine::CullMode::Front},
      {"Tarvel/SunlitTexture", engine::ShaderKind::SunlitTexture, {mainTex, color}, "_MainTex", "_Color"},
      {"Tarvel/FlatColor", engine::ShaderKind::VertexColor, {color}, "", "_Color"},
  };
}

void TarvelShaders::Register() {
  auto& registry = engine::Graphics::Current().shaders;
  // Descs() returns a fresh vector that lives until the loop ends, so its entries can be moved
  // from.
  for (engine::ShaderDesc& desc : Descs()) registry.Add(std::move(desc));
}

}  // namespace Tarvel::UI
