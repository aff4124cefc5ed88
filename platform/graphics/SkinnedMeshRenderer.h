#pragma once
// A deformable renderer's state: its materials, shadow mode and blend-shape weights
// (0..100 each). Avatar code drives these; drawing reads them.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/render/Material.h"

namespace engine {

class SkinnedMeshRenderer final : public Component {
 public:
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;

  const std::vector<std::shared_ptr<Material>>& materials() const { return materials_; }
  void set_materials(std::vector<std::shared_ptr<Material>> materials) { materials_ = std::move(materials); }

  float GetBlendShapeWeight(std::size_t index) const { return index < weights_.size() ? weights_[index] : 0.0f; }
  void SetBlendShapeWeight(std::size_t index, float weight) {
    if (index >= weights_.size()) weights_.resize(index + 1, 0.0f);
    weights_[index] = weight;
  }

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<float> weights_;
};

}  // namespace engine
