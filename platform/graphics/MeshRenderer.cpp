#include "platform/graphics/MeshRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/MeshFilter.h"
#include "platform/core/Transform.h"

namespace engine {

void MeshRenderer::set_sharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  instanced_.assign(materials_.size(), false);
}

void MeshRenderer::set_sharedMaterial(std::shared_ptr<Material> material) {
  if (materials_.empty()) {
    materials_.push_back(std::move(material));
    instanced_.push_back(false);
  } else {
    materials_[0] = std::move(material);
    instanced_[0] = false;
  }
}

std::shared_ptr<Material> MeshRenderer::Instance(std::size_t index) {
  auto& slot = materials_[index];
  if (slot && !instanced_[index]) {
    auto copy = std::make_shared<Material>(*slot);
    copy->name = slot->name + " (Instance)";
    slot = std::move(copy);
    instanced_[index] = true;
  }
  return slot;
}

std::shared_ptr<Material> MeshRenderer::material() { return materials_.empty() ? nullptr : Instance(0); }

void MeshRenderer::set_material(std::shared_ptr<Material> material) {
  set_sharedMaterial(std::move(material));
  instanced_[0] = true;
}

std::vector<std::shared_ptr<Material>> MeshRenderer::materials() {
  for (std::size_t i = 0; i < materials_.size(); ++i) Instance(i);
  return materials_;
}

void MeshRenderer::set_materials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  instanced_.assign(materials_.size(), true);
}

Bounds MeshRenderer::bounds() const {
  const Matrix4x4 m = transform().localToWorldMatrix();
  const MeshFilter* filter = GetComponent<MeshFilter>();
  if (!filter || !filter->sharedMesh()) return {m.MultiplyPoint({}), {}};
  const Bounds local = filter->sharedMesh()->bounds();
  Vector3 lo = m.MultiplyPoint(local.center), hi = lo;
  for (int corner = 0; corner < 8; ++corner) {
    Vector3 e = local.extents;
    Vector3 p = local.center + Vector3{corner & 1 ? e.x : -e.x, corner & 2 ? e.y : -e.y, corner & 4 ? e.z : -e.z};
    Vector3 w = m.MultiplyPoint(p);
    lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
    hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
  }
  return Bounds::FromMinMax(lo, hi);
}

}  // namespace engine
