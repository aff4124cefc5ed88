/*
 * Enters colliders into their player's PhysicsWorld while they are enabled, and describes each
 * kind as a ColliderShape in local space. The world reads shape() when it syncs, and bounds()
 * builds on the same shape, so a new kind of collider only has to supply shape().
 */
#include "platform/physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Player.h"
#include "platform/physics/PhysicsWorld.h"

namespace engine {

void Collider::OnEnable() { PhysicsWorld::Of(player()).Add(*this); }
void Collider::OnDisable() { PhysicsWorld::Of(player()).Remove(*this); }
// Remove does nothing if disabling already took the collider out. Forget drops its ignored pairs,
// which outlast a mere disable.
void Collider::OnDestroy() {
  PhysicsWorld& world = PhysicsWorld::Of(player());
  world.Remove(*this);
  world.Forget(*this);
}

Bounds Collider::bounds() const {
  const ColliderShape s = shape();
  const Matrix4x4 m = transform().localToWorldMatrix();
  Vector3 half;
  switch (s.kind) {
    case ColliderShape::Kind::None: {
      Vector3 p = m.MultiplyPoint(s.center);
      return {p, {}};
    }
    case ColliderShape::Kind::Box: half = s.size * 0.5f; break;
    case ColliderShape::Kind::Sphere: half = {s.radius, s.radius, s.radius}; break;
    case ColliderShape::Kind::Capsule: {
      half = {s.radius, s.radius, s.radius};
      // The caps set a minimum: radius 0.5 with height 0.6 still reaches 0.5 along the axis, not
      // 0.3.
      float h = std::max(s.height * 0.5f, s.radius);
      (s.direction == 0 ? half.x : s.direction == 2 ? half.z : half.y) = h;
      break;
    }
  }
  Vector3 lo{3e38f, 3e38f, 3e38f}, hi{-3e38f, -3e38f, -3e38f};
  // The bits of i pick the corner's signs: 5 is +x, -y, +z. Transforming all eight keeps the box
  // around a rotated shape.
  for (int i = 0; i < 8; ++i) {
    Vector3 corner{s.center.x + ((i & 1) ? half.x : -half.x), s.center.y + ((i & 2) ? half.y : -half.y),
                   s.center.z + ((i & 4) ? half.z : -half.z)};
    Vector3 w = m.MultiplyPoint(corner);
    lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
    hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
  }
  return Bounds::FromMinMax(lo, hi);
}

ColliderShape BoxCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Box;
  s.center = center;
  s.size = size;
  return s;
}

ColliderShape SphereCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Sphere;
  s.center = center;
  s.radius = radius;
  return s;
}

ColliderShape CapsuleCollider::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Capsule;
  s.center = center;
  s.radius = radius;
  s.height = height;
  // An out-of-range axis goes to the nearest valid one, so 7 becomes z.
  s.direction = std::clamp(direction.get(), 0, 2);
  return s;
}

ColliderShape CharacterController::shape() const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Capsule;
  s.center = center;
  s.radius = radius;
  s.height = height;
  s.direction = 1;
  return s;
}

ColliderShape MeshCollider::shape() const {
  ColliderShape s;
  // Without a mesh the kind stays None, which nothing can hit.
  if (!sharedMesh.get()) return s;
  const Bounds& b = sharedMesh.get()->bounds();
  s.kind = ColliderShape::Kind::Box;
  s.center = b.center;
  s.size = b.size();
  return s;
}

}  // namespace engine
