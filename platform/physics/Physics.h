#pragma once
// Ray casts against the colliders of the current player's physics world.
#include <vector>

#include "platform/core/Object.h"
#include "platform/math/Math.h"
#include "platform/physics/Collider.h"
#include "platform/physics/LayerMask.h"

namespace engine {

struct RaycastHit {
  Vector3 point;
  Vector3 normal;
  float distance = 0;
  Ref<Collider> collider;
  Transform* transform() const { return collider ? &collider->transform() : nullptr; }
};

enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

struct Physics {
  // Every layer but "Ignore Raycast".
  static constexpr int DefaultRaycastLayers = ~(1 << LayerMask::kIgnoreRaycast);
  static constexpr int AllLayers = -1;
  static constexpr float kInfinity = 3.0e38f;

  // The nearest hit along the ray within maxDistance; false when nothing is hit.
  static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                      int layerMask = DefaultRaycastLayers,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
  static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                      int layerMask = DefaultRaycastLayers) {
    return Raycast(ray.origin, ray.direction, hit, maxDistance, layerMask);
  }
  // Every hit along the ray, nearest first (one per collider).
  static std::vector<RaycastHit> RaycastAll(Vector3 origin, Vector3 direction, float maxDistance = kInfinity,
                                            int layerMask = DefaultRaycastLayers,
                                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

  // The two colliders never collide nor touch as triggers (ray casts still meet both).
  static void IgnoreCollision(const Collider& a, const Collider& b, bool ignore = true);
  static bool GetIgnoreCollision(const Collider& a, const Collider& b);

  // Whether ray casts hit triggers when a query does not say (the current player's setting).
  static bool queriesHitTriggers();
  static void set_queriesHitTriggers(bool value);
};

}  // namespace engine
