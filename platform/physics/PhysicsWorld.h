#pragma once
// One player's physics world: the Bullet collision world of its enabled colliders, stepped at
// fixed steps on the scaled clock and brought up to date with the transforms before each query.
#include <memory>
#include <vector>

#include "platform/core/Event.h"
#include "platform/physics/Physics.h"

namespace engine {

class Player;

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  static PhysicsWorld& Of(Player& player);

  void Add(Collider& collider);
  void Remove(Collider& collider);
  std::size_t size() const;

  // Hits nearest first; layer mask and triggers as Physics says.
  std::vector<RaycastHit> Raycast(Vector3 origin, Vector3 direction, float maxDistance, int layerMask,
                                  bool hitTriggers, bool nearestOnly);
  bool queriesHitTriggers = true;

 private:
  struct Impl;
  void Sync();
  void Step(double seconds);
  std::unique_ptr<Impl> impl_;
  Player* player_ = nullptr;
  ScopedConnection stepConnection_;
};

}  // namespace engine
