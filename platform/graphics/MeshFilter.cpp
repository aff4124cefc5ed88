/*
 * Swaps a shared mesh for its own copy.
 */
#include "platform/graphics/MeshFilter.h"

namespace engine {

std::shared_ptr<Mesh> MeshFilter::mesh() {
  if (mesh_ && !owned_) {
    mesh_ = std::make_shared<Mesh>(*mesh_);
    // Stays set until set_sharedMesh clears it.
    owned_ = true;
  }
  return mesh_;
}

}  // namespace engine
