/*
 * Translates between layer names and numbers through a fixed table, where a name's position is its
 * layer.
 */
#include "platform/physics/LayerMask.h"

#include <array>

namespace engine {

namespace {
constexpr std::array<const char*, 6> kBuiltIn{"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI"};
}

int LayerMask::NameToLayer(const std::string& name) {
  // Layer 3 has an empty name, which an empty search would otherwise match.
  if (name.empty()) return -1;
  for (std::size_t i = 0; i < kBuiltIn.size(); ++i)
    if (name == kBuiltIn[i]) return static_cast<int>(i);
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer >= static_cast<int>(kBuiltIn.size())) return "";
  return kBuiltIn[static_cast<std::size_t>(layer)];
}

}  // namespace engine
