/*
 * Runs the target row from one networked number: the level is the index of the target on show, or
 * -1 for none. A local hit goes out through HitTargetRpc, and on each peer OnHitTarget passes it
 * to the target its level shows. The owner then raises the level after a delay, and that change
 * makes each peer hide the old target and swing up the next in OnDifficultyChanged.
 */
#include "app/shared_space/TargetManager.h"

#include <algorithm>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/physics/Collider.h"
#include "platform/ui/ParticleSystem.h"

namespace XRMultiplayer {

using engine::Color;
using engine::Vector3;

namespace {

// The next target comes 2.25 s after a hit and hides the old one as it does. The hide at 3 s is a
// second way down for a peer that has seen no change of level by then; on a target already hidden
// it changes nothing.
constexpr float kHideAfterHit = 3;
constexpr float kNextTargetAfterHit = 2.25f;
constexpr float kBurstSeconds = 0.5f;

float Smooth(float t) {
  // The clamp holds the end pose once the time has passed the duration. In between, 0.25 gives
  // about 0.156 and 0.5 gives 0.5.
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

}  // namespace

// ---------------------------------------------------------------- TargetAnimator

void TargetAnimator::SetTrigger(const std::string& name) {
  m_LastTrigger = name;
  m_Time = 0;
  // Poses the face at once, so that it is not drawn in its old pose for a frame.
  Update();
}

void TargetAnimator::Update() {
  auto* face = m_Face.get();
  if (!face || m_LastTrigger.empty()) return;
  m_Time += static_cast<float>(engine::Time::deltaTime());
  // Halfway through the default 0.3 s, t is 0.5: the face stands at -45° when it swings up, or at
  // 35° when hit. The lower bound keeps a duration of zero from dividing by zero.
  const float t = Smooth(m_Time / std::max(m_Duration, 1e-3f));
  // Upright is 0°; a target lies flat before it swings up, and a hit knocks it 70° back.
  const float angle = m_LastTrigger == "Hit" ? 70 * t : -90 * (1 - t);
  face->transform().set_localRotation(engine::Quaternion::Euler(angle, 0, 0));
}

// ---------------------------------------------------------------- Target

void Target::Start() {
  if (!m_TargetManager) m_TargetManager = engine::Ref(GetComponentInParent<TargetManager>(true));
}

void Target::EnableTarget() {
  if (auto* animator = m_Animator.get()) animator->SetTrigger("Activate");
  if (auto* c = m_TriggerCollider.get()) c->set_enabled(true);
}

void Target::TargetHitLocal() {
  Start();  // a target shown and hit in its first frame has not started yet
  const Color color = XRINetworkGameManager::LocalPlayerColor().Value();
  if (auto* manager = m_TargetManager.get()) {
    auto* nm = manager->networkManager();
    manager->HitTargetRpc(nm ? nm->LocalClientId() : 0, color);
  }
  PlayHitEffects(color);
}

void Target::TargetHitNetwork(std::uint64_t clientId, Color playerColor) {
  Start();
  auto* manager = m_TargetManager.get();
  auto* nm = manager ? manager->networkManager() : nullptr;
  if (!nm || clientId != nm->LocalClientId()) PlayHitEffects(playerColor);  // the shooter played them already
  // Every peer gets the hit, so the owner alone schedules the next target; otherwise each peer
  // would try to move the level.
  if (manager && manager->IsOwner()) manager->IncreaseDifficultyLater(kNextTargetAfterHit);
}

void Target::PlayHitEffects(Color playerColor) {
  Start();
  if (auto* animator = m_Animator.get()) animator->SetTrigger("Hit");
  if (auto* c = m_TriggerCollider.get()) c->set_enabled(false);
  if (auto* particles = m_Particles.get()) {
    particles->startColor = playerColor;
    particles->Play();
    particles->Emit(24);
    // The platform draws no particles: the burst's own sphere shows them, in their colour.
    engine::GameObject& burst = particles->gameObject();
    if (auto* renderer = burst.GetComponent<engine::MeshRenderer>())
      renderer->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor(playerColor));
    burst.SetActive(true);
    m_BurstTime = 0;
  }
  if (auto* manager = m_TargetManager.get()) manager->HideLater(*this, kHideAfterHit);
}

void Target::Update() {
  if (m_BurstTime < 0) return;
  auto* particles = m_Particles.get();
  if (!particles) {
    m_BurstTime = -1;
    return;
  }
  m_BurstTime += static_cast<float>(engine::Time::deltaTime());
  engine::GameObject& burst = particles->gameObject();
  if (m_BurstTime >= kBurstSeconds) {
    burst.SetActive(false);
    particles->StopEmitting();
    m_BurstTime = -1;
    return;
  }
  // Grows the sphere from 0.1 to 0.6 over the half second; at 0.25 s it is 0.35.
  burst.transform().set_localScale(Vector3::one() * (0.1f + 0.5f * m_BurstTime / kBurstSeconds));
}

// ---------------------------------------------------------------- TargetManager

TargetManager::TargetManager() : m_DifficultyLevel(this, -1) {
  RegisterRpc<std::uint64_t, Color>("HitTargetRpc", [this](const engine::net::RpcParams&, std::uint64_t id, Color color) {
    OnHitTarget(id, color);
  });
}

void TargetManager::Start() {
  // Hiding comes first and the level then brings one target back; the other way round, the shown
  // target would vanish.
  for (auto& target : targets)
    if (auto* t = target.get()) t->gameObject().SetActive(false);
  // Spawned before this start (or set while offline): show what the index says.
  if (m_DifficultyLevel.Value() != -1) OnDifficultyChanged(-1, m_DifficultyLevel.Value());
}

void TargetManager::OnNetworkSpawn() {
  difficultyConnection_ = m_DifficultyLevel.OnValueChanged.ConnectScoped([this](const int& old, const int& current) {
    OnDifficultyChanged(old, current);
  });
  // A value that was set before the connection is applied by hand, since the handler was not there
  // to hear it. The old value passed is not used.
  if (m_DifficultyLevel.Value() != -1) OnDifficultyChanged(0, m_DifficultyLevel.Value());
}

void TargetManager::OnNetworkDespawn() { difficultyConnection_ = {}; }

void TargetManager::OnDifficultyChanged(int, int current) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    auto* t = targets[i].get();
    if (!t) continue;
    // At -1 no index matches, so all targets are hidden; at 2 only the third one shows.
    const bool shown = static_cast<int>(i) == current;
    t->gameObject().SetActive(shown);
    if (shown) t->EnableTarget();
  }
}

void TargetManager::ActivateTargets() {
  if (MayWrite()) m_DifficultyLevel.set_Value(0);
}

void TargetManager::DeactivateTargets() {
  if (MayWrite()) m_DifficultyLevel.set_Value(-1);
}

// Has no MayWrite check of its own: on a spawned row the caller must be the owner, as
// GalleryStarter makes sure.
void TargetManager::ServerSetDifficulty(int newDifficulty) { m_DifficultyLevel.set_Value(newDifficulty); }

void TargetManager::ServerIncreaseDifficulty() {
  if (targets.empty()) return;
  // With five targets, level 4 goes on to 0, and so does -1. The check above keeps the modulus
  // from being 0.
  m_DifficultyLevel.set_Value(Utils::RealMod(m_DifficultyLevel.Value() + 1, static_cast<int>(targets.size())));
}

void TargetManager::HitTargetRpc(std::uint64_t clientId, Color playerColor) {
  CallRpc("HitTargetRpc", engine::net::SendTo::Everyone(), clientId, playerColor);
}

void TargetManager::OnHitTarget(std::uint64_t clientId, Color playerColor) {
  if (targets.empty()) return;
  // The message names no target: the hit counts for whichever one this peer's level shows, and -1
  // is taken as 0.
  const int index = std::clamp(m_DifficultyLevel.Value(), 0, static_cast<int>(targets.size()) - 1);
  if (auto* t = targets[static_cast<std::size_t>(index)].get()) t->TargetHitNetwork(clientId, playerColor);
}

void TargetManager::HideLater(Target& target, float seconds) {
  if (isActiveAndEnabled()) StartRoutine(HideRoutine(engine::Ref(&target), seconds));
}

void TargetManager::IncreaseDifficultyLater(float seconds) {
  if (isActiveAndEnabled()) StartRoutine(IncreaseRoutine(seconds));
}

// The Ref is taken by value so that it lives in the coroutine through the wait, after which the
// target may be gone.
engine::Routine TargetManager::HideRoutine(engine::Ref<Target> target, float seconds) {
  co_await engine::WaitSeconds{seconds};
  if (auto* t = target.get()) t->gameObject().SetActive(false);
}

engine::Routine TargetManager::IncreaseRoutine(float seconds) {
  co_await engine::WaitSeconds{seconds};
  ServerIncreaseDifficulty();
}

}  // namespace XRMultiplayer
