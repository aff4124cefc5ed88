#pragma once
// Collision shapes: what an object occupies, in its local space. An enabled collider on an
// active object is part of its player's physics world, which ray casts search.
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/render/Mesh.h"

namespace engine {

// Counts writes of collider and body settings in the process, so the physics worlds re-read
// settings only after one changed (and poll only the poses of what did not).
inline std::atomic<std::uint64_t> physicsSettingsWrites{0};

// A collider or body setting: reads as its value; each write that changes it is counted.
template <class T>
class PhysicsSetting {
 public:
  PhysicsSetting(const T& value = T{}) : value_(value) {}
  PhysicsSetting(const PhysicsSetting& other) : value_(other.value_) {}
  PhysicsSetting& operator=(const T& value) {
    if (value_ == value) return *this;  // a setting written each frame with the same value changes nothing
    value_ = value;
    physicsSettingsWrites.fetch_add(1, std::memory_order_relaxed);
    return *this;
  }
  PhysicsSetting& operator=(const PhysicsSetting& other) { return *this = other.value_; }
  template <class U>
  PhysicsSetting& operator+=(const U& u) { return *this = T(value_ + u); }
  template <class U>
  PhysicsSetting& operator*=(const U& u) { return *this = T(value_ * u); }
  operator const T&() const { return value_; }
  const T& get() const { return value_; }
  const T* operator->() const { return &value_; }
  template <class U>
    requires(!std::is_same_v<U, PhysicsSetting>)
  friend auto operator*(const PhysicsSetting& a, const U& b) -> decltype(std::declval<const T&>() * b) { return a.value_ * b; }
  template <class U>
    requires(!std::is_same_v<U, PhysicsSetting>)
  friend auto operator+(const PhysicsSetting& a, const U& b) -> decltype(std::declval<const T&>() + b) { return a.value_ + b; }
  template <class U>
    requires(!std::is_same_v<U, PhysicsSetting>)
  friend auto operator-(const PhysicsSetting& a, const U& b) -> decltype(std::declval<const T&>() - b) { return a.value_ - b; }
  friend bool operator==(const PhysicsSetting& a, const T& b) { return a.value_ == b; }

 private:
  T value_;
};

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
  PhysicsSetting<bool> isTrigger = false;
  // False: rays and hands still find it, but it pushes and stops no body (taken when the
  // collider joins the world).
  PhysicsSetting<bool> pushesBodies = true;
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
  PhysicsSetting<Vector3> center;
  PhysicsSetting<Vector3> size = Vector3::one();
  ColliderShape shape() const override;
};

class SphereCollider final : public Collider {
 public:
  PhysicsSetting<Vector3> center;
  PhysicsSetting<float> radius = 0.5f;
  ColliderShape shape() const override;
};

class CapsuleCollider final : public Collider {
 public:
  PhysicsSetting<Vector3> center;
  PhysicsSetting<float> radius = 0.5f;
  PhysicsSetting<float> height = 2.0f;
  PhysicsSetting<int> direction = 1;  // the long axis: 0 = x, 1 = y, 2 = z
  ColliderShape shape() const override;
};

// The body of a walking user: an upright capsule standing on its object's origin. It meets
// triggers and bodies but ray casts pass through it, so it never blocks the user's own pointing.
class CharacterController final : public Collider {
 public:
  PhysicsSetting<Vector3> center = Vector3{0, 0.9f, 0};
  PhysicsSetting<float> radius = 0.15f;
  PhysicsSetting<float> height = 1.8f;
  ColliderShape shape() const override;
};

// Collides as the box around its mesh.
class MeshCollider final : public Collider {
 public:
  PhysicsSetting<std::shared_ptr<Mesh>> sharedMesh;
  PhysicsSetting<bool> convex = false;
  ColliderShape shape() const override;
};

}  // namespace engine
