#pragma once
// Scene-wide look: sky, ambient light and fog; and the global shader values.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/math/Math.h"
#include "platform/render/Material.h"

namespace engine {

enum class AmbientMode { Skybox, Trilight, Flat, Custom };
enum class FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

struct RenderSettings {
  std::shared_ptr<Material> skybox;
  AmbientMode ambientMode = AmbientMode::Skybox;
  // The flat ambient colour, and the sky colour of the three-colour mode.
  Color ambientLight{0.212f, 0.227f, 0.259f, 1};
  Color ambientEquatorColor{0.114f, 0.125f, 0.133f, 1};
  Color ambientGroundColor{0.047f, 0.043f, 0.035f, 1};
  float ambientIntensity = 1;

  bool fog = false;
  Color fogColor{0.5f, 0.5f, 0.5f, 1};
  FogMode fogMode = FogMode::ExponentialSquared;
  float fogDensity = 0.01f;
  float fogStartDistance = 0;
  float fogEndDistance = 300;

  Color subtractiveShadowColor{0.42f, 0.478f, 0.627f, 1};
};

// Values every shader can read by name. Colours and vectors share one table.
class GlobalShaderValues {
 public:
  void SetGlobalVector(std::string_view name, Vector4 value) { vectors_[std::string(name)] = value; }
  void SetGlobalColor(std::string_view name, Color value) { SetGlobalVector(name, {value.r, value.g, value.b, value.a}); }
  void SetGlobalFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }

  // Zero when never set.
  Vector4 GetGlobalVector(std::string_view name) const { return FindVector(name).value_or(Vector4{}); }
  Color GetGlobalColor(std::string_view name) const;
  float GetGlobalFloat(std::string_view name) const { return FindFloat(name).value_or(0.0f); }

  std::optional<Vector4> FindVector(std::string_view name) const;
  std::optional<float> FindFloat(std::string_view name) const;

 private:
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, float, std::less<>> floats_;
};

}  // namespace engine
