#pragma once
// Collision shapes, as data: what the object occupies, in its local space.
#include <memory>

#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/render/Mesh.h"

namespace engine {

class Collider : public Component {
 public:
  // A trigger reports overlaps and blocks nothing.
  bool isTrigger = false;
};

class BoxCollider final : public Collider {
 public:
  Vector3 center;
  Vector3 size = Vector3::one();
};

class SphereCollider final : public Collider {
 public:
  Vector3 center;
  float radius = 0.5f;
};

class CapsuleCollider final : public Collider {
 public:
  Vector3 center;
  float radius = 0.5f;
  float height = 2;
  int direction = 1;  // the long axis: 0 = x, 1 = y, 2 = z
};

class MeshCollider final : public Collider {
 public:
  std::shared_ptr<Mesh> sharedMesh;
  bool convex = false;
};

}  // namespace engine
