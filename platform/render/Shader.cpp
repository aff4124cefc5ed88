/*
 * Describes the built-in shaders and keeps a by-name table of them and of any added later. A new
 * registry passes each built-in description through Add, so both sorts take the same path and a
 * later Add under a taken name replaces the entry. Shaders are immutable once made and handed out
 * as shared pointers, so replacing or removing an entry changes later lookups but not the holders
 * of the old shader.
 */
#include "platform/render/Shader.h"

namespace engine {

// Scans in declaration order, so the first of two properties with the same name wins. The returned
// pointer refers into this shader's own list and is good only while the shader lives.
const ShaderProperty* Shader::FindProperty(std::string_view name) const {
  for (const ShaderProperty& p : desc_.properties)
    if (p.name == name) return &p;
  return nullptr;
}

namespace {

ShaderProperty Tex(std::string name) { return {std::move(name), ShaderPropertyType::Texture, {1, 1, 1, 1}}; }
ShaderProperty Col(std::string name, Color c) {
  return {std::move(name), ShaderPropertyType::Color, {c.r, c.g, c.b, c.a}};
}
ShaderProperty Num(std::string name, float v) { return {std::move(name), ShaderPropertyType::Float, {v, 0, 0, 0}}; }

}  // namespace

// The entries are positional: name, kind, properties, main texture property, main colour property,
// then queue and culling, which default to the geometry queue and back-face culling when left out.
std::vector<ShaderDesc> ShaderRegistry::BuiltinShaders() {
  const Color white = Color::white();
  const Color noEmission{0, 0, 0, 1};
  std::vector<ShaderDesc> out;
  // Lines: vertex colours seen from either side.
  out.push_back({"Hidden/Internal-Colored", ShaderKind::VertexColor, {Col("_Color", white)}, "", "_Color",
                 kGeometryQueue, CullMode::Off});
  out.push_back({"Unlit/Texture", ShaderKind::UnlitTexture, {Tex("_MainTex")}, "_MainTex", ""});
  out.push_back({"Unlit/Color", ShaderKind::UnlitColor, {Col("_Color", white)}, "", "_Color"});
  out.push_back({"Standard", ShaderKind::Lit,
                 {Col("_Color", white), Tex("_MainTex"), Num("_Metallic", 0), Num("_Glossiness", 0.5f),
                  Col("_EmissionColor", noEmission)},
                 "_MainTex", "_Color"});
  out.push_back({"Sprites/Default", ShaderKind::Sprite, {Tex("_MainTex"), Col("_Color", white)}, "_MainTex",
                 "_Color", kTransparentQueue, CullMode::Off});
  out.push_back({"Particles/Standard Unlit", ShaderKind::Sprite, {Tex("_MainTex"), Col("_Color", white)},
                 "_MainTex", "_Color", kTransparentQueue, CullMode::Off});
  out.push_back({"Universal Render Pipeline/Unlit", ShaderKind::UnlitTexture,
                 {Tex("_BaseMap"), Col("_BaseColor", white), Num("_Cull", 2)}, "_BaseMap", "_BaseColor"});
  out.push_back({"Universal Render Pipeline/Lit", ShaderKind::Lit,
                 {Tex("_BaseMap"), Col("_BaseColor", white), Num("_Metallic", 0), Num("_Smoothness", 0.5f),
                  Col("_EmissionColor", noEmission), Num("_Cull", 2)},
                 "_BaseMap", "_BaseColor"});
  // _Cull 0 is CullMode::Off, in step with the culling given as the last field; the two pipeline
  // entries above use 2, CullMode::Back.
  out.push_back({"Universal Render Pipeline/Particles/Unlit", ShaderKind::Sprite,
                 {Tex("_BaseMap"), Col("_BaseColor", white), Num("_Cull", 0)}, "_BaseMap", "_BaseColor",
                 kTransparentQueue, CullMode::Off});
  out.push_back({"Skybox/Procedural", ShaderKind::ProceduralSky,
                 {Num("_SunSize", 0.04f), Num("_SunSizeConvergence", 5), Num("_AtmosphereThickness", 1),
                  Col("_SkyTint", {0.5f, 0.5f, 0.5f, 1}), Col("_GroundColor", {0.369f, 0.349f, 0.341f, 1}),
                  Num("_Exposure", 1.3f)},
                 "", "", kBackgroundQueue, CullMode::Off});
  return out;
}

ShaderRegistry::ShaderRegistry() {
  for (ShaderDesc& desc : BuiltinShaders()) Add(std::move(desc));
}

std::shared_ptr<const Shader> ShaderRegistry::Find(std::string_view name) const {
  auto it = shaders_.find(name);
  return it == shaders_.end() ? nullptr : it->second;
}

std::shared_ptr<const Shader> ShaderRegistry::Add(ShaderDesc desc) {
  auto shader = std::make_shared<const Shader>(std::move(desc));
  // The key is read from the finished shader because desc has already been moved from.
  shaders_[shader->name()] = shader;
  return shader;
}

bool ShaderRegistry::Remove(std::string_view name) {
  auto it = shaders_.find(name);
  if (it == shaders_.end()) return false;
  shaders_.erase(it);
  return true;
}

std::vector<std::string> ShaderRegistry::names() const {
  std::vector<std::string> out;
  out.reserve(shaders_.size());
  // The map is ordered by name, so the list comes out sorted.
  for (const auto& [name, shader] : shaders_) out.push_back(name);
  return out;
}

}  // namespace engine
