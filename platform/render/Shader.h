#pragma once
// Shaders as the renderer sees them: a name, a property list and a way of shading.
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math/Math.h"

namespace engine {

// How the software renderer shades a surface drawn with the shader.
enum class ShaderKind {
  UnlitTexture,   // main texture x main colour
  UnlitColor,     // main colour only
  VertexColor,    // vertex colours x main colour
  SunlitTexture,  // texture x colour x (global ambient + global sun), see Renderer.h
  Lit,            // texture x colour x (scene ambient + lights) + emission
  Sprite,         // texture x colour x vertex colours, blended
  ProceduralSky,  // only as the sky material; never drawn on a mesh
};

enum class CullMode { Off = 0, Front = 1, Back = 2 };

enum class ShaderPropertyType { Color, Vector, Float, Texture };

struct ShaderProperty {
  std::string name;
  ShaderPropertyType type = ShaderPropertyType::Float;
  // Colours and vectors use all four; floats use x.
  Vector4 defaultValue{};
};

// Render queues the engine sorts by; above kTransparentQueueStart draws blend.
constexpr int kBackgroundQueue = 1000;
constexpr int kGeometryQueue = 2000;
constexpr int kTransparentQueue = 3000;
constexpr int kTransparentQueueStart = 2501;

struct ShaderDesc {
  std::string name;
  ShaderKind kind = ShaderKind::UnlitTexture;
  std::vector<ShaderProperty> properties;
  // The properties behind Material::mainTexture / Material::color ("" = none).
  std::string mainTextureProperty;
  std::string mainColorProperty;
  int renderQueue = kGeometryQueue;
  // Used when the shader has no "_Cull" property; with one, the material's value wins.
  CullMode cull = CullMode::Back;
};

class Shader {
 public:
  explicit Shader(ShaderDesc desc) : desc_(std::move(desc)) {}

  const std::string& name() const { return desc_.name; }
  ShaderKind kind() const { return desc_.kind; }
  int renderQueue() const { return desc_.renderQueue; }
  CullMode cull() const { return desc_.cull; }
  const std::string& mainTextureProperty() const { return desc_.mainTextureProperty; }
  const std::string& mainColorProperty() const { return desc_.mainColorProperty; }
  std::span<const ShaderProperty> properties() const { return desc_.properties; }

  bool HasProperty(std::string_view name) const { return FindProperty(name) != nullptr; }
  const ShaderProperty* FindProperty(std::string_view name) const;

  // On the current player's registry and global values. Defined by platform_graphics
  // (which owns the per-player state), so only code linking it may call these.
  static std::shared_ptr<const Shader> Find(std::string_view name);
  static void SetGlobalVector(std::string_view name, Vector4 value);
  static void SetGlobalColor(std::string_view name, Color value);
  static void SetGlobalFloat(std::string_view name, float value);

 private:
  ShaderDesc desc_;
};

// The shaders one app instance can find by name. A new registry holds the engine's built-in
// set; the app adds its own at start-up; tests remove entries to exercise fall-backs.
class ShaderRegistry {
 public:
  ShaderRegistry();

  // The shader of that exact name, or null.
  std::shared_ptr<const Shader> Find(std::string_view name) const;
  // Adds or replaces the shader of the description's name.
  std::shared_ptr<const Shader> Add(ShaderDesc desc);
  // Materials already made keep their shader; later finds miss it.
  bool Remove(std::string_view name);
  std::vector<std::string> names() const;

  static std::vector<ShaderDesc> BuiltinShaders();

 private:
  std::map<std::string, std::shared_ptr<const Shader>, std::less<>> shaders_;
};

}  // namespace engine
