#pragma once
// Collision shapes: what an object occupies, in its local space. An enabled collider on an
// active object is part of its player's physics world, which ray casts search.
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/render/Mesh.h"

namespace engine {

// The shape in the collider's own space, with its object's scale applied by the world.
struct ColliderShape {
  enum class Kind { None, Box, Sphere, Capsule } kind = Kind::None;
  Vector3 center;
  Vector3 size;       // box: full size
  float radius = 0;   // sphere, capsule
  float height = 0;   // capsule: full height, caps included
  int direction = 1;  // capsule's long axis: 0 = x, 1 = y, 2 = z
  bool operator==(const ColliderShape&) const = default;
};

class Collider : public Component {
 public:
  // A trigger reports overlaps and blocks nothing.
  bool isTrigger = false;
  // False: rays and hands still find it, but it pushes and stops no body (taken when the
  // collider joins the world).
  bool pushesBodies = true;
  // Overlaps of a trigger with a collider, reported on both sides at the world's fixed steps,
  // when one of the two belongs to a rigid body (a kinematic one counts).
  Signal<Collider&> triggerEntered;
  Signal<Collider&> triggerExited;

  virtual ColliderShape shape() const = 0;
  // The world-space box around the collider (zero-sized at the object without a shape).
  Bounds bounds() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
};

class BoxCollider final : public Collider {
 public:
  Vector3 center;
  Vector3 size = Vector3::one();
  ColliderShape shape() const override;
};

class SphereCollider final : public Collider {
 public:
  Vector3 center;
  float radius = 0.5f;
  ColliderShape shape() const override;
};

class CapsuleCollider final : public Collider {
 public:
  Vector3 center;
  float radius = 0.5f;
  float height = 2;
  int direction = 1;  // the long axis: 0 = x, 1 = y, 2 = z
  ColliderShape shape() const override;
};

// The body of a walking user: an upright capsule standing on its object's origin. It meets
// triggers and bodies but ray casts pass through it, so it never blocks the user's own pointing.
class CharacterController final : public Collider {
 public:
  Vector3 center{0, 0.9f, 0};
  float radius = 0.15f;
  float height = 1.8f;
  ColliderShape shape() const override;
};

// Collides as the box around its mesh.
class MeshCollider final : public Collider {
 public:
  std::shared_ptr<Mesh> sharedMesh;
  bool convex = false;
  ColliderShape shape() const override;
};

}  // namespace engine
