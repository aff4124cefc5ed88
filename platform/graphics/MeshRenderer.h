#pragma once
// Draws the object's MeshFilter mesh with one material per submesh.
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/graphics/MaterialSlots.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace engine {

enum class ShadowCastingMode { Off, On, TwoSided, ShadowsOnly };

class MeshRenderer final : public Component {
 public:
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
  bool receiveShadows = true;

  // Material i draws submesh i; materials past the last submesh draw it again.
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return slots_.shared(); }
  void set_sharedMaterials(std::vector<std::shared_ptr<Material>> materials) { slots_.SetShared(std::move(materials)); }
  // The first material, null when none.
  std::shared_ptr<Material> sharedMaterial() const { return slots_.shared().empty() ? nullptr : slots_.shared()[0]; }
  void set_sharedMaterial(std::shared_ptr<Material> material) { slots_.SetShared(0, std::move(material)); }

  // This renderer's own copies: a shared material is copied (named "… (Instance)")
  // on first access, so changing it leaves other renderers alone.
  std::shared_ptr<Material> material() { return slots_.Instance(0); }
  void set_material(std::shared_ptr<Material> material) { slots_.SetOwned(0, std::move(material)); }
  std::vector<std::shared_ptr<Material>> materials() { return slots_.Instances(); }
  void set_materials(std::vector<std::shared_ptr<Material>> materials) { slots_.SetOwned(std::move(materials)); }

  // Overrides drawn over every material's values without copying the materials.
  void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
  void GetPropertyBlock(MaterialPropertyBlock& block) const { block = block_.value_or(MaterialPropertyBlock{}); }
  bool HasPropertyBlock() const { return block_.has_value() && !block_->empty(); }
  const MaterialPropertyBlock* propertyBlock() const { return HasPropertyBlock() ? &*block_ : nullptr; }

  // World-space box around the mesh (zero-sized at the object when it has none).
  Bounds bounds() const;

 private:
  MaterialSlots slots_;
  std::optional<MaterialPropertyBlock> block_;
};

}  // namespace engine
