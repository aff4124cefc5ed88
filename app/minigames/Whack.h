#pragma once
// Whack-a-pig: pigs pop up from holes one at a time and contestants hit them with networked
// hammers. The owner of the station draws each cycle's random values and sends them to
// everyone; every peer animates its own decoys and its own copy of the pig, which only a
// hammer that the local player holds can break. The peer that breaks its copy scores and
// tells the others, whose copies then break without scoring.
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/minigames/MiniGameBase.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"

namespace engine {
class Collider;
}

namespace XRMultiplayer {
class NetworkPhysicsInteractable;
}

namespace XRMultiplayer::MiniGames {

class NetworkedWhackAPig;

// A thing that breaks once: on its first touch by a collider with the breaking tag (or when
// told to), it leaves its broken version where it stood, tells its listeners what broke it
// (nothing when it was told to) and destroys its object.
class Breakable : public engine::Behaviour {
 public:
  int pointValue = 1;
  engine::Ref<engine::Collider> m_Collider;  // unset: the collider on the same object
  std::string m_BreakTag = "Hammer";
  std::function<engine::GameObject*()> m_BrokenTemplate;
  engine::Event<engine::Collider*> onBreak;

  engine::Collider* collider() const;
  // Touches by this collider never break it.
  void IgnoreCollider(engine::Collider& other) { m_Ignored.emplace_back(&other); }
  bool Ignores(const engine::Collider& other) const;
  bool broken() const { return m_Broken; }
  void Break(engine::Collider* by = nullptr);

 protected:
  void Awake() override;

 private:
  void Touched(engine::Collider& other);
  std::vector<engine::Ref<engine::Collider>> m_Ignored;
  engine::ScopedConnection m_Touch;
  bool m_Broken = false;
};

class MiniGame_Whack : public MiniGameBase {
 public:
  float m_HammerResetTime = 0.25f;

  int currentScore() const { return m_CurrentScore; }
  NetworkedWhackAPig* networkedGameplay() const { return m_NetworkedGameplay.get(); }

  void SetupGame() override;
  void StartGame() override;
  void FinishGame(bool submitScore) override;
  void LocalPlayerScored(int pointValue);

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  struct Pose {
    engine::Vector3 position;
    engine::Quaternion rotation;
  };
  void HammerDropped(engine::xr::XRBaseInteractable* interactable);
  engine::Routine DropHammerAfterTimeRoutine(engine::Ref<engine::xr::XRBaseInteractable> interactable);

  std::map<const engine::xr::XRBaseInteractable*, Pose> m_InteractablePoses;
  std::vector<engine::ScopedConnection> m_DropListeners;
  engine::Ref<NetworkedWhackAPig> m_NetworkedGameplay;
  int m_CurrentScore = 0;
};

class NetworkedWhackAPig : public engine::net::NetworkBehaviour {
 public:
  NetworkedWhackAPig();

  std::vector<engine::Ref<engine::GameObject>> m_ProxyPigs;
  std::vector<engine::Ref<NetworkPhysicsInteractable>> m_Hammers;
  std::vector<engine::Ref<engine::Collider>> m_HammerIgnoreColliders;
  std::function<engine::GameObject*()> m_PigTemplate, m_BadPigTemplate;
  engine::Vector2 m_TimeToStaySpawnedMinMax{0.5f, 1};
  float m_TimeToSpawn = 0.5f;
  float m_ProxyShowTime = 0.35f;
  float m_HiddenHeight = -0.25f;
  float m_SpawnStartHeight = 0;
  float m_SpawnShowHeight = 0.1f;
  engine::Vector2 m_TrickHeightMinMax{-0.25f, -0.05f};
  engine::Vector2 m_TrickTimeMinMax{1, 3};
  float m_BadPigSpawn = 0.7f;

  Breakable* currentPig() const { return m_CurrentBreakablePig.get(); }
  bool spawning() const { return m_Spawning; }
  int currentProxyId() const { return m_CurrentProxyId; }

  void ResetGame();
  void EndGame();
  void SpawnProcessServer();
  void SpawnNewPig();
  // The remote calls, as the owner sends them.
  void SpawnProcessClientRpc(float waitTime);
  void SpawnPigClientRpc(int spawnIdx, float randomValue, float timeToStaySpawned);
  void DestroyPigOwnerRpc(std::uint64_t clientId);

 protected:
  void Start() override;

 private:
  float Draw(engine::Vector2 range);
  std::uint64_t LocalId() const;
  void ShowTrickRoutine();
  void StopTrickRoutine();
  void LocalPigDestroyed(engine::Collider* collider);
  engine::Routine SpawnAfterTime(float time);
  engine::Routine TrickRoutine();
  engine::Routine SpawnRoutine(int spawnIdx, float randomValue, float timeToStaySpawned);

  engine::Ref<MiniGame_Whack> m_MiniGame;
  engine::Ref<Breakable> m_CurrentBreakablePig;
  engine::ListenerId m_BreakListener = 0;
  engine::RoutineHandle m_CurrentRoutine;
  int m_CurrentProxyId = 0;
  bool m_Spawning = false;
  std::mt19937 m_Random{std::random_device{}()};
};

}  // namespace XRMultiplayer::MiniGames
