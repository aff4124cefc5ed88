#pragma once
// A deformable renderer's state: its materials, shadow mode and blend-shape weights
// (0..100 each). Avatar code drives these; drawing reads them. Its materials are shared and
// copied on the renderer's own first access, as a mesh renderer's are.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/graphics/MaterialSlots.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/render/Material.h"

namespace engine {

class SkinnedMeshRenderer final : public Component {
 public:
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;

  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return slots_.shared(); }
  void set_sharedMaterials(std::vector<std::shared_ptr<Material>> materials) { slots_.SetShared(std::move(materials)); }
  // This renderer's own copies, made on first access (see MaterialSlots).
  std::vector<std::shared_ptr<Material>> materials() { return slots_.Instances(); }
  void set_materials(std::vector<std::shared_ptr<Material>> materials) { slots_.SetOwned(std::move(materials)); }

  float GetBlendShapeWeight(std::size_t index) const { return index < weights_.size() ? weights_[index] : 0.0f; }
  void SetBlendShapeWeight(std::size_t index, float weight) {
    if (index >= weights_.size()) weights_.resize(index + 1, 0.0f);
    weights_[index] = weight;
  }

 private:
  MaterialSlots slots_;
  std::vector<float> weights_;
};

}  // namespace engine
