/*
 * Fires pooled shots and follows each flight from muzzle back to pool. FireLauncher takes an item,
 * puts it at the muzzle, calls Setup and then pushes its body; the item must be placed first
 * because Setup records where the first hit ray starts. In flight, rays, trigger entries and
 * collisions lead to HitTarget or CheckForInteractableHit. The lifetime timer and the launcher's
 * cap both end in ResetProjectile, whose callback runs OnProjectileDestroy to drop the queue entry
 * and return the object.
 */
#include "app/shared_space/Projectile.h"

#include <algorithm>
#include <utility>

#include "app/multiplayer/Pooler.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/TargetManager.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/LineRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

namespace XRMultiplayer {

using engine::Collider;
using engine::Vector3;

// ---------------------------------------------------------------- Projectile

void Projectile::Awake() { m_Rigidbody = engine::Ref(GetComponent<engine::Rigidbody>()); }

// The connections last while the component is enabled; OnDisable drops them by assigning empty
// ones, so a switched-off shot neither steps nor reports hits.
void Projectile::OnEnable() {
  step_ = player().fixedStep().ConnectScoped([this](double) { FixedStep(); });
  if (auto* c = GetComponent<Collider>())
    trigger_ = c->triggerEntered.ConnectScoped([this](Collider& other) { OnTriggerEntered(other); });
  if (auto* body = m_Rigidbody.get())
    collision_ = body->collisionEntered.ConnectScoped([this](Collider& other) { OnCollision(other); });
}

void Projectile::OnDisable() {
  step_ = {};
  trigger_ = {};
  collision_ = {};
}

void Projectile::Setup(bool localPlayer, engine::Color playerColor, ReturnToPool returnToPoolAction) {
  if (!m_Rigidbody) m_Rigidbody = engine::Ref(GetComponent<engine::Rigidbody>());
  m_LocalPlayerProjectile = localPlayer;
  m_HasHitTarget = false;
  if (auto* trail = m_TrailRenderer.get()) {
    trail->startColor = playerColor;
    trail->endColor = engine::Color{playerColor.r, playerColor.g, playerColor.b, 0};
    trail->set_positionCount(0);
  }
  m_PrevPos = transform().position();
  // A reused shot may still carry the timer of an earlier flight, which would end this one early.
  StopRoutine(lifetime_);
  m_OnReturnToPool = std::move(returnToPoolAction);
  if (m_OnReturnToPool && isActiveAndEnabled()) lifetime_ = StartRoutine(LifetimeRoutine());
}

engine::Routine Projectile::LifetimeRoutine() {
  co_await engine::WaitSeconds{m_Lifetime};
  ResetProjectile();
}

void Projectile::ResetProjectile() {
  StopAllRoutines();
  // Used once: a shot already back in its pool must not be handed back again.
  if (ReturnToPool back = std::exchange(m_OnReturnToPool, {})) back(*this);
}

void Projectile::LateUpdate() {
  auto* trail = m_TrailRenderer.get();
  if (!trail) return;
  std::vector<Vector3> points = trail->positions();
  points.push_back(transform().position());
  // At the default of 12, the thirteenth frame makes 13 points and the first is erased. At least
  // two are kept, since a line needs two ends.
  const auto keep = static_cast<std::size_t>(std::max(m_TrailPoints, 2));
  if (points.size() > keep) points.erase(points.begin(), points.end() - static_cast<std::ptrdiff_t>(keep));
  trail->SetPositions(points);
}

void Projectile::FixedStep() {
  if (!m_LocalPlayerProjectile || m_HasHitTarget) return;
  const Vector3 now = transform().position();
  // The ray runs from the last step's position to this one: from z 1.0 to z 1.4 it has direction
  // (0, 0, 1) and length 0.4. A shot that has barely moved gives no usable direction, so no ray is
  // cast.
  const Vector3 way = now - m_PrevPos;
  const float length = way.magnitude();
  if (length > 1e-6f &&
      engine::Physics::Raycast(m_PrevPos, way / length, m_Hit, length, engine::Physics::DefaultRaycastLayers,
                               engine::QueryTriggerInteraction::Collide)) {
    if (engine::Transform* struck = m_Hit.transform()) {
      // The tag must be on the struck object itself, while the Target may sit on it or on a
      // parent.
      if (struck->gameObject().tag == "Target")
        if (auto* target = struck->gameObject().GetComponentInParent<Target>()) HitTarget(*target);
      CheckForInteractableHit(*struck);
    }
  }
  // Moves on after a miss as well, so successive rays join without gaps.
  m_PrevPos = now;
}

void Projectile::OnTriggerEntered(Collider& other) {
  if (!m_LocalPlayerProjectile) return;
  // A hit volume switched off by a hit in this same step no longer counts.
  if (!other.enabled() || other.gameObject().tag != "Target") return;
  if (auto* target = other.gameObject().GetComponentInParent<Target>()) HitTarget(*target);
}

void Projectile::OnCollision(Collider& other) {
  if (m_LocalPlayerProjectile) CheckForInteractableHit(other.transform());
}

void Projectile::CheckForInteractableHit(engine::Transform& t) {
  if (auto* prop = t.gameObject().GetComponentInParent<NetworkPhysicsInteractable>()) prop->RequestOwnership();
}

// The flag ends FixedStep's rays for the rest of the flight; Setup clears it for the next one.
void Projectile::HitTarget(Target& target) {
  target.TargetHitLocal();
  m_HasHitTarget = true;
}

// ---------------------------------------------------------------- NetworkProjectileLauncher

NetworkProjectileLauncher::NetworkProjectileLauncher() : m_ProjectileColor(this, engine::Color{0, 0, 0, 0}) {}

void NetworkProjectileLauncher::Awake() {
  m_ProjectilePooler = engine::Ref(engine::FindObjectOfType<PoolerProjectiles>(true));
}

void NetworkProjectileLauncher::OnNetworkSpawn() { WriteOwnerColor(); }
void NetworkProjectileLauncher::OnGainedOwnership() { WriteOwnerColor(); }

// Runs at spawn and again when ownership arrives, so the variable follows the current owner; a
// peer that isn't the owner writes nothing.
void NetworkProjectileLauncher::WriteOwnerColor() {
  if (IsOwner()) m_ProjectileColor.set_Value(XRINetworkGameManager::LocalPlayerColor().Value());
}

void NetworkProjectileLauncher::FireLauncher(bool activate) {
  if (!activate) return;
  engine::Color color = m_ProjectileColor.Value();
  // The variable starts as four zeros, whose squares sum to 0, so the backup colour stands in
  // until an owner has written one. Opaque black sums to 1 and is kept.
  if (color.r * color.r + color.g * color.g + color.b * color.b + color.a * color.a < 1e-10f) color = m_BackupColor;

  if (!m_ProjectilePooler) m_ProjectilePooler = engine::Ref(engine::FindObjectOfType<PoolerProjectiles>(true));
  auto* pooler = m_ProjectilePooler.get();
  engine::GameObject* shot = pooler ? pooler->GetItem() : nullptr;
  if (!shot) return;
  auto* projectile = shot->GetComponent<Projectile>();
  if (!projectile) {
    Utils::Log("Projectile component not found on projectile object.", 1);
    return;
  }
  engine::Transform& muzzle = m_StartPoint ? *m_StartPoint.get() : transform();
  shot->transform().set_position(muzzle.position());
  shot->transform().set_rotation(muzzle.rotation());
  // The callback holds a Ref and not a bare pointer, as the shot may outlast its launcher; it then
  // does nothing.
  projectile->Setup(IsOwner(), color, [self = engine::Ref(this)](Projectile& p) {
    if (auto* launcher = self.get()) launcher->OnProjectileDestroy(p);
  });
  if (auto* source = m_AudioSource.get(); source && m_AudioClip) {
    source->clip = m_AudioClip;
    source->Play();
  }
  if (auto* body = projectile->body()) {
    // A pooled shot must not carry the last flight's motion into this one.
    body->isKinematic = true;
    body->set_linearVelocity({});
    body->set_angularVelocity({});
    body->isKinematic = false;
    body->AddForce(muzzle.forward() * m_LaunchSpeed);
  }
  m_ProjectileQueue.emplace_back(projectile);
  if (static_cast<int>(m_ProjectileQueue.size()) > m_MaxProjectilesAllowed) {
    // With a cap of 15, the sixteenth shot ends the oldest. ResetProjectile leads back to
    // OnProjectileDestroy, which erases the entry, so popping here as well would lose track of a
    // live shot. An entry whose object is already gone has no callback to run and is popped
    // directly.
    if (auto* oldest = m_ProjectileQueue.front().get()) oldest->ResetProjectile();
    else m_ProjectileQueue.pop_front();
  }
}

void NetworkProjectileLauncher::OnProjectileDestroy(Projectile& projectile) {
  auto it = std::find_if(m_ProjectileQueue.begin(), m_ProjectileQueue.end(),
                         [&](const engine::Ref<Projectile>& r) { return r.get() == &projectile; });
  if (it != m_ProjectileQueue.end()) m_ProjectileQueue.erase(it);
  if (auto* pooler = m_ProjectilePooler.get()) pooler->ReturnItem(&projectile.gameObject());
}

}  // namespace XRMultiplayer
