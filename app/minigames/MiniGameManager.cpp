/*
 * Runs a station's rounds as a networked state that goes from PreGame to InGame to PostGame and
 * back. Peers send requests as Rpcs; the owner changes the state, the queue, the contestant list
 * and the record, and the other peers follow by updating their own board. Joining puts a player in
 * the queue, start zones set ready lights, and a countdown leads to the start, which moves the
 * queue into the contestant list. The table of contestants and their disconnect listeners share
 * indexes, so they must be added, erased and reordered together. Start has to finish before the
 * network spawn can do its work.
 */
#include "app/minigames/MiniGameManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/minigames/MiniGameBase.h"
#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "app/shared_space/Zones.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/physics/Collider.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/Locomotion.h"

namespace XRMultiplayer::MiniGames {

using engine::net::RpcParams;
using engine::net::SendTo;

namespace {

constexpr const char* kNoRecord = "<b>Current Record</b>: No Record Set";
const engine::Color kReady{0, 1, 0, 1};
const engine::Color kNotReady{1, 0, 0, 1};

void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (auto* g = go.get()) g->SetActive(on);
}
void ShowText(const engine::Ref<engine::ui::Text>& t, bool on) {
  if (auto* text = t.get()) text->gameObject().SetActive(on);
}
// May return null when the zone has neither a collider reference nor a collider on its own object,
// so callers check.
engine::Collider* ZoneCollider(SubTrigger& zone) {
  if (auto* c = zone.subTriggerCollider.get()) return c;
  return zone.GetComponent<engine::Collider>();
}
// Rows stand one under the other in child order, each a quarter of the list's height.
void LayRow(engine::Transform& row, std::size_t index, std::size_t count) {
  auto* rect = row.gameObject().GetComponent<engine::ui::RectTransform>();
  if (!rect || count == 0) return;
  // Anchors run from 0 at the bottom to 1 at the top, so index 0 gets the highest band. With 4
  // rows, index 1 spans 0.5 to 0.75.
  float h = 1.0f / static_cast<float>(count);
  float top = 1.0f - h * static_cast<float>(index);
  rect->Stretch({0, top - h}, {1, top});
}

}  // namespace

// ---------------------------------------------------------------- formatting

std::string FormatRaceTime(float seconds) {
  if (!(seconds > 0)) seconds = 0;  // NaN and negatives read as zero
  // Whole hundredths, cut rather than rounded, as a time span prints them.
  auto hundredths = static_cast<long long>(std::floor(static_cast<double>(seconds) * 100.0 + 1e-6));
  // 83.456 seconds gives 8345 hundredths, which reads 01:23.45. The tiny amount added before the
  // floor makes up for float error: 0.29f times 100 is just under 29 and would otherwise print as
  // 28. Minutes wrap at 60, so a full hour reads 00:00.00.
  long long minutes = (hundredths / 6000) % 60;
  long long secs = (hundredths / 100) % 60;
  long long frac = hundredths % 100;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld.%02lld", minutes, secs, frac);
  return buf;
}

std::string FormatPoints(float score) {
  // Halves round away from zero, so -1234.5 becomes "-1,235". The sign is set aside before
  // grouping so that it does not count as a digit, and -0.4 prints as "0" because a negative zero
  // is not below zero.
  double rounded = std::round(static_cast<double>(score));
  bool negative = rounded < 0;
  auto whole = static_cast<long long>(std::fabs(rounded));
  std::string digits = std::to_string(whole);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: for 1234567 that
    // is before the 2 and before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

// ---------------------------------------------------------------- scoreboard row

void ScoreboardSlot::SetSlotOpen() {
  Show(m_OpenObject, true);
  Show(m_ClosedObject, false);
  m_IsFinished = false;
}

void ScoreboardSlot::SetupPlayerSlot(int place, const std::string& playerName) {
  Show(m_OpenObject, false);
  Show(m_ClosedObject, true);
  Show(m_PlayerIcon, true);
  ShowText(m_PlaceText, false);
  // These labels take markup, as the place text shows, so the name is escaped before it goes in.
  if (auto* t = m_PlayerNameText.get()) t->text = Utils::EscapeRichText(playerName);
  UpdatePlace(place);
  ToggleReady(false);
  if (auto* t = m_PlayerScoreText.get()) t->text.clear();
  m_IsFinished = false;
  m_IsReady = false;
}

void ScoreboardSlot::UpdatePlace(int place) {
  if (auto* t = m_PlaceText.get())
    t->text = std::to_string(place) + "<voffset=.5em><size=3>" + Utils::GetOrdinal(place) + "</voffset></size>";
}

void ScoreboardSlot::ToggleReady(bool toggle) {
  m_IsReady = toggle;
  // A row has two looks. This is the waiting one, with the ready light and no score; UpdateScore
  // switches to the playing one, with place and score and no light.
  ShowText(m_PlayerScoreText, false);
  if (auto* icon = m_ReadyIcon.get()) {
    icon->gameObject().SetActive(true);
    icon->color = toggle ? kReady : kNotReady;
  }
}

void ScoreboardSlot::UpdateScore(float score, int gameType) {
  Show(m_PlayerIcon, false);
  ShowText(m_PlaceText, true);
  ShowText(m_PlayerScoreText, true);
  if (auto* icon = m_ReadyIcon.get()) icon->gameObject().SetActive(false);
  m_Score = score;
  if (auto* t = m_PlayerScoreText.get())
    t->text = gameType == static_cast<int>(MiniGameBase::GameType::Score) ? FormatPoints(score) : FormatRaceTime(score);
}

// ---------------------------------------------------------------- manager

MiniGameManager::MiniGameManager() {
  RegisterRpc<std::uint64_t, bool>("TogglePlayerReadyRpc", [this](const RpcParams& p, std::uint64_t id, bool ready) {
    if (!FromPlayer(p, id, "TogglePlayerReadyRpc")) return;
    // SIZE_MAX from IndexOf means the player has no row on this peer. The call reaches everyone,
    // so a peer without the row just skips the light.
    if (XRINetworkPlayer* player = FindPlayer(id); player && IndexOf(player) != SIZE_MAX)
      if (auto* row = currentPlayerDictionary[IndexOf(player)].second.get()) row->ToggleReady(ready);
    // Each peer runs its own countdown from its own lights. A change during play starts none.
    if (networkedGameState.Value() != GameState::InGame) CheckPlayersReady();
  });
  RegisterRpc<>("StartGameOwnerRpc", [this](const RpcParams& p) {
    if (!OwnsManager() || !FromOwner(p, "StartGameOwnerRpc")) return;
    // The contestant list is filled before the state changes, because SetInGameState builds the
    // table from it.
    for (std::uint64_t id : m_QueuedUpPlayers.items()) m_CurrentPlayers.Add(id);
    m_QueuedUpPlayers.Clear();
    networkedGameState.set_Value(GameState::InGame);
  });
  RegisterRpc<>("StopGameOwnerRpc", [this](const RpcParams& p) {
    if (!OwnsManager() || !FromOwner(p, "StopGameOwnerRpc")) return;
    // The state changes before the list is cleared. In the other order UpdatePlayerList would
    // still see InGame and rebuild the table from an empty list, and the winner's row read below
    // would be gone.
    networkedGameState.set_Value(GameState::PostGame);
    m_CurrentPlayers.Clear();
    if (currentPlayerDictionary.empty()) return;
    // SetPostGameState and SortPlayers keep the best result in the first row, so that row supplies
    // the candidate for the record.
    auto* first = currentPlayerDictionary.front().second.get();
    if (!first) return;
    float s = first->currentScore();
    float record = m_BestAllScore.Value();
    bool time = GameType() == static_cast<int>(MiniGameBase::GameType::Time);
    // A lower time or a higher score wins, and a record of 0 or less means none is set yet. With a
    // time record of 42.5, a 40 replaces it and a 45 does not; with a record of 0 the 45 is taken.
    if ((time && s < record) || (!time && s > record) || record <= 0) m_BestAllScore.set_Value(s);
  });
  RegisterRpc<float, std::uint64_t, bool>(
      "SubmitScoreRpc", [this](const RpcParams& p, float score, std::uint64_t id, bool finish) {
        if (!FromPlayer(p, id, "SubmitScoreRpc")) return;
        if (XRINetworkPlayer* player = FindPlayer(id); player && IndexOf(player) != SIZE_MAX) {
          if (auto* row = currentPlayerDictionary[IndexOf(player)].second.get()) {
            row->UpdateScore(score, GameType());
            if (finish) {
              row->set_isFinished(true);
              // The finish steps, shrinking back and the teleport, belong to the player's own
              // peer. Other peers just mark the row.
              if (player == XRINetworkPlayer::LocalPlayer()) FinishGame();
            }
          }
        }
        SortPlayers();
        CheckIfAllPlayersAreFinished();
      });
  RegisterRpc<std::uint64_t>("AddPlayerOwnerRpc", [this](const RpcParams& p, std::uint64_t id) {
    if (!OwnsManager() || !FromPlayer(p, id, "AddPlayerOwnerRpc")) return;
    CallRpc("AddPlayerRpc", SendTo::Everyone(), id);
    bool queued = std::find(m_QueuedUpPlayers.items().begin(), m_QueuedUpPlayers.items().end(), id) !=
                  m_QueuedUpPlayers.items().end();
    // An id enters the queue once, and the queue never grows past the allowed number of players,
    // even if a request is repeated.
    if (!queued && m_QueuedUpPlayers.Count() < static_cast<std::size_t>(maxAllowedPlayers)) m_QueuedUpPlayers.Add(id);
  });
  RegisterRpc<std::uint64_t>("AddPlayerRpc", [this](const RpcParams& p, std::uint64_t id) {
    if (FromOwner(p, "AddPlayerRpc")) AddPlayerRpc(id);
  });
  RegisterRpc<std::uint64_t>("RemovePlayerOwnerRpc", [this](const RpcParams& p, std::uint64_t id) {
    if (!OwnsManager() || !FromPlayer(p, id, "RemovePlayerOwnerRpc")) return;
    CallRpc("RemovePlayerRpc", SendTo::Everyone(), id);
    // A player waits in the queue before the start and moves to the contestant list after it, so
    // both lists are searched.
    for (auto* list : {&m_QueuedUpPlayers, &m_CurrentPlayers}) {
      const auto& items = list->items();
      if (auto it = std::find(items.begin(), items.end(), id); it != items.end())
        list->RemoveAt(static_cast<int>(it - items.begin()));
    }
  });
  RegisterRpc<std::uint64_t>("RemovePlayerRpc", [this](const RpcParams& p, std::uint64_t id) {
    if (FromOwner(p, "RemovePlayerRpc")) RemovePlayerRpc(id);
  });
}

// These methods just send; the work is in the handler registered under the same name in the
// constructor. AddPlayerRpc and RemovePlayerRpc are the reverse: they do the work, and their
// handlers call them once the sender proves to be the owner.
void MiniGameManager::TogglePlayerReadyRpc(std::uint64_t clientId, bool isReady) {
  CallRpc("TogglePlayerReadyRpc", SendTo::Everyone(), clientId, isReady);
}
void MiniGameManager::StartGameOwnerRpc() { CallRpc("StartGameOwnerRpc", SendTo::Owner()); }
void MiniGameManager::StopGameOwnerRpc() { CallRpc("StopGameOwnerRpc", SendTo::Owner()); }
void MiniGameManager::SubmitScoreRpc(float score, std::uint64_t clientId, bool finishGameOnScoreSubmit) {
  CallRpc("SubmitScoreRpc", SendTo::Everyone(), score, clientId, finishGameOnScoreSubmit);
}
void MiniGameManager::AddPlayerOwnerRpc(std::uint64_t clientId) { CallRpc("AddPlayerOwnerRpc", SendTo::Owner(), clientId); }
void MiniGameManager::RemovePlayerOwnerRpc(std::uint64_t clientId) {
  CallRpc("RemovePlayerOwnerRpc", SendTo::Owner(), clientId);
}

std::uint64_t MiniGameManager::LocalId() const {
  if (auto* local = XRINetworkPlayer::LocalPlayer()) return local->OwnerClientId();
  // Before the local player object exists the id comes from the network manager, and with neither
  // it is 0.
  auto* nm = networkManager();
  return nm ? nm->LocalClientId() : 0;
}

bool MiniGameManager::OwnsManager() const { return IsSpawned() && IsOwner(); }

// A peer speaks only for its own player, and only the station's owner speaks for the station.
bool MiniGameManager::FromPlayer(const engine::net::RpcParams& p, std::uint64_t clientId, const char* call) const {
  if (p.sender == clientId) return true;
  Utils::LogWarning(std::string(call) + ": refused, peer " + std::to_string(p.sender) + " spoke for " + std::to_string(clientId));
  return false;
}

bool MiniGameManager::FromOwner(const engine::net::RpcParams& p, const char* call) const {
  if (p.sender == OwnerClientId()) return true;
  Utils::LogWarning(std::string(call) + ": refused, peer " + std::to_string(p.sender) + " does not own the station");
  return false;
}

XRINetworkPlayer* MiniGameManager::FindPlayer(std::uint64_t clientId) const {
  XRINetworkPlayer* player = nullptr;
  auto* gm = XRINetworkGameManager::Instance();
  if (!gm || !gm->TryGetPlayerByID(clientId, player)) return nullptr;
  return player;
}

std::size_t MiniGameManager::IndexOf(const XRINetworkPlayer* player) const {
  for (std::size_t i = 0; i < currentPlayerDictionary.size(); ++i)
    if (currentPlayerDictionary[i].first.get() == player) return i;
  // No valid index can equal this, so callers compare against it before they index the table or
  // the listeners.
  return SIZE_MAX;
}

int MiniGameManager::GameType() const {
  auto* game = currentMiniGame.get();
  return static_cast<int>(game ? game->currentGameType() : MiniGameBase::GameType::Time);
}

void MiniGameManager::Toast(const std::string& text) const {
  if (auto* hud = PlayerHudNotification::Instance()) hud->ShowText(text, 3);
}

void MiniGameManager::SetStateText(const std::string& text) {
  if (auto* t = m_GameStateText.get()) t->text = text;
}

void MiniGameManager::SetBarrierObjectActive(bool active) {
  if (auto* rend = m_BarrierRend.get()) rend->gameObject().SetActive(active);
}

// ---------------------------------------------------------------- lifecycle

void MiniGameManager::Start() {
  if (!currentMiniGame) currentMiniGame = engine::Ref(GetComponent<MiniGameBase>());
  m_TeleportationProvider = engine::Ref(engine::FindObjectOfType<engine::xr::TeleportationProvider>());

  Show(m_TeleportZonesObject, false);
  if (auto* t = m_BestAllText.get()) t->text = kNoRecord;

  if (auto* board = m_ScoreboardTransform.get()) {
    // The board moves to the pads during play. This pose is where it returns when a round resets,
    // when the local player leaves and when the station drops off the network.
    m_ScoreboardStartPosition = board->position();
    m_ScoreboardStartRotation = board->rotation();
  }
  if (auto* t = m_GameNameText.get())
    if (auto* game = currentMiniGame.get()) t->text = game->gameName;

  for (auto& zone : m_StartZoneTrigger)
    if (auto* z = zone.get())
      m_ZoneListeners.push_back(
          z->OnTriggerAction.ConnectScoped([this](engine::Collider& other, bool entered) { TriggerReadyState(other, entered); }));

  // With no renderer there is nothing to switch, so the barrier is turned off. A renderer whose
  // barrier is unused is hidden once and no routine runs.
  if (!m_BarrierRend) {
    m_UseBarrier = false;
  } else if (m_UseBarrier) {
    StartRoutine(BarrierRoutine());
  } else {
    m_BarrierRend->set_enabled(false);
  }
  // Rows must exist before the spawn step below, because AddPlayerToList refuses players when
  // there are no slots to put them in.
  SetupPlayerSlots();
  m_Started = true;
  // A station that joined the network before it started applies the state now.
  if (IsSpawned()) OnNetworkSpawn();
}

void MiniGameManager::OnDestroy() {
  m_ZoneListeners.clear();
  m_DisconnectListeners.clear();
}

void MiniGameManager::OnNetworkSpawn() {
  if (!m_Started) return;  // Start runs this once the station is set up
  // The listeners hear later changes, so the value already present is applied by hand with
  // UpdateGameState and UpdateBestScore.
  m_StateListener = networkedGameState.OnValueChanged.ConnectScoped([this](const GameState&, const GameState&) { UpdateGameState(); });
  m_BestListener = m_BestAllScore.OnValueChanged.ConnectScoped([this](const float&, const float& current) { BestAllScoreChanged(current); });
  m_ListListener = m_CurrentPlayers.OnListChanged.ConnectScoped([this](const engine::net::NetworkListEvent&) { UpdatePlayerList(); });
  UpdateBestScore();
  // The owner starts the station clean: a new spawn goes to PreGame, and a best score of 0 reads
  // as no record.
  if (IsOwner()) {
    networkedGameState.set_Value(GameState::PreGame);
    m_BestAllScore.set_Value(0);
  }
  UpdateGameState();
  // A peer that arrives mid-game builds the table again, each contestant at 0 until a score
  // comes (a bare rebuild would leave the rows blank with a not-ready light).
  if (networkedGameState.Value() == GameState::InGame) UpdatePlayerList();
}

void MiniGameManager::OnNetworkDespawn() {
  m_StateListener.Reset();
  m_BestListener.Reset();
  m_ListListener.Reset();
  m_LocalPlayerInGame = false;
  ForgetContestants();
  // Off the network the board names nobody.
  for (auto& slot : m_ScoreboardSlots)
    if (auto* s = slot.get()) s->SetSlotOpen();
  if (auto* board = m_ScoreboardTransform.get()) {
    board->set_position(m_ScoreboardStartPosition);
    board->set_rotation(m_ScoreboardStartRotation);
  }
}

// The station passes to this peer when its owner left: players who left before the hand-over
// (whose drop the old owner never saw) leave the queue, and a game without contestants ends.
void MiniGameManager::OnGainedOwnership() {
  if (!m_Started || !IsSpawned()) return;
  // Walking backwards keeps the indexes still to be visited valid when an entry is removed.
  for (int i = static_cast<int>(m_QueuedUpPlayers.Count()) - 1; i >= 0; --i)
    if (!FindPlayer(m_QueuedUpPlayers[static_cast<std::size_t>(i)])) m_QueuedUpPlayers.RemoveAt(i);
  GameState state = networkedGameState.Value();
  // Just the owner's countdown can start the game, so a new owner counts the ready lights again in
  // PreGame. PostGame needs nothing here, since its routine asks who the owner is when it ends.
  if (state == GameState::InGame && currentPlayerDictionary.empty()) StopGameOwnerRpc();
  else if (state == GameState::PreGame) CheckPlayersReady();
}

void MiniGameManager::ForgetContestants() {
  currentPlayerDictionary.clear();
  m_DisconnectListeners.clear();
}

void MiniGameManager::SetupPlayerSlots() {
  auto* parent = m_ContentListParent.get();
  if (!parent || !m_PlayerScoreboardSlotTemplate) return;
  for (int i = 0; i < maxAllowedPlayers; ++i) {
    engine::GameObject* row = m_PlayerScoreboardSlotTemplate();
    // A template that yields no row leaves fewer slots than allowed players, and AddPlayerToList
    // stops at the number of slots that exist.
    if (!row) continue;
    row->transform().SetParent(parent, false);
    auto* slot = row->GetComponent<ScoreboardSlot>();
    if (!slot) slot = row->AddComponent<ScoreboardSlot>();
    m_ScoreboardSlots.emplace_back(slot);
    slot->SetSlotOpen();
  }
  OrganizePlayerList();
}

// ---------------------------------------------------------------- states

void MiniGameManager::UpdateGameState() {
  switch (networkedGameState.Value()) {
    case GameState::PreGame: SetPreGameState(); break;
    case GameState::InGame: SetInGameState(); break;
    case GameState::PostGame: SetPostGameState(); break;
    case GameState::None: break;
  }
}

void MiniGameManager::SetPreGameState() {
  m_LocalPlayerInGame = false;
  // The post-game countdown may still be running when the reset comes early, and it would go on
  // rewriting the button.
  if (m_PostGameRoutine) StopRoutine(m_PostGameRoutine);
  if (auto* game = currentMiniGame.get()) game->SetupGame();
  if (auto* board = m_ScoreboardTransform.get()) {
    board->set_position(m_ScoreboardStartPosition);
    board->set_rotation(m_ScoreboardStartRotation);
  }
  // Rows hidden by HideRowsFrom during the last game must be visible again for new players.
  for (auto& slot : m_ScoreboardSlots)
    if (auto* s = slot.get()) s->gameObject().SetActive(true);
  // Built from the queue, so players who joined during PostGame, whom AddPlayerRpc leaves off the
  // table, get their rows now.
  ResetContestants(false);
  SetStateText("Pre Game");
  m_DynamicButton.UpdateButton([this] { AddLocalPlayer(); }, "Join", true, true);
  StartRoutine(ResetReadyZones());
}

void MiniGameManager::SetInGameState() {
  m_CurrentTimer = 0;
  ResetContestants(true);
  // The rows were just rebuilt in their waiting look, and a score of 0 turns them to the playing
  // one.
  for (auto& [player, slot] : currentPlayerDictionary)
    if (auto* s = slot.get()) s->UpdateScore(0, GameType());
  HideRowsFrom(currentPlayerDictionary.size());
  // Ready zones go silent for the whole game. A toggle now would bring back the ready light and
  // hide the player's score.
  for (auto& zone : m_StartZoneTrigger)
    if (auto* z = zone.get())
      if (auto* c = ZoneCollider(*z)) c->set_enabled(false);
  SetStateText("In Progess");
  if (m_LocalPlayerInGame) {
    if (auto* b = m_DynamicButton.button.get()) b->interactable = true;
    Toast("Game Started!");
    ToggleShrink(true);
    // With the in-game offset in use, Update moves the board to the nearest pad instead of this
    // fixed spot.
    if (!m_UseInGameOffset)
      if (auto* board = m_ScoreboardTransform.get(); board && m_ScoreboardInGameTransform) {
        board->set_position(m_ScoreboardInGameTransform->position());
        board->set_rotation(m_ScoreboardInGameTransform->rotation());
      }
  } else if (auto* b = m_DynamicButton.button.get()) {
    b->interactable = false;
  }
  if (auto* game = currentMiniGame.get()) game->StartGame();
}

void MiniGameManager::SetPostGameState() {
  // This block must run before the flag is cleared below, as it undoes what was set up for a local
  // contestant.
  if (m_LocalPlayerInGame) {
    ToggleShrink(false);
    TeleportToArea(m_LeaveTeleportTransform.get());
    SetBarrierObjectActive(true);
    if (auto* board = m_ScoreboardTransform.get()) {
      board->set_position(m_ScoreboardStartPosition);
      board->set_rotation(m_ScoreboardStartRotation);
    }
  }
  m_LocalPlayerInGame = false;
  Show(m_TeleportZonesObject, false);
  SortPlayers();
  SetStateText("Post Game");
  m_DynamicButton.UpdateButton([this] { ResetGame(); }, "Wait", true, false);
  // A contestant who ran out of time gets no score here: the game just takes the props out of the
  // hands and marks itself finished.
  if (auto* game = currentMiniGame.get(); game && !game->finished()) game->FinishGame(false);
  if (m_PostGameRoutine) StopRoutine(m_PostGameRoutine);
  m_PostGameRoutine = StartRoutine(PostGameRoutine());
  // With no results to show, the owner skips the wait. The routine is started first so that
  // SetPreGameState finds it and stops it.
  if (currentPlayerDictionary.empty() && OwnsManager()) networkedGameState.set_Value(GameState::PreGame);
}

engine::Routine MiniGameManager::PostGameRoutine() {
  co_await engine::WaitSeconds(m_PostGameWaitTimeInSeconds);
  // A countdown setting of 3 puts 3, 2 and 1 on the button, a second apart. This runs on each peer
  // for display, and the owner's copy changes the state at the end.
  SetStateText("Next Game in");
  for (int n = m_PostGameCountdownTimeInSeconds; n >= 1; --n) {
    m_DynamicButton.UpdateButton([this] { ResetGame(); }, std::to_string(n), true, false);
    co_await engine::WaitSeconds(1);
  }
  if (OwnsManager()) networkedGameState.set_Value(GameState::PreGame);
}

engine::Routine MiniGameManager::ResetReadyZones() {
  co_await engine::WaitSeconds(1);
  for (auto& zone : m_StartZoneTrigger)
    if (auto* z = zone.get())
      if (auto* c = ZoneCollider(*z)) c->set_enabled(true);
}

void MiniGameManager::ResetGame() {
  // On a peer that is not the owner this resets the local view alone, and the networked state
  // stays as it is.
  if (OwnsManager()) networkedGameState.set_Value(GameState::PreGame);
  SetPreGameState();
}

// ---------------------------------------------------------------- joining and leaving

void MiniGameManager::AddLocalPlayer() {
  // The button stays off until the owner answers with AddPlayerRpc, which turns it into "Leave",
  // so one press sends one request.
  if (auto* b = m_DynamicButton.button.get()) b->interactable = false;
  AddPlayerOwnerRpc(LocalId());
}

void MiniGameManager::AddPlayerRpc(std::uint64_t clientId) {
  if (currentPlayerDictionary.size() >= static_cast<std::size_t>(maxAllowedPlayers)) return;
  GameState state = networkedGameState.Value();
  // In PostGame the table still shows the last results, so a newcomer is left out of it and waits
  // in the queue for the next PreGame.
  if (state != GameState::PostGame) AddPlayerToList(clientId);
  if (clientId == LocalId()) {
    m_LocalPlayerInGame = true;
    Show(m_TeleportZonesObject, true);
    m_DynamicButton.UpdateButton([this] { RemoveLocalPlayer(); }, "Leave", true, true);
    TeleportToArea(m_JoinTeleportTransform.get());
    if (auto* board = m_ScoreboardTransform.get(); board && m_JoinTeleportTransform)
      if (SubTrigger* zone = GetClosestReadyPosition(m_JoinTeleportTransform->position())) {
        // The rotation comes first because forward() on the next line is read from the board's new
        // pose.
        board->set_rotation(zone->transform().rotation());
        board->set_position(zone->transform().position() + board->forward() + m_PreGameOffset);
      }
    if (auto* game = currentMiniGame.get()) Toast("Joined " + game->gameName);
    SetBarrierObjectActive(false);
  }
  if (currentPlayerDictionary.size() >= static_cast<std::size_t>(maxAllowedPlayers) && !m_LocalPlayerInGame &&
      state != GameState::PostGame)
    if (auto* b = m_DynamicButton.button.get()) b->interactable = false;
}

void MiniGameManager::RemoveLocalPlayer() {
  m_DynamicButton.UpdateButton([this] { AddLocalPlayer(); }, "Join", true, false);
  RemovePlayerOwnerRpc(LocalId());
}

void MiniGameManager::RemovePlayerRpc(std::uint64_t clientId) {
  // A player who is already gone cannot be found, and then the disconnect listener has done this
  // work.
  if (XRINetworkPlayer* player = FindPlayer(clientId)) CheckDroppedPlayer(player);
  if (clientId != LocalId()) return;
  m_LocalPlayerInGame = false;
  Show(m_TeleportZonesObject, false);
  if (networkedGameState.Value() != GameState::InGame)
    if (auto* b = m_DynamicButton.button.get()) b->interactable = true;
  ToggleShrink(false);
  auto* game = currentMiniGame.get();
  if (game) game->RemoveInteractables();
  if (game) Toast("Left " + game->gameName);
  TeleportToArea(m_LeaveTeleportTransform.get());
  if (auto* board = m_ScoreboardTransform.get()) {
    board->set_position(m_ScoreboardStartPosition);
    board->set_rotation(m_ScoreboardStartRotation);
  }
  SetBarrierObjectActive(true);
}

void MiniGameManager::PlayerDisconnected(XRINetworkPlayer* player) { CheckDroppedPlayer(player); }

void MiniGameManager::CheckDroppedPlayer(XRINetworkPlayer* droppedPlayer) {
  GameState state = networkedGameState.Value();
  ScoreboardSlot* removed = nullptr;
  std::size_t at = IndexOf(droppedPlayer);
  // Results stay on the board in PostGame, so a player who leaves then keeps the row.
  if (at != SIZE_MAX && state != GameState::PostGame) {
    // Kept aside because the table entry is erased below, while the row may still have to be
    // hidden.
    removed = currentPlayerDictionary[at].second.get();
    if (removed) removed->SetSlotOpen();
    currentPlayerDictionary.erase(currentPlayerDictionary.begin() + static_cast<std::ptrdiff_t>(at));
    m_DisconnectListeners.erase(m_DisconnectListeners.begin() + static_cast<std::ptrdiff_t>(at));
    // Sorting also moves the freed row behind the contestants, where AddPlayerToList looks for the
    // next free one.
    SortPlayers();
  }
  // A disconnect does not pass through RemovePlayerOwnerRpc, so the owner takes the player off the
  // queue here too.
  if (OwnsManager() && droppedPlayer) {
    const auto& items = m_QueuedUpPlayers.items();
    if (auto it = std::find(items.begin(), items.end(), droppedPlayer->OwnerClientId()); it != items.end())
      m_QueuedUpPlayers.RemoveAt(static_cast<int>(it - items.begin()));
  }
  if (state == GameState::InGame) {
    if (removed) removed->gameObject().SetActive(false);
    if (!currentPlayerDictionary.empty()) {
      // The one who left may have been the last still playing, so the rest can now count as
      // finished.
      CheckIfAllPlayersAreFinished();
    } else {
      if (auto* b = m_DynamicButton.button.get()) b->interactable = false;
      if (OwnsManager()) StopGameOwnerRpc();
    }
  } else if (state == GameState::PreGame) {
    if (!currentPlayerDictionary.empty())
      if (auto* b = m_DynamicButton.button.get())
        b->interactable = currentPlayerDictionary.size() < static_cast<std::size_t>(maxAllowedPlayers);
    // One player fewer changes the ready count, so the countdown is stopped, shortened or
    // restarted to match.
    CheckPlayersReady();
  }
}

// ---------------------------------------------------------------- ready zones and countdown

void MiniGameManager::TriggerReadyState(engine::Collider& other, bool entered) {
  // Only a character's body sets a pad ready; hands and loose props that pass through are ignored.
  if (dynamic_cast<engine::CharacterController*>(&other) == nullptr) return;
  TogglePlayerReadyRpc(LocalId(), entered);
}

void MiniGameManager::CheckPlayersReady() {
  const auto& queue = m_QueuedUpPlayers.items();
  if (queue.empty()) return;
  std::size_t ready = 0;
  // The queue is counted rather than the table, as the queue is what the start turns into
  // contestants.
  for (std::uint64_t id : queue)
    if (XRINetworkPlayer* player = FindPlayer(id); player && IndexOf(player) != SIZE_MAX)
      if (auto* row = currentPlayerDictionary[IndexOf(player)].second.get(); row && row->isReady()) ++ready;
  auto* button = m_DynamicButton.button.get();
  if (ready == 0) {
    if (m_LocalPlayerInGame && button) button->interactable = true;
    // Nobody is ready any more, so the pending start is called off.
    if (m_StartGameRoutine) StopRoutine(m_StartGameRoutine);
    if (m_LocalPlayerInGame) Toast("Game Start Cancelled");
    SetStateText("Pre Game");
    return;
  }
  if (m_LocalPlayerInGame && button) button->interactable = false;
  // Each change restarts the count from the top, and stopping the old routine keeps two from
  // running at once. With 1 of 2 ready it runs for m_ReadyUpTimeInSeconds, with 2 of 2 for
  // m_StartCoutdownTimeInSeconds.
  if (m_StartGameRoutine) StopRoutine(m_StartGameRoutine);
  m_StartGameRoutine =
      StartRoutine(StartGameAfterTime(ready < queue.size() ? m_ReadyUpTimeInSeconds : m_StartCoutdownTimeInSeconds));
}

engine::Routine MiniGameManager::StartGameAfterTime(int countdownTime) {
  for (int n = countdownTime; n >= 1; --n) {
    std::string text = "Game Starting In " + std::to_string(n);
    SetStateText(text);
    if (m_LocalPlayerInGame) Toast(text);
    co_await engine::WaitSeconds(1);
  }
  SetStateText("Game Starting Now!");
  // All peers show the count, but one start must be sent, so it comes from the owner.
  if (OwnsManager()) {
    if (auto* b = m_DynamicButton.button.get()) b->interactable = false;
    StartGameOwnerRpc();
  }
}

// ---------------------------------------------------------------- per frame and scores

void MiniGameManager::Update() {
  GameState state = networkedGameState.Value();
  if (state == GameState::InGame) {
    auto dt = static_cast<float>(engine::Time::deltaTime());
    // Counts up from the 0 set at the start and serves as the running time of contestants who have
    // not finished.
    m_CurrentTimer += dt;
    if (auto* game = currentMiniGame.get()) game->UpdateGame(dt);
  }
  // Read again in case the game's update changed the state, so the board is not moved for a state
  // that has passed.
  state = networkedGameState.Value();
  if (m_LocalPlayerInGame && (state == GameState::PreGame || (state == GameState::InGame && m_UseInGameOffset)))
    UpdateScoreboardPosition();
}

void MiniGameManager::FinishGame() {
  if (m_LocalPlayerInGame) ToggleShrink(false);
  StartRoutine(TeleportAfterFinish());
}

engine::Routine MiniGameManager::TeleportAfterFinish() {
  co_await engine::WaitSeconds(1.5);
  // If the game ended during the wait, SetPostGameState has already sent the player to the leaving
  // spot, and this teleport would pull them back.
  if (networkedGameState.Value() == GameState::InGame) TeleportToArea(m_FinishTeleportTransform.get());
}

void MiniGameManager::CheckIfAllPlayersAreFinished() {
  // One unfinished row is enough to go on. An empty table falls through to the stop.
  for (auto& [player, slot] : currentPlayerDictionary)
    if (auto* s = slot.get(); s && !s->isFinished()) return;
  if (OwnsManager()) StopGameOwnerRpc();
}

void MiniGameManager::UpdatePlayerScores() {
  // Each peer fills in running times from its own clock, with no network traffic. Finished rows
  // keep the time that was submitted.
  for (auto& [player, slot] : currentPlayerDictionary)
    if (auto* s = slot.get(); s && !s->isFinished()) s->UpdateScore(m_CurrentTimer, GameType());
}

// ---------------------------------------------------------------- the contestant table

void MiniGameManager::AddPlayerToList(std::uint64_t clientId) {
  XRINetworkPlayer* player = FindPlayer(clientId);
  // A player who already has a row is skipped, so a repeated add does no harm, and so is an id
  // this peer cannot resolve yet.
  if (!player || IndexOf(player) != SIZE_MAX) return;
  if (currentPlayerDictionary.size() >= m_ScoreboardSlots.size()) return;
  // Contestants hold the first slots in order, so with 2 in the table the slot at index 2 is the
  // next free one.
  auto& row = m_ScoreboardSlots[currentPlayerDictionary.size()];
  currentPlayerDictionary.emplace_back(engine::Ref(player), row);
  if (auto* s = row.get()) s->SetupPlayerSlot(static_cast<int>(currentPlayerDictionary.size()), player->playerName());
  engine::Ref<MiniGameManager> self(this);
  m_DisconnectListeners.push_back(player->onDisconnected.ConnectScoped([self](XRINetworkPlayer* p) {
    if (auto* m = self.get()) m->PlayerDisconnected(p);
  }));
}

void MiniGameManager::ResetContestants(bool showGamePlayers) {
  // The slots are opened before the table is forgotten and filled again, so a row whose player is
  // gone does not keep the old name.
  for (auto& slot : m_ScoreboardSlots)
    if (auto* s = slot.get()) s->SetSlotOpen();
  ForgetContestants();
  // A copy: a rebuild must not walk a list that a listener edits.
  std::vector<std::uint64_t> ids = showGamePlayers ? m_CurrentPlayers.items() : m_QueuedUpPlayers.items();
  for (std::uint64_t id : ids) AddPlayerToList(id);
}

void MiniGameManager::HideRowsFrom(std::size_t count) {
  // With 2 contestants and 4 slots, rows 0 and 1 show and rows 2 and 3 are hidden.
  for (std::size_t i = 0; i < m_ScoreboardSlots.size(); ++i)
    if (auto* s = m_ScoreboardSlots[i].get()) s->gameObject().SetActive(i < count);
}

void MiniGameManager::UpdatePlayerList() {
  // On the owner the list is filled before InGame and cleared after it, so those edits stop here
  // and SetInGameState or the results stay in charge.
  if (networkedGameState.Value() != GameState::InGame) return;
  ResetContestants(true);
  HideRowsFrom(currentPlayerDictionary.size());
  for (auto& [player, slot] : currentPlayerDictionary)
    if (auto* s = slot.get()) s->UpdateScore(0, GameType());
}

void MiniGameManager::SortPlayers() {
  bool ascending = GameType() == static_cast<int>(MiniGameBase::GameType::Time);
  // Positions are sorted instead of entries, so that the table and the listeners can be put in the
  // same order. Times of 12, 9 and 9 give 1, 2, 0: the stable sort leaves the tied players in
  // their earlier order.
  std::vector<std::size_t> order(currentPlayerDictionary.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto score = [&](std::size_t i) {
    auto* s = currentPlayerDictionary[i].second.get();
    return s ? s->currentScore() : 0.0f;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return ascending ? score(a) < score(b) : score(a) > score(b);
  });
  decltype(currentPlayerDictionary) table;
  std::vector<engine::ScopedConnection> listeners;
  for (std::size_t i : order) {
    table.push_back(currentPlayerDictionary[i]);
    // A connection has one holder, so it is moved to its new index; losing it would end the watch
    // on that player's disconnect.
    listeners.push_back(std::move(m_DisconnectListeners[i]));
  }
  currentPlayerDictionary = std::move(table);
  m_DisconnectListeners = std::move(listeners);
  OrganizePlayerList();
}

void MiniGameManager::OrganizePlayerList() {
  auto* parent = m_ContentListParent.get();
  if (!parent) return;
  // Placing contestants at the front pushes free rows behind them. From rows A, B, C with
  // contestants C then A, the children become C, A, B. The slot list is then sorted to match,
  // which leaves B as the next free slot.
  for (std::size_t i = 0; i < currentPlayerDictionary.size(); ++i)
    if (auto* s = currentPlayerDictionary[i].second.get()) {
      s->transform().SetSiblingIndex(i);
      s->UpdatePlace(static_cast<int>(i + 1));
    }
  std::stable_sort(m_ScoreboardSlots.begin(), m_ScoreboardSlots.end(), [](const auto& a, const auto& b) {
    return (a ? a->transform().GetSiblingIndex() : SIZE_MAX) < (b ? b->transform().GetSiblingIndex() : SIZE_MAX);
  });
  // The height is shared among all slots, not just the filled ones, so rows keep their size as
  // players come and go.
  for (std::size_t i = 0; i < parent->childCount(); ++i) LayRow(*parent->GetChild(i), i, m_ScoreboardSlots.size());
}

// ---------------------------------------------------------------- record line

std::string MiniGameManager::RecordText(float record, bool twoBlanks) const {
  if (record <= 0) return kNoRecord;
  if (GameType() == static_cast<int>(MiniGameBase::GameType::Score))
    return std::string("<b>Current Record</b>:") + (twoBlanks ? "  " : " ") + FormatPoints(record);
  return "<b>Current Record</b>: " + FormatRaceTime(record);
}

void MiniGameManager::UpdateBestScore() {
  if (auto* t = m_BestAllText.get()) t->text = RecordText(m_BestAllScore.Value(), true);
}

void MiniGameManager::BestAllScoreChanged(float current) {
  if (auto* t = m_BestAllText.get()) t->text = RecordText(current, false);
}

// ---------------------------------------------------------------- scoreboard placement

void MiniGameManager::ToggleShrink(bool toggle) {
  // Shrinking swaps the top mask for the bottom one and hides the title, video and tooltip;
  // calling it with false restores them.
  m_Shrunk = toggle;
  if (auto* bottom = m_BottomMask.get()) {
    bottom->gameObject().SetActive(toggle);
    bottom->set_enabled(toggle);
  }
  if (auto* top = m_TopMask.get()) {
    top->gameObject().SetActive(!toggle);
    top->set_enabled(!toggle);
  }
  if (auto* title = m_GameNameText.get()) title->set_enabled(!toggle);
  Show(m_VideoPlayerObject, !toggle);
  Show(m_TooltipObject, !toggle);
}

void MiniGameManager::TeleportToArea(engine::Transform* target) {
  auto* provider = m_TeleportationProvider.get();
  // A missing provider or target means the player stays put, so a station can leave out any of its
  // teleport spots.
  if (!provider || !target) return;
  engine::xr::TeleportRequest request;
  request.destinationPosition = target->position();
  request.destinationRotation = target->rotation();
  request.requestTime = static_cast<float>(engine::Time::time());
  request.matchOrientation = engine::xr::TeleportRequest::MatchOrientation::TargetUpAndForward;
  provider->QueueTeleportRequest(request);
}

SubTrigger* MiniGameManager::GetClosestReadyPosition(engine::Vector3 position) const {
  SubTrigger* best = nullptr;
  float bestDistance = 0;
  for (const auto& zone : m_StartZoneTrigger) {
    auto* z = zone.get();
    if (!z) continue;
    float d = (z->transform().position() - position).magnitude();
    // The first zone is taken whatever its distance, and on a tie the earlier one stays. Null
    // comes back when there are no zones.
    if (!best || d < bestDistance) {
      best = z;
      bestDistance = d;
    }
  }
  return best;
}

void MiniGameManager::UpdateScoreboardPosition() {
  auto* board = m_ScoreboardTransform.get();
  auto* local = XRINetworkPlayer::LocalPlayer();
  if (!board || !local) return;
  SubTrigger* zone = GetClosestReadyPosition(local->transform().position());
  if (!zone) return;
  // The turn is immediate and must come first, since the offset is measured along the board's own
  // axes: an offset of 1.6, 0.6, 1.2 goes right, up and forward from the pad.
  board->set_rotation(zone->transform().rotation());
  engine::Vector3 offset = networkedGameState.Value() == GameState::InGame ? m_InGameOffset : m_PreGameOffset;
  engine::Vector3 target = zone->transform().position() + board->right() * offset.x + board->up() * offset.y +
                           board->forward() * offset.z;
  // The step is a share of the remaining way. At a speed of 5, a 0.02 second frame covers a tenth
  // of it, and a 0.5 second hitch gives 2.5, cut to 1 so the board does not overshoot.
  float t = std::clamp(static_cast<float>(engine::Time::deltaTime()) * m_ScoreboardLerpSpeed, 0.0f, 1.0f);
  board->set_position(engine::Vector3::Lerp(board->position(), target, t));
}

engine::Routine MiniGameManager::BarrierRoutine() {
  for (;;) {
    co_await engine::WaitRealtime(m_DistanceCheckTime);
    auto* rend = m_BarrierRend.get();
    if (!m_UseBarrier || !rend) continue;
    auto* camera = engine::Camera::main();
    bool near = camera && (rend->transform().position() - camera->transform().position()).magnitude() < m_BarrierRenderDistance;
    // This switches just the drawing. SetBarrierObjectActive switches the whole object, so the
    // barrier shows when both allow it.
    rend->set_enabled(near);
  }
}

}  // namespace XRMultiplayer::MiniGames
