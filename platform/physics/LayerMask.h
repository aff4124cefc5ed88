#pragma once
// Layers by name and the masks that select them (bit n: layer n).
#include <string>

namespace engine {

struct LayerMask {
  static constexpr int kDefault = 0;
  static constexpr int kIgnoreRaycast = 2;
  static constexpr int kUI = 5;
  static constexpr int kEverything = -1;
  // The built-in layers: "Default" 0, "TransparentFX" 1, "Ignore Raycast" 2, "Water" 4, "UI" 5;
  // -1 for any other name.
  static int NameToLayer(const std::string& name);
  static std::string LayerToName(int layer);
  static int GetMask(const std::string& name) {
    int layer = NameToLayer(name);
    return layer < 0 ? 0 : 1 << layer;
  }
  static bool Contains(int mask, int layer) {
    return layer >= 0 && layer < 32 && ((static_cast<unsigned>(mask) >> static_cast<unsigned>(layer)) & 1u) != 0;
  }
};

}  // namespace engine
