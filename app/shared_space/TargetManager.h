#pragma once
// The shooting gallery's targets: a networked gallery that shows one target at a time and,
// after each hit, moves every peer on to the next.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"

namespace engine {
class Collider;
class GameObject;
namespace ui {
class ParticleSystem;
}
}  // namespace engine

namespace XRMultiplayer {

class TargetManager;

// A target's two moves: "Activate" swings its face up into view, "Hit" knocks it back.
class TargetAnimator : public engine::Behaviour {
 public:
  engine::Ref<engine::GameObject> m_Face;  // what moves (the target's visible part)
  float m_Duration = 0.3f;

  void SetTrigger(const std::string& name);
  const std::string& lastTrigger() const { return m_LastTrigger; }

 protected:
  void Update() override;

 private:
  std::string m_LastTrigger;
  float m_Time = 0;
};

class Target : public engine::Behaviour {
 public:
  int targetValue = 1;
  engine::Ref<TargetAnimator> m_Animator;
  engine::Ref<engine::Collider> m_TriggerCollider;  // the hit volume, on only while the target can be hit
  engine::Ref<engine::ui::ParticleSystem> m_Particles;

  void EnableTarget();
  void TargetHitLocal();
  void TargetHitNetwork(std::uint64_t clientId, engine::Color playerColor);
  void PlayHitEffects(engine::Color playerColor);

  TargetManager* targetManager() const { return m_TargetManager.get(); }

 protected:
  void Start() override;
  void Update() override;

 private:
  engine::Ref<TargetManager> m_TargetManager;
  float m_BurstTime = -1;  // seconds since the hit burst started; below 0 when none shows
};

class TargetManager : public engine::net::NetworkBehaviour {
 public:
  TargetManager();

  std::vector<engine::Ref<Target>> targets;

  void ActivateTargets();
  void DeactivateTargets();
  void ServerSetDifficulty(int newDifficulty);
  void ServerIncreaseDifficulty();
  void OnDifficultyChanged(int old, int current);
  // Reports a hit of the shown target to every peer, this one included.
  void HitTargetRpc(std::uint64_t clientId, engine::Color playerColor);

  int difficultyLevel() const { return m_DifficultyLevel.Value(); }

  // Runs on the gallery so that a target hidden in between does not cut its timers short.
  void HideLater(Target& target, float seconds);
  void IncreaseDifficultyLater(float seconds);

 protected:
  void Start() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

 private:
  void OnHitTarget(std::uint64_t clientId, engine::Color playerColor);
  engine::Routine HideRoutine(engine::Ref<Target> target, float seconds);
  engine::Routine IncreaseRoutine(float seconds);
  bool MayWrite() const { return !IsSpawned() || IsOwner(); }

  engine::net::NetworkVariable<int> m_DifficultyLevel;
  engine::ScopedConnection difficultyConnection_;
};

}  // namespace XRMultiplayer
