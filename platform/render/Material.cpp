/*
 * Stores a material's property values by name and answers reads by falling back from the material
 * to its shader. PropertyValues reports whether a value was set, and the Material getters use that
 * to choose between the stored value, the shader's default and a fixed fallback. The main colour
 * and main texture calls ask the shader for the property's name and then go through the same named
 * getters and setters. Texture scale and offset sit in a table of their own, outside values().
 */
#include "platform/render/Material.h"

namespace engine {

void PropertyValues::SetTexture(std::string_view name, std::shared_ptr<Texture2D> texture) {
  textures_[std::string(name)] = std::move(texture);
}

// The outer optional tells a texture never set from one deliberately set to null.
std::optional<std::shared_ptr<Texture2D>> PropertyValues::FindTexture(std::string_view name) const {
  // The maps compare with std::less<>, so a string_view is looked up without building a string.
  auto it = textures_.find(name);
  if (it == textures_.end()) return std::nullopt;
  return it->second;
}

std::optional<Vector4> PropertyValues::FindVector(std::string_view name) const {
  auto it = vectors_.find(name);
  if (it == vectors_.end()) return std::nullopt;
  return it->second;
}

std::optional<float> PropertyValues::FindFloat(std::string_view name) const {
  auto it = floats_.find(name);
  if (it == floats_.end()) return std::nullopt;
  return it->second;
}

void PropertyValues::Clear() {
  textures_.clear();
  vectors_.clear();
  floats_.clear();
}

Material::Material(std::shared_ptr<const Shader> shader) : shader_(std::move(shader)) {}

std::shared_ptr<Texture2D> Material::GetTexture(std::string_view name) const {
  if (auto t = values_.FindTexture(name)) return *t;
  return nullptr;
}

// Reads only the vector table, so a number stored with SetFloat under the same name is not seen
// here.
Vector4 Material::GetVector(std::string_view name) const {
  if (auto v = values_.FindVector(name)) return *v;
  if (shader_)
    if (const ShaderProperty* p = shader_->FindProperty(name)) return p->defaultValue;
  return {};
}

Color Material::GetColor(std::string_view name) const {
  Vector4 v = GetVector(name);
  return {v.x, v.y, v.z, v.w};
}

float Material::GetFloat(std::string_view name) const {
  if (auto v = values_.FindFloat(name)) return *v;
  // A shader default is held as four floats; a single number is its x.
  if (shader_)
    if (const ShaderProperty* p = shader_->FindProperty(name)) return p->defaultValue.x;
  return 0;
}

void Material::SetTextureScale(std::string_view name, Vector2 scale) {
  // Creates the entry if needed with scale 1, 1 and offset 0, 0, so setting one of the two leaves
  // the other neutral.
  transforms_[std::string(name)].scale = scale;
}

void Material::SetTextureOffset(std::string_view name, Vector2 offset) {
  transforms_[std::string(name)].offset = offset;
}

Vector2 Material::GetTextureScale(std::string_view name) const {
  auto it = transforms_.find(name);
  return it == transforms_.end() ? Vector2{1, 1} : it->second.scale;
}

Vector2 Material::GetTextureOffset(std::string_view name) const {
  auto it = transforms_.find(name);
  return it == transforms_.end() ? Vector2{0, 0} : it->second.offset;
}

Color Material::color() const {
  // White is the answer only when there is no main colour property; one that exists but is unset
  // reads as the shader's default.
  if (!shader_ || shader_->mainColorProperty().empty()) return Color::white();
  return GetColor(shader_->mainColorProperty());
}

void Material::set_color(Color value) {
  if (shader_ && !shader_->mainColorProperty().empty()) SetColor(shader_->mainColorProperty(), value);
}

std::shared_ptr<Texture2D> Material::mainTexture() const {
  if (!shader_ || shader_->mainTextureProperty().empty()) return nullptr;
  return GetTexture(shader_->mainTextureProperty());
}

void Material::set_mainTexture(std::shared_ptr<Texture2D> texture) {
  if (shader_ && !shader_->mainTextureProperty().empty()) SetTexture(shader_->mainTextureProperty(), std::move(texture));
}

Vector2 Material::mainTextureScale() const {
  if (!shader_ || shader_->mainTextureProperty().empty()) return {1, 1};
  return GetTextureScale(shader_->mainTextureProperty());
}

void Material::set_mainTextureScale(Vector2 scale) {
  if (shader_ && !shader_->mainTextureProperty().empty()) SetTextureScale(shader_->mainTextureProperty(), scale);
}

void Material::DisableKeyword(std::string_view keyword) {
  // Erases through an iterator because std::set's erase by key would need a std::string here. A
  // keyword that is not enabled is ignored.
  auto it = keywords_.find(keyword);
  if (it != keywords_.end()) keywords_.erase(it);
}

int Material::renderQueue() const {
  // Any negative value defers to the shader, while 0 is a real override and is returned as is.
  if (renderQueue_ >= 0) return renderQueue_;
  return shader_ ? shader_->renderQueue() : kGeometryQueue;
}

}  // namespace engine
