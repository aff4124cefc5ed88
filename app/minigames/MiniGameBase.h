#pragma once
// The common part of every mini-game of a station, driven by the station's manager: the
// title, the type (a race against the clock or a points game), the game clock with its end
// warning, and taking the game's props out of the players' hands. The climbing race is the
// game of the climbing wall: the first touch of a finish bell by the player's own hand
// submits the race time.
#include <string>
#include <vector>

#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/xr/XRInteraction.h"

namespace engine {
class Collider;
class MeshRenderer;
}  // namespace engine

namespace XRMultiplayer {
class SubTrigger;
}

namespace XRMultiplayer::MiniGames {

class MiniGameManager;

class IMiniGame {
 public:
  virtual ~IMiniGame() = default;
  virtual void SetupGame() = 0;
  virtual void StartGame() = 0;
  virtual void UpdateGame(float deltaTime) = 0;
  virtual void FinishGame(bool submitScore) = 0;
};

class MiniGameBase : public engine::Behaviour, public IMiniGame {
 public:
  enum class GameType : std::int32_t { Time = 0, Score = 1 };

  std::string gameName;
  float m_GameLength = 90;
  std::vector<engine::Ref<engine::xr::XRBaseInteractable>> m_GameInteractables;

  bool finished() const { return m_Finished; }
  void set_finished(bool value) { m_Finished = value; }
  GameType currentGameType() const { return m_GameType; }
  void set_currentGameType(GameType type) { m_GameType = type; }
  float currentTimer() const { return m_CurrentTimer; }
  bool gameEndingNotificationSent() const { return m_GameEndingNotificationSent; }
  MiniGameManager* manager() const { return m_MiniGameManager.get(); }

  void SetupGame() override;
  void StartGame() override;
  void UpdateGame(float deltaTime) override;
  void FinishGame(bool submitScore) override;
  virtual void RemoveInteractables();

 protected:
  void Start() override;
  // The local player's client id.
  std::uint64_t LocalId() const;
  void Toast(const std::string& text) const;

  bool m_Finished = false;
  GameType m_GameType = GameType::Time;
  engine::Ref<MiniGameManager> m_MiniGameManager;
  engine::Ref<engine::xr::XRInteractionManager> m_InteractionManager;
  float m_CurrentTimer = 0;
  bool m_GameEndingNotificationSent = false;

 private:
  void CheckForGameEnd();
  engine::Routine CheckForGameEndingRoutine();
};

class MiniGame_Climber : public MiniGameBase {
 public:
  std::vector<engine::Ref<SubTrigger>> m_FinishBells;
  engine::Color m_BellStartColor{0.85f, 0.7f, 0.2f, 1};
  engine::Color m_BellCompleteColor{0.2f, 0.9f, 0.3f, 1};

  float localPlayerTimer() const { return m_LocalPlayerTimer; }
  const std::vector<engine::Ref<engine::MeshRenderer>>& bellRenderers() const { return m_BellRenderers; }

  void SetupGame() override;
  void StartGame() override;
  void UpdateGame(float deltaTime) override;
  void FinishGame(bool submitScore) override;
  void HitBell(engine::Collider& collider, bool isTriggered, engine::MeshRenderer* bell);

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  void SetBellTriggers(bool on);
  void PaintBells(engine::Color color);
  std::vector<engine::Ref<engine::MeshRenderer>> m_BellRenderers;
  std::vector<engine::ScopedConnection> m_BellListeners;
  float m_LocalPlayerTimer = 0;
};

}  // namespace XRMultiplayer::MiniGames
