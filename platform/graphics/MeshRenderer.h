#pragma once
// Draws the object's MeshFilter mesh with one material per submesh.
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace engine {

enum class ShadowCastingMode { Off, On, TwoSided, ShadowsOnly };

class MeshRenderer final : public Component {
 public:
  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
  bool receiveShadows = true;

  // Material i draws submesh i; materials past the last submesh draw it again.
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void set_sharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  // The first material, null when none.
  std::shared_ptr<Material> sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
  void set_sharedMaterial(std::shared_ptr<Material> material);

  // This renderer's own copies: a shared material is copied (named "… (Instance)")
  // on first access, so changing it leaves other renderers alone.
  std::shared_ptr<Material> material();
  void set_material(std::shared_ptr<Material> material);
  std::vector<std::shared_ptr<Material>> materials();
  void set_materials(std::vector<std::shared_ptr<Material>> materials);

  // Overrides drawn over every material's values without copying the materials.
  void SetPropertyBlock(const MaterialPropertyBlock& block) { block_ = block; }
  void GetPropertyBlock(MaterialPropertyBlock& block) const { block = block_.value_or(MaterialPropertyBlock{}); }
  bool HasPropertyBlock() const { return block_.has_value() && !block_->empty(); }
  const MaterialPropertyBlock* propertyBlock() const { return HasPropertyBlock() ? &*block_ : nullptr; }

  // World-space box around the mesh (zero-sized at the object when it has none).
  Bounds bounds() const;

 private:
  std::shared_ptr<Material> Instance(std::size_t index);

  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<bool> instanced_;
  std::optional<MaterialPropertyBlock> block_;
};

}  // namespace engine
