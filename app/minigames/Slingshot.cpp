/*
 * Runs a target-shooting round played with slingshots. Releasing a bucket creates a projectile and
 * launches it with the force taken from the visual updater, whose LateUpdate works out the pull
 * and aim from the bucket's position. A hit travels back as an event from the projectile to its
 * slingshot, then to the mini-game, which adds it to a running total and submits that to the
 * manager. The shot is fired wherever the release is handled, but only the bucket's owner connects
 * a scoring handler. Timed steps such as switching the collider on or returning the bucket are
 * coroutines, which look their objects up again after waiting.
 */
#include "app/minigames/Slingshot.h"

#include <algorithm>

#include "app/minigames/MiniGameManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/TargetManager.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/LineRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

namespace XRMultiplayer::MiniGames {

using engine::Color;
using engine::Vector3;

namespace {
// Shared by two waits: how long a new projectile has no collider, and how long a slingshot's body
// is held kinematic after a height change. Changing it alters both.
constexpr float kColliderOffSeconds = 0.15f;
constexpr Color kAimYellow{1, 0.92156863f, 0.015686275f, 1};
constexpr Color kAimRed{1, 0, 0, 1};

// Blends alpha too and does not clamp t, so the caller must keep it within 0 to 1. Halfway from
// aim yellow to aim red keeps red at 1 and takes green from about 0.92 to 0.46.
Color Blend(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace

// ---------------------------------------------------------------- MiniGame_Slingshot

void MiniGame_Slingshot::Start() {
  MiniGameBase::Start();
  m_TargetManager = engine::Ref(GetComponent<TargetManager>());
  SetSlingshotHeights(m_PreGameHeight);
}

void MiniGame_Slingshot::SetupGame() {
  MiniGameBase::SetupGame();
  SetSlingshotHeights(m_PreGameHeight);
}

void MiniGame_Slingshot::StartGame() {
  MiniGameBase::StartGame();
  // Zeroed before the targets come on, so the first hit of a round counts from 0.
  m_CurrentPlayerScore = 0;
  if (auto* targets = m_TargetManager.get()) targets->ActivateTargets();
  SetSlingshotHeights(m_StartGameHeight);
}

void MiniGame_Slingshot::UpdateGame(float deltaTime) { MiniGameBase::UpdateGame(deltaTime); }

void MiniGame_Slingshot::FinishGame(bool submitScore) {
  MiniGameBase::FinishGame(submitScore);
  // Targets go off before the manager is told, so it never handles the end of the round with
  // targets still active.
  if (auto* targets = m_TargetManager.get()) targets->DeactivateTargets();
  if (auto* m = m_MiniGameManager.get()) m->FinishGame();
  SetSlingshotHeights(m_PreGameHeight);
}

void MiniGame_Slingshot::SetSlingshotHeights(float height) {
  for (auto& slingshot : m_Slingshots)
    if (auto* s = slingshot.get()) s->ResetSlingshot(height);
}

void MiniGame_Slingshot::LocalPlayerHitTarget(int targetValue) {
  auto* m = m_MiniGameManager.get();
  // Shots can still be in flight when the round ends. Returning before the addition keeps such
  // hits out of both the local total and the submitted score.
  if (!m || m->currentNetworkedGameState() != MiniGameManager::GameState::InGame) return;
  m_CurrentPlayerScore += targetValue;
  // Sends the whole total each time, so hits of 10 and 25 submit 10 and then 35. The false means
  // that a hit does not finish the game.
  m->SubmitScoreRpc(static_cast<float>(m_CurrentPlayerScore), LocalId(), false);
}

// ---------------------------------------------------------------- SlingshotProjectile

void SlingshotProjectile::Start() { StartRoutine(DestroyLater()); }

engine::Routine SlingshotProjectile::DestroyLater() {
  // The lifetime counts from Start, whether or not the shot has hit anything.
  co_await engine::WaitSeconds{m_LifeTime};
  engine::Object::Destroy(&gameObject());
}

void SlingshotProjectile::LaunchProjectile(Vector3 launchForce, bool isLocalPlayer, Color playerColor) {
  // Looked up here and not in Start, because the slingshot launches the projectile in the same
  // call that creates it.
  if (!m_Collider) m_Collider = engine::Ref(GetComponent<engine::Collider>());
  if (!m_Rigidbody) m_Rigidbody = engine::Ref(GetComponent<engine::Rigidbody>());
  Setup(isLocalPlayer, playerColor, nullptr);
  if (auto* c = m_Collider.get()) c->set_enabled(false);
  // Sets the velocity outright, so despite the parameter's name the projectile's mass does not
  // affect its launch speed.
  if (auto* body = m_Rigidbody.get()) body->set_linearVelocity(launchForce);
  if (isActiveAndEnabled()) StartRoutine(ColliderOnLater());
}

bool SlingshotProjectile::colliderOn() const {
  auto* c = m_Collider.get();
  return c && c->enabled();
}

engine::Routine SlingshotProjectile::ColliderOnLater() {
  co_await engine::WaitSeconds{kColliderOffSeconds};  // out of the slingshot's frame by then
  // The projectile may have been destroyed during the wait, so the reference is resolved again.
  if (auto* c = m_Collider.get()) c->set_enabled(true);
}

void SlingshotProjectile::HitTarget(Target& target) {
  Projectile::HitTarget(target);
  // The event has a listener only on the peer that owned the bucket when the shot was fired; on
  // the others it is empty and nothing is scored.
  if (!localPlayerHitTarget.empty()) localPlayerHitTarget.Invoke(*this, target.targetValue);
}

// ---------------------------------------------------------------- SlingshotVisualUpdater

void SlingshotVisualUpdater::Awake() {
  ShowAimLine(false);
  if (auto* bucket = m_BucketRigibody.get()) {
    // The rest pose is whatever local pose the bucket has at this moment, so this must run before
    // anything pulls it. Being local, it stays valid when the slingshot's height changes.
    m_ResetPosition = bucket->transform().localPosition();
    m_ResetRotation = bucket->transform().localRotation();
  }
}

void SlingshotVisualUpdater::ShowAimLine(bool show) {
  if (auto* line = trajectoryLineRenderer.get()) line->gameObject().SetActive(show);
}

// Turns the references into raw pointers that LateUpdate can use each frame without resolving them
// again. The references and the tree version they were resolved under are stored alongside, so
// that LateUpdate can tell when the result is stale.
void SlingshotVisualUpdater::Resolve() {
  Resolved& r = resolved_;
  r.tree = player().treeVersion();
  r.lineRefs = m_LineRenderers;
  r.endRefs = m_LineEndTransforms;
  r.bucketRef = m_BucketRigibody;
  r.centreRef = m_ShotCenterTransform;
  r.aimRef = trajectoryLineRenderer;
  r.bands.clear();
  // Pairs renderers and end points by index and stops at the shorter list: three renderers with
  // two end points give two bands. A pair with either side missing is left out.
  for (std::size_t i = 0; i < m_LineRenderers.size() && i < m_LineEndTransforms.size(); ++i) {
    auto* band = m_LineRenderers[i].get();
    auto* end = m_LineEndTransforms[i].get();
    if (band && end) r.bands.push_back({band, {&band->transform(), end}});
  }
  auto* bucket = m_BucketRigibody.get();
  r.bucket = bucket ? &bucket->transform() : nullptr;
  r.centre = m_ShotCenterTransform.get();
  r.aim = trajectoryLineRenderer.get();
}

void SlingshotVisualUpdater::LateUpdate() {
  // A reference, not a copy: Resolve refills resolved_ in place, so the code below sees the fresh
  // pointers in the same frame.
  const Resolved& r = resolved_;
  // A newly linked field needs its own comparison here, or changing it would leave the old pointer
  // in use until the tree version moves.
  if (r.tree != player().treeVersion() || !(r.lineRefs == m_LineRenderers) || !(r.endRefs == m_LineEndTransforms) ||
      !(r.bucketRef == m_BucketRigibody) || !(r.centreRef == m_ShotCenterTransform) || !(r.aimRef == trajectoryLineRenderer))
    Resolve();
  for (const auto& [band, ends] : r.bands) {
    const Vector3 from = ends.first->position(), to = ends.second->position();
    band->set_positionCount(2);
    band->SetPosition(0, from);
    band->SetPosition(1, to);
    const float d = std::clamp((to - from).magnitude(), m_MinMaxDistance.x, m_MinMaxDistance.y);
    const float span = m_MinMaxDistance.y - m_MinMaxDistance.x;
    // Position of the band's length within its range, from 0 to 1. With distances 1 to 3 and line
    // sizes 0.1 to 0.02, a length of 2 gives 0.5 and a width of 0.06. An empty range gives 0,
    // which avoids dividing by zero.
    const float p = span > 0 ? std::clamp((d - m_MinMaxDistance.x) / span, 0.0f, 1.0f) : 0.0f;
    band->startWidth = band->endWidth = m_MinMaxLineSize.x + (m_MinMaxLineSize.y - m_MinMaxLineSize.x) * p;
  }
  engine::Transform* bucket = r.bucket;
  engine::Transform* centre = r.centre;
  // The bands above are still drawn without a bucket or centre; force and aim then keep their last
  // values.
  if (!bucket || !centre) return;
  const Vector3 at = bucket->position();
  const Vector3 towards = centre->position() - at;
  const float pull = towards.magnitude();
  // With a multiplier of 20 and limits of 2 and 15, a pull of 0.5 gives 10 and a pull of 1 is
  // capped at 15. A bucket at rest still gets the lower limit, but its aim direction is zero.
  m_ShotForce = std::clamp(pull * m_ForceMultiplier, m_MinMaxShotForce.x, m_MinMaxShotForce.y);
  // A pull this short has no usable direction and would divide by almost nothing, so the aim
  // becomes exactly zero, which the rotation test below relies on.
  m_AimDirection = pull <= 1e-5f ? Vector3{} : towards / pull;

  if (auto* line = r.aim) {
    // The colour follows the clamped force, not the pull: force 15, show distance 10 and divisor 3
    // give 0.5, halfway to red.
    const float e = std::clamp(m_ShotForce / m_MaxDebugShowDistance / m_ColorDivisor, 0.0f, 1.0f);
    const Color start = Blend(kAimYellow, kAimRed, e);
    line->startColor = start;
    // Same colour with zero alpha, so the line fades out towards its far end.
    line->endColor = Color{start.r, start.g, start.b, 0};
    line->set_positionCount(2);
    line->SetPosition(0, at);
    line->SetPosition(1, at + m_AimDirection * std::clamp(pull * m_LineDisplayDistance, 0.0f, m_MaxDebugShowDistance));
  }
  // A zero vector gives no direction to look along, so the bucket keeps its rotation when it sits
  // on the centre.
  if (m_LockBucketRotation && !(m_AimDirection == Vector3{}))
    bucket->set_rotation(engine::Quaternion::LookRotation(m_AimDirection));
}

void SlingshotVisualUpdater::ResetSlingshot(float height) {
  if (!isActiveAndEnabled()) return;
  StopRoutine(heightRoutine_);
  heightRoutine_ = StartRoutine(HeightRoutine(height));
  ResetBucketPosition();
}

engine::Routine SlingshotVisualUpdater::HeightRoutine(float height) {
  auto* body = m_Rigidbody.get();
  const bool wasKinematic = body && body->isKinematic;
  if (body) body->isKinematic = true;
  Vector3 p = transform().localPosition();
  // Only the local height changes; x and z stay as placed.
  p.y = height;
  transform().set_localPosition(p);
  co_await engine::WaitSeconds{kColliderOffSeconds};
  if (auto* b = m_Rigidbody.get()) b->isKinematic = wasKinematic;
}

void SlingshotVisualUpdater::ResetBucketPosition() {
  if (!isActiveAndEnabled()) return;
  // Ends a return already under way, so that two runs do not move the bucket at once.
  StopRoutine(bucketRoutine_);
  bucketRoutine_ = StartRoutine(BucketReturnRoutine());
}

engine::Routine SlingshotVisualUpdater::BucketReturnRoutine() {
  auto* bucket = m_BucketRigibody.get();
  if (!bucket) co_return;
  const bool wasKinematic = bucket->isKinematic;
  bucket->isKinematic = true;
  // With a reset time of 0 the loop is skipped, so the division inside never sees zero and the
  // bucket goes straight to its rest pose.
  for (float t = 0; t < m_BucketResetTime; t += static_cast<float>(engine::Time::deltaTime())) {
    if (auto* b = m_BucketRigibody.get()) {
      engine::Transform& bt = b->transform();
      // Moves by a growing share of the gap that is left, not of the original distance, so the
      // return starts gently. With a reset time of 1 second, nothing moves at t = 0, and at t =
      // 0.5 half of the remaining gap is closed.
      bt.set_localPosition(bt.localPosition() + (m_ResetPosition - bt.localPosition()) * (t / m_BucketResetTime));
    }
    co_await engine::NextFrame{};
  }
  if (auto* b = m_BucketRigibody.get()) {
    // The loop ends without an exact landing, so the position is set outright. The rotation is
    // restored only here.
    b->transform().set_localPosition(m_ResetPosition);
    b->transform().set_localRotation(m_ResetRotation);
    b->isKinematic = wasKinematic;
  }
}

// ---------------------------------------------------------------- Slingshot

void Slingshot::Start() {
  m_SlingshotVisualUpdater = engine::Ref(GetComponent<SlingshotVisualUpdater>());
  if (!m_MiniGame) m_MiniGame = engine::Ref(GetComponentInParent<MiniGame_Slingshot>(true));
}

void Slingshot::OnBucketHeldChanged(bool current) {
  auto* bucket = m_BucketInteractable.get();
  if (current) {
    // The aim line is shown just to the player who holds the bucket; a release, by contrast, fires
    // on whichever peer receives the change.
    if (bucket && bucket->IsOwner())
      if (auto* visual = m_SlingshotVisualUpdater.get()) visual->ShowAimLine(true);
    return;
  }
  ShootProjectile();
}

void Slingshot::ShootProjectile() {
  auto* bucket = m_BucketInteractable.get();
  auto* visual = m_SlingshotVisualUpdater.get();
  if (!bucket || !visual || !m_ProjectileTemplate) return;
  if (auto* proxy = m_ProjectileProxyObject.get()) proxy->SetActive(false);
  engine::GameObject* go = m_ProjectileTemplate();
  if (!go) return;
  go->transform().set_position(bucket->transform().position());
  go->transform().set_rotation(engine::Quaternion::identity());
  auto* shot = go->GetComponent<SlingshotProjectile>();
  if (!shot) return;

  // Without the owner's networked player here the shot still flies, uncoloured and unscored.
  XRINetworkPlayer* owner = nullptr;
  bool local = false;
  Color color = Color::white();
  // Both the lookup's result and the pointer are tested, because the player may be unknown on this
  // peer.
  if (auto* gm = XRINetworkGameManager::Instance(); gm && gm->TryGetPlayerByID(bucket->OwnerClientId(), owner) && owner) {
    local = owner->IsLocalPlayer();
    color = owner->playerColor();
  }
  shot->LaunchProjectile(visual->GetShotForce(), local, color);
  // Done after the launch has switched the collider off and before its timer switches it on, so
  // the shot cannot touch these colliders in between.
  if (auto* c = go->GetComponent<engine::Collider>())
    for (auto& ignored : m_CollidersToIgnore)
      if (auto* other = ignored.get()) engine::Physics::IgnoreCollision(*c, *other);

  // Everything below is for the owner alone. Connecting the handler on other peers would let one
  // shot be submitted more than once.
  if (!bucket->IsOwner()) return;
  // Shots that missed never reach the hit handler, so their entries are dropped here once the
  // projectile is gone. Otherwise the list would grow with every miss.
  std::erase_if(scoring_, [](const auto& entry) { return !entry.first; });
  // The connection lives as long as its entry in scoring_, so erasing the entry also disconnects
  // the handler.
  scoring_.emplace_back(engine::Ref(shot), shot->localPlayerHitTarget.ConnectScoped(
                                              [this](SlingshotProjectile& p, int value) { OnLocalPlayerHitTarget(p, value); }));
  visual->ResetBucketPosition();
  StartRoutine(ShowProxyLater());
  visual->ShowAimLine(false);
}

engine::Routine Slingshot::ShowProxyLater() {
  co_await engine::WaitSeconds{m_ResetTime};
  if (auto* proxy = m_ProjectileProxyObject.get()) proxy->SetActive(true);
}

void Slingshot::OnLocalPlayerHitTarget(SlingshotProjectile& projectile, int targetValue) {
  // Each shot scores once.
  std::erase_if(scoring_, [&](const auto& entry) { return entry.first.get() == &projectile; });
  if (auto* game = m_MiniGame.get()) game->LocalPlayerHitTarget(targetValue);
}

}  // namespace XRMultiplayer::MiniGames
