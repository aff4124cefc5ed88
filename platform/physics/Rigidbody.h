#pragma once
// A simulated body: the colliders on its own object move with it, pushed by gravity and
// contacts at the world's fixed steps. A kinematic body is moved only by its transform.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/physics/Collider.h"

namespace engine {

enum class RigidbodyConstraints : std::uint32_t {
  None = 0,
  FreezePositionX = 1 << 1,
  FreezePositionY = 1 << 2,
  FreezePositionZ = 1 << 3,
  FreezeRotationX = 1 << 4,
  FreezeRotationY = 1 << 5,
  FreezeRotationZ = 1 << 6,
  FreezePosition = (1 << 1) | (1 << 2) | (1 << 3),
  FreezeRotation = (1 << 4) | (1 << 5) | (1 << 6),
  FreezeAll = FreezePosition | FreezeRotation,
};

enum class RigidbodyInterpolation { None, Interpolate, Extrapolate };

class Rigidbody : public Component {
 public:
  PhysicsSetting<float> mass = 1.0f;
  PhysicsSetting<bool> useGravity = true;
  PhysicsSetting<bool> isKinematic = false;
  RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;
  PhysicsSetting<RigidbodyConstraints> constraints = RigidbodyConstraints::None;

  Vector3 linearVelocity() const { return velocity_; }
  void set_linearVelocity(Vector3 v) {
    velocity_ = v;
    velocitySet_ = true;
    physicsSettingsWrites.fetch_add(1, std::memory_order_relaxed);
  }
  Vector3 angularVelocity() const { return angularVelocity_; }
  void set_angularVelocity(Vector3 v) {
    angularVelocity_ = v;
    velocitySet_ = true;
    physicsSettingsWrites.fetch_add(1, std::memory_order_relaxed);
  }

  // A continuous force (newtons) for the next fixed step.
  void AddForce(Vector3 force) {
    force_ = force_ + force;
    physicsSettingsWrites.fetch_add(1, std::memory_order_relaxed);
  }

  // A collider of this body started touching another (once per new contact), at a fixed step.
  Signal<Collider&> collisionEntered;

 private:
  friend class PhysicsWorld;
  Vector3 velocity_;
  Vector3 angularVelocity_;
  Vector3 force_;
  bool velocitySet_ = false;
};

}  // namespace engine
