/*
 * Looks up global shader values by name. FindVector and FindFloat return nullopt for a name never
 * set, while GetGlobalColor reads the shared vector table, turning xyzw into rgba.
 */
#include "platform/render/RenderSettings.h"

namespace engine {

Color GlobalShaderValues::GetGlobalColor(std::string_view name) const {
  Vector4 v = GetGlobalVector(name);
  return {v.x, v.y, v.z, v.w};
}

std::optional<Vector4> GlobalShaderValues::FindVector(std::string_view name) const {
  auto it = vectors_.find(name);
  if (it == vectors_.end()) return std::nullopt;
  return it->second;
}

std::optional<float> GlobalShaderValues::FindFloat(std::string_view name) const {
  auto it = floats_.find(name);
  if (it == floats_.end()) return std::nullopt;
  return it->second;
}

}  // namespace engine
