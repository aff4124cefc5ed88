#pragma once
// One player's physics world: the Bullet collision world of its enabled colliders, stepped at
// fixed steps on the scaled clock and brought up to date with the transforms before each query.
#include <memory>
#include <vector>

#include "platform/core/Event.h"
#include "platform/physics/Physics.h"

class btRigidBody;

namespace engine {

class Player;
class Rigidbody;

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
  // The two never collide nor touch as triggers (until told otherwise or one is destroyed).
  void IgnoreCollision(const Collider& a, const Collider& b, bool ignore);
  bool IsIgnored(const Collider& a, const Collider& b) const;
  // A destroyed collider's ignored pairs.
  void Forget(const Collider& collider);
  // Grows whenever a collider of this world that is no trigger (other users' hands are triggers)
  // may have moved, changed its shape, or joined or left the world (the world is brought up to
  // date with the transforms first): what keeps a result that depends on where many solid
  // colliders are compares it.
  std::uint64_t solidGeometryVersion();
  // Fixed steps taken so far (a wait for "the next physics step" watches it).
  std::uint64_t stepCount() const { return stepCount_; }

 private:
  struct Impl;
  void Sync();
  void SyncEntry(std::uint64_t key, bool settled);
  void Step(double seconds);
  std::unique_ptr<Impl> impl_;
  void ReadBack(double seconds);
  void Configure(btRigidBody& body, Rigidbody& rb, bool kinematic);
  void Report();
  Player* player_ = nullptr;
  std::uint64_t stepCount_ = 0;
  // The settings writes and tree version the last sync saw.
  std::uint64_t settingsSeen_ = ~std::uint64_t{0};
  std::uint64_t treeSeen_ = ~std::uint64_t{0};
  ScopedConnection stepConnection_;
};

}  // namespace engine
