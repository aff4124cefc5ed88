/*
 * Keeps a renderer's materials beside a flag per slot that says whether the renderer owns its
 * material. Both vectors must stay the same length, and Instance uses the flag to copy a shared
 * material only once.
 */
#include "platform/graphics/MaterialSlots.h"

namespace engine {

void MaterialSlots::SetShared(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  owned_.assign(materials_.size(), false);
}

void MaterialSlots::SetShared(std::size_t index, std::shared_ptr<Material> material) {
  if (index >= materials_.size()) {
    // Slots skipped over by growing stay null and shared.
    materials_.resize(index + 1);
    owned_.resize(index + 1, false);
  }
  materials_[index] = std::move(material);
  owned_[index] = false;
}

void MaterialSlots::SetOwned(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  owned_.assign(materials_.size(), true);
}

void MaterialSlots::SetOwned(std::size_t index, std::shared_ptr<Material> material) {
  SetShared(index, std::move(material));
  // Set after SetShared, which clears the flag.
  owned_[index] = true;
}

std::shared_ptr<Material> MaterialSlots::Instance(std::size_t index) {
  if (index >= materials_.size()) return nullptr;
  auto& slot = materials_[index];
  // A null slot is returned as null and stays unowned.
  if (slot && !owned_[index]) {
    auto copy = std::make_shared<Material>(*slot);
    copy->name = slot->name + " (Instance)";
    slot = std::move(copy);
    owned_[index] = true;
  }
  return slot;
}

std::vector<std::shared_ptr<Material>> MaterialSlots::Instances() {
  for (std::size_t i = 0; i < materials_.size(); ++i) Instance(i);
  return materials_;
}

}  // namespace engine
