#pragma once
// Materials: a shader plus the values of its properties.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Math.h"
#include "platform/render/Shader.h"
#include "platform/render/Texture.h"

namespace engine {

// Values stored by property name. Colours and vectors share one table, as a
// shader reads both as four floats.
class PropertyValues {
 public:
  void SetTexture(std::string_view name, std::shared_ptr<Texture2D> texture);
  void SetColor(std::string_view name, Color value) { vectors_[std::string(name)] = {value.r, value.g, value.b, value.a}; }
  void SetVector(std::string_view name, Vector4 value) { vectors_[std::string(name)] = value; }
  void SetFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
  void SetInt(std::string_view name, int value) { SetFloat(name, static_cast<float>(value)); }

  // Empty when the value was never set here.
  std::optional<std::shared_ptr<Texture2D>> FindTexture(std::string_view name) const;
  std::optional<Vector4> FindVector(std::string_view name) const;
  std::optional<float> FindFloat(std::string_view name) const;

  bool empty() const { return textures_.empty() && vectors_.empty() && floats_.empty(); }
  void Clear();

 private:
  std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> textures_;
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, float, std::less<>> floats_;
};

// Per-renderer overrides drawn on top of the shared material's values.
class MaterialPropertyBlock : public PropertyValues {};

// Copyable: a copy is a new material with the same shader and values.
class Material {
 public:
  explicit Material(std::shared_ptr<const Shader> shader);

  std::string name;

  const std::shared_ptr<const Shader>& shader() const { return shader_; }
  void set_shader(std::shared_ptr<const Shader> shader) { shader_ = std::move(shader); }
  // False without a shader.
  bool HasProperty(std::string_view name) const { return shader_ && shader_->HasProperty(name); }

  // Values may be set for properties the shader lacks; they are kept but unused.
  void SetTexture(std::string_view name, std::shared_ptr<Texture2D> texture) {
    values_.SetTexture(name, std::move(texture));
  }
  void SetColor(std::string_view name, Color value) { values_.SetColor(name, value); }
  void SetVector(std::string_view name, Vector4 value) { values_.SetVector(name, value); }
  void SetFloat(std::string_view name, float value) { values_.SetFloat(name, value); }
  void SetInt(std::string_view name, int value) { values_.SetInt(name, value); }

  // Unset values read as the shader's default, else null / clear / 0.
  std::shared_ptr<Texture2D> GetTexture(std::string_view name) const;
  Color GetColor(std::string_view name) const;
  Vector4 GetVector(std::string_view name) const;
  float GetFloat(std::string_view name) const;
  int GetInt(std::string_view name) const { return static_cast<int>(GetFloat(name)); }

  void SetTextureScale(std::string_view name, Vector2 scale);
  void SetTextureOffset(std::string_view name, Vector2 offset);
  Vector2 GetTextureScale(std::string_view name) const;
  Vector2 GetTextureOffset(std::string_view name) const;

  // The shader's main colour / texture properties; a shader without one ignores the set.
  Color color() const;
  void set_color(Color value);
  std::shared_ptr<Texture2D> mainTexture() const;
  void set_mainTexture(std::shared_ptr<Texture2D> texture);
  Vector2 mainTextureScale() const;
  void set_mainTextureScale(Vector2 scale);

  void EnableKeyword(std::string_view keyword) { keywords_.emplace(keyword); }
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const { return keywords_.find(keyword) != keywords_.end(); }
  std::vector<std::string> shaderKeywords() const { return {keywords_.begin(), keywords_.end()}; }

  // -1 means the shader's queue.
  int renderQueue() const;
  void set_renderQueue(int queue) { renderQueue_ = queue; }

  const PropertyValues& values() const { return values_; }

 private:
  struct TextureTransform {
    Vector2 scale{1, 1};
    Vector2 offset{0, 0};
  };

  std::shared_ptr<const Shader> shader_;
  PropertyValues values_;
  std::map<std::string, TextureTransform, std::less<>> transforms_;
  std::set<std::string, std::less<>> keywords_;
  int renderQueue_ = -1;
};

}  // namespace engine
