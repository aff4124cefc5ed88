#pragma once
// The shooting gallery's shots and the launcher that fires them. Shots are not networked:
// every peer fires its own copy of each shot, and only the shooter's own copy looks for hits.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Physics.h"

namespace engine {
class AudioClip;
class AudioSource;
class Collider;
class LineRenderer;
class Rigidbody;
class Transform;
}  // namespace engine

namespace XRMultiplayer {

class PoolerProjectiles;
class Target;

// One shot of a pool. While it flies, the shooter's own copy line-casts the way it came each
// physics step (a fast shot would pass a thin target between two steps), reports the targets
// it meets and takes over the props it strikes.
class Projectile : public engine::Behaviour {
 public:
  using ReturnToPool = std::function<void(Projectile&)>;

  engine::Ref<engine::LineRenderer> m_TrailRenderer;
  float m_Lifetime = 10;
  int m_TrailPoints = 12;  // how many recent positions the trail keeps

  // Prepares a flight; without a callback no lifetime timer runs.
  void Setup(bool localPlayer, engine::Color playerColor, ReturnToPool returnToPoolAction);
  // Ends the flight: timers stop and the shot goes back through its callback.
  void ResetProjectile();

  bool localPlayerProjectile() const { return m_LocalPlayerProjectile; }
  bool hasHitTarget() const { return m_HasHitTarget; }
  engine::Rigidbody* body() const { return m_Rigidbody.get(); }

 protected:
  virtual void HitTarget(Target& target);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  void FixedStep();
  void OnTriggerEntered(engine::Collider& other);
  void OnCollision(engine::Collider& other);
  static void CheckForInteractableHit(engine::Transform& t);
  engine::Routine LifetimeRoutine();

  engine::Vector3 m_PrevPos;
  engine::RaycastHit m_Hit;
  bool m_HasHitTarget = false;
  bool m_LocalPlayerProjectile = false;
  ReturnToPool m_OnReturnToPool;
  engine::Ref<engine::Rigidbody> m_Rigidbody;
  engine::RoutineHandle lifetime_;
  engine::ScopedConnection step_, trigger_, collision_;
};

// A grabbable launcher: the trigger of the hand that holds it fires a pooled shot, in the
// owner's colour, on every peer.
class NetworkProjectileLauncher : public engine::net::NetworkBehaviour {
 public:
  NetworkProjectileLauncher();

  engine::Ref<engine::Transform> m_StartPoint;  // the muzzle
  float m_LaunchSpeed = 1000;
  int m_MaxProjectilesAllowed = 15;
  engine::Ref<engine::AudioSource> m_AudioSource;
  std::shared_ptr<engine::AudioClip> m_AudioClip;
  engine::Color m_BackupColor{1, 1, 1, 1};

  void FireLauncher(bool activate);
  void OnProjectileDestroy(Projectile& projectile);

  std::size_t liveShots() const { return m_ProjectileQueue.size(); }
  engine::Color projectileColor() const { return m_ProjectileColor.Value(); }

 protected:
  void Awake() override;
  void OnNetworkSpawn() override;
  void OnGainedOwnership() override;

 private:
  void WriteOwnerColor();
  engine::net::NetworkVariable<engine::Color> m_ProjectileColor;
  std::deque<engine::Ref<Projectile>> m_ProjectileQueue;
  engine::Ref<PoolerProjectiles> m_ProjectilePooler;
};

}  // namespace XRMultiplayer
