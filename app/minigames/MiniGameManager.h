/*
 * Keeps the replicated side of a match (state, contestant list, queue, record) apart from plain
 * fields that each peer holds for itself. A mini-game works with it in a loop: it reads the state
 * through currentNetworkedGameState, sends scores through SubmitScoreRpc, and calls FinishGame
 * when its round is over. Scoreboard rows are separate objects that hold their own score, ready
 * and finished flags, and the manager pairs them with players in currentPlayerDictionary. A new
 * field therefore has to be placed deliberately: a plain member is not seen by other peers.
 */
#pragma once
// The networked referee of one mini-game station: the game's state, the queue for the next
// game, the contestants and the record, written by the owner of the station's networked
// object; the ready zones, the start countdown and the post-game count that every peer runs
// on its own copy; the scoreboard with one row per contestant; and, for the local player, the
// teleports, the barrier and the toasts.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/multiplayer/UiHelpers.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace engine {
// Forward declarations are enough here because the header uses these types only through Ref,
// pointers or references. Code that calls into them has to include their full headers.
class Collider;
class MeshRenderer;
namespace xr {
class TeleportationProvider;
}
}  // namespace engine

namespace XRMultiplayer {
class SubTrigger;
class XRINetworkPlayer;
}  // namespace XRMultiplayer

namespace XRMultiplayer::MiniGames {

class MiniGameBase;

// One row of the scoreboard.
class ScoreboardSlot : public engine::Behaviour {
 public:
  engine::Ref<engine::ui::Text> m_PlaceText, m_PlayerNameText, m_PlayerScoreText;
  engine::Ref<engine::ui::Image> m_ReadyIcon;
  engine::Ref<engine::GameObject> m_PlayerIcon, m_OpenObject, m_ClosedObject;

  // A fresh row reads as score 0, not finished and not ready.
  float currentScore() const { return m_Score; }
  bool isFinished() const { return m_IsFinished; }
  void set_isFinished(bool v) { m_IsFinished = v; }
  bool isReady() const { return m_IsReady; }

  void SetSlotOpen();
  void SetupPlayerSlot(int place, const std::string& playerName);
  void UpdatePlace(int place);
  void ToggleReady(bool toggle);
  void UpdateScore(float score, int gameType);

 private:
  float m_Score = 0;
  bool m_IsFinished = false;
  bool m_IsReady = false;
};

// "mm:ss.ff" of a time in seconds (hundredths cut, not rounded).
std::string FormatRaceTime(float seconds);
// Whole points with grouped thousands: 12,345.
std::string FormatPoints(float score);

class MiniGameManager : public engine::net::NetworkBehaviour {
 public:
  // The numbers are written out and the width is fixed because this value is held in a
  // NetworkVariable. Peers built with different numbering would read each other's states wrongly.
  enum class GameState : std::int32_t { None = 0, PreGame = 1, InGame = 2, PostGame = 3 };

  MiniGameManager();

  // Settings.
  int maxAllowedPlayers = 4;
  // These durations are whole seconds, matching the int that StartGameAfterTime takes, while the
  // barrier check interval below is a float and can be a fraction.
  int m_ReadyUpTimeInSeconds = 15;
  int m_StartCoutdownTimeInSeconds = 5;
  int m_PostGameWaitTimeInSeconds = 3;
  int m_PostGameCountdownTimeInSeconds = 7;
  float m_ScoreboardLerpSpeed = 5;
  bool m_UseInGameOffset = true;
  engine::Vector3 m_InGameOffset, m_PreGameOffset;
  bool m_UseBarrier = true;
  float m_DistanceCheckTime = 0.5f;
  float m_BarrierRenderDistance = 30;

  // Scene links.
  engine::Ref<MiniGameBase> currentMiniGame;
  engine::Ref<engine::ui::Text> m_GameStateText, m_BestAllText, m_GameNameText;
  // An empty std::function throws when called, so test it before use. It returns a raw pointer,
  // which can also be null.
  std::function<engine::GameObject*()> m_PlayerScoreboardSlotTemplate;  // makes one row object
  engine::Ref<engine::Transform> m_ContentListParent;
  TextButton m_DynamicButton;
  engine::Ref<engine::ui::Image> m_TopMask, m_BottomMask;
  engine::Ref<engine::GameObject> m_VideoPlayerObject, m_TooltipObject, m_TeleportZonesObject;
  std::vector<engine::Ref<SubTrigger>> m_StartZoneTrigger;
  engine::Ref<engine::Transform> m_ScoreboardTransform, m_ScoreboardInGameTransform;
  engine::Ref<engine::Transform> m_JoinTeleportTransform, m_LeaveTeleportTransform, m_FinishTeleportTransform;
  engine::Ref<engine::MeshRenderer> m_BarrierRend;

  // Reads the replicated value. The slingshot game tests it on every hit and drops hits made
  // outside InGame.
  GameState currentNetworkedGameState() const { return networkedGameState.Value(); }
  bool LocalPlayerInGame() const { return m_LocalPlayerInGame; }
  // Public and writable as well as readable through LocalPlayerInGame. It is a plain field, so it
  // speaks only for this peer.
  bool m_LocalPlayerInGame = false;

  // Read by checks and dumps.
  const std::vector<std::uint64_t>& currentPlayers() const { return m_CurrentPlayers.items(); }
  const std::vector<std::uint64_t>& queuedPlayers() const { return m_QueuedUpPlayers.items(); }
  float bestAllScore() const { return m_BestAllScore.Value(); }
  float currentTimer() const { return m_CurrentTimer; }
  const std::vector<std::pair<engine::Ref<XRINetworkPlayer>, engine::Ref<ScoreboardSlot>>>& contestants() const {
    return currentPlayerDictionary;
  }
  const std::vector<engine::Ref<ScoreboardSlot>>& scoreboardSlots() const { return m_ScoreboardSlots; }
  bool shrunk() const { return m_Shrunk; }

  // Remote calls.
  void TogglePlayerReadyRpc(std::uint64_t clientId, bool isReady);
  void StartGameOwnerRpc();
  void StopGameOwnerRpc();
  // The slingshot game sends its running total, not the points of one hit: hits worth 5 and then
  // 10 arrive as 5 and then 15. It passes false for the last argument, so a hit does not ask for
  // the game to end.
  void SubmitScoreRpc(float score, std::uint64_t clientId, bool finishGameOnScoreSubmit);
  void AddPlayerOwnerRpc(std::uint64_t clientId);
  void RemovePlayerOwnerRpc(std::uint64_t clientId);

  // Button actions.
  void AddLocalPlayer();
  void RemoveLocalPlayer();
  void ResetGame();

  // Used by the mini-games.
  void FinishGame();
  void UpdatePlayerScores();
  void TriggerReadyState(engine::Collider& other, bool entered);
  std::uint64_t LocalId() const;

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;
  void OnGainedOwnership() override;

 private:
  void AddPlayerRpc(std::uint64_t clientId);
  void RemovePlayerRpc(std::uint64_t clientId);
  void UpdateGameState();
  void SetPreGameState();
  void SetInGameState();
  void SetPostGameState();
  void AddPlayerToList(std::uint64_t clientId);
  void ResetContestants(bool showGamePlayers);
  void UpdatePlayerList();
  void CheckDroppedPlayer(XRINetworkPlayer* droppedPlayer);
  void PlayerDisconnected(XRINetworkPlayer* player);
  void CheckPlayersReady();
  void CheckIfAllPlayersAreFinished();
  void SortPlayers();
  void OrganizePlayerList();
  void SetupPlayerSlots();
  void HideRowsFrom(std::size_t count);
  void UpdateBestScore();
  void BestAllScoreChanged(float current);
  std::string RecordText(float record, bool twoBlanks) const;
  void ToggleShrink(bool toggle);
  void TeleportToArea(engine::Transform* teleportTransform);
  void UpdateScoreboardPosition();
  SubTrigger* GetClosestReadyPosition(engine::Vector3 position) const;
  void SetStateText(const std::string& text);
  void SetBarrierObjectActive(bool active);
  void Toast(const std::string& text) const;
  int GameType() const;
  bool OwnsManager() const;
  bool FromPlayer(const engine::net::RpcParams& p, std::uint64_t clientId, const char* call) const;
  bool FromOwner(const engine::net::RpcParams& p, const char* call) const;
  XRINetworkPlayer* FindPlayer(std::uint64_t clientId) const;
  std::size_t IndexOf(const XRINetworkPlayer* player) const;
  void ForgetContestants();
  // The functions returning Routine are coroutines and are run through StartRoutine. Keep their
  // parameters by value, as countdownTime is: a reference could outlive its target across a wait.
  engine::Routine ResetReadyZones();
  engine::Routine StartGameAfterTime(int countdownTime);
  engine::Routine PostGameRoutine();
  engine::Routine TeleportAfterFinish();
  engine::Routine BarrierRoutine();

  // Networked state, in this order.
  engine::net::NetworkVariable<GameState> networkedGameState{this, GameState::PreGame};
  engine::net::NetworkList<std::uint64_t> m_CurrentPlayers{this};
  engine::net::NetworkList<std::uint64_t> m_QueuedUpPlayers{this};
  engine::net::NetworkVariable<float> m_BestAllScore{this, 0.0f};

  // A vector of pairs, not a map, so entries have a position and can be put in order. Anything
  // that moves or removes an entry has to do the same to m_DisconnectListeners, which runs
  // parallel to it.
  std::vector<std::pair<engine::Ref<XRINetworkPlayer>, engine::Ref<ScoreboardSlot>>> currentPlayerDictionary;
  std::vector<engine::ScopedConnection> m_DisconnectListeners;  // beside each table entry
  std::vector<engine::Ref<ScoreboardSlot>> m_ScoreboardSlots;
  float m_CurrentTimer = 0;
  engine::Vector3 m_ScoreboardStartPosition;
  engine::Quaternion m_ScoreboardStartRotation;
  // StopRoutine needs the handle of the run it is to cancel, so these are kept for the two long
  // waits.
  engine::RoutineHandle m_StartGameRoutine, m_PostGameRoutine;
  engine::Ref<engine::xr::TeleportationProvider> m_TeleportationProvider;
  std::vector<engine::ScopedConnection> m_ZoneListeners;
  // Members are destroyed in reverse order, so these connections go before the networked variables
  // and lists declared above them.
  engine::ScopedConnection m_StateListener, m_BestListener, m_ListListener;
  bool m_Shrunk = false;
  bool m_Started = false;
};

}  // namespace XRMultiplayer::MiniGames
