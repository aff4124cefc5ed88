#pragma once
// The materials of one renderer, shared until the renderer asks for its own: reading them through
// Instance copies a shared material once (named "… (Instance)"), so changing it leaves every
// other renderer that shares the original alone. Mesh and skinned renderers both keep theirs here.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/render/Material.h"

namespace engine {

class MaterialSlots {
 public:
  const std::vector<std::shared_ptr<Material>>& shared() const { return materials_; }
  // Shared materials: copied on the renderer's first own access.
  void SetShared(std::vector<std::shared_ptr<Material>> materials);
  void SetShared(std::size_t index, std::shared_ptr<Material> material);
  // The renderer's own materials: used as they are, never copied.
  void SetOwned(std::vector<std::shared_ptr<Material>> materials);
  void SetOwned(std::size_t index, std::shared_ptr<Material> material);
  // Slot `index` as the renderer's own, copied first when it is still shared; null past the end.
  std::shared_ptr<Material> Instance(std::size_t index);
  std::vector<std::shared_ptr<Material>> Instances();

 private:
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<bool> owned_;
};

}  // namespace engine
