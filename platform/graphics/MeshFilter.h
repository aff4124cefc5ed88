#pragma once
// The mesh a game object shows; a MeshRenderer on the same object draws it.
#include <memory>

#include "platform/core/Component.h"
#include "platform/render/Mesh.h"

namespace engine {

class MeshFilter final : public Component {
 public:
  // The mesh as given, possibly shared with other objects (primitives share theirs).
  const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
  void set_sharedMesh(std::shared_ptr<Mesh> mesh) {
    mesh_ = std::move(mesh);
    owned_ = false;
  }
  // This object's own mesh: a shared one is copied on first access, so editing it
  // never changes other objects. Null when there is no mesh.
  std::shared_ptr<Mesh> mesh();
  void set_mesh(std::shared_ptr<Mesh> mesh) {
    mesh_ = std::move(mesh);
    owned_ = true;
  }

 private:
  std::shared_ptr<Mesh> mesh_;
  bool owned_ = false;
};

}  // namespace engine
