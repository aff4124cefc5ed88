/*
 * Holds the clock and end warning that mini-games share, and the climbing race built on them. The
 * manager on the same object drives a game through SetupGame, StartGame, UpdateGame on each frame
 * of play, and FinishGame. When the clock runs low a routine warns the local player, and the
 * owner's copy then stops the game through the manager. In the race a bell touch by the local
 * player's hand ends that player's run and submits the time, while the manager decides when the
 * whole game is over.
 */
#include "app/minigames/MiniGameBase.h"

#include <cmath>
#include <cstdio>

#include "app/minigames/MiniGameManager.h"
#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "app/shared_space/Zones.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/render/Material.h"
#include "platform/ui/ParticleSystem.h"

namespace XRMultiplayer::MiniGames {

// ---------------------------------------------------------------- base

void MiniGameBase::Start() {
  m_MiniGameManager = engine::Ref(GetComponent<MiniGameManager>());
  m_CurrentTimer = m_GameLength;
  m_InteractionManager = engine::Ref(engine::xr::XRInteractionManager::Find());
}

std::uint64_t MiniGameBase::LocalId() const {
  if (auto* m = m_MiniGameManager.get()) return m->LocalId();
  auto* local = XRINetworkPlayer::LocalPlayer();
  return local ? local->OwnerClientId() : 0;
}

void MiniGameBase::Toast(const std::string& text) const {
  if (auto* hud = PlayerHudNotification::Instance()) hud->ShowText(text, 3);
}

void MiniGameBase::SetupGame() {
  if (m_GameType == GameType::Score) m_CurrentTimer = m_GameLength;
}

void MiniGameBase::StartGame() {
  m_GameEndingNotificationSent = false;
  m_Finished = false;
}

void MiniGameBase::UpdateGame(float deltaTime) {
  m_CurrentTimer -= deltaTime;
  if (m_GameType == GameType::Score)
    if (auto* m = m_MiniGameManager.get())
      if (auto* text = m->m_GameStateText.get()) {
        // At -0.3 seconds the round gives -0.0, and adding 0.0 turns that into plain 0.
        char buf[32];
        // Whole seconds, halves rounded away from zero, and never "-0".
        std::snprintf(buf, sizeof buf, "Time: %.0f", std::round(static_cast<double>(m_CurrentTimer)) + 0.0);
        text->text = buf;
      }
  CheckForGameEnd();
}

void MiniGameBase::CheckForGameEnd() {
  // The routine takes three one-second steps, so a start at 3.5 ends with about half a second left
  // on the clock. The flag keeps later frames from starting it again.
  if (m_CurrentTimer > 3.5f || m_GameEndingNotificationSent) return;
  m_GameEndingNotificationSent = true;
  StartRoutine(CheckForGameEndingRoutine());
}

engine::Routine MiniGameBase::CheckForGameEndingRoutine() {
  for (int n = 3; n >= 1; --n) {
    // Membership is read again at each step, since the player may leave during the waits.
    if (auto* m = m_MiniGameManager.get(); m && m->m_LocalPlayerInGame) Toast("Game Ending In " + std::to_string(n));
    co_await engine::WaitSeconds(1);
  }
  auto* m = m_MiniGameManager.get();
  if (m && m->m_LocalPlayerInGame) Toast("Game Complete!");
  // The state is checked again because the game may have ended during the three seconds, and a
  // second stop would then hit a later state.
  if (m && m->IsSpawned() && m->IsOwner() && m->currentNetworkedGameState() == MiniGameManager::GameState::InGame)
    m->StopGameOwnerRpc();
}

void MiniGameBase::FinishGame(bool /*submitScore*/) {
  RemoveInteractables();
  m_Finished = true;
  // The clock goes back to the full length, so a warning that has not begun is counted afresh on
  // this peer.
  m_CurrentTimer = m_GameLength;
}

void MiniGameBase::RemoveInteractables() {
  auto* manager = m_InteractionManager.get();
  if (!manager) return;
  for (auto& interactable : m_GameInteractables)
    if (auto* i = interactable.get()) manager->CancelInteractableSelection(*i);
}

// ---------------------------------------------------------------- climbing race

void MiniGame_Climber::Start() {
  MiniGameBase::Start();
  m_LocalPlayerTimer = 0;
  m_CurrentTimer = m_GameLength;
  for (auto& bell : m_FinishBells) {
    auto* b = bell.get();
    if (!b) continue;
    // Bells stay deaf until StartGame, so a touch before the race does nothing. A bell without an
    // explicit collider uses the one on its own object.
    if (auto* c = b->subTriggerCollider.get() ? b->subTriggerCollider.get() : b->GetComponent<engine::Collider>())
      c->set_enabled(false);
    auto* renderer = b->GetComponent<engine::MeshRenderer>();
    engine::Ref<engine::MeshRenderer> rend(renderer);
    m_BellListeners.push_back(b->OnTriggerAction.ConnectScoped(
        [this, rend](engine::Collider& collider, bool entered) { HitBell(collider, entered, rend.get()); }));
    m_BellRenderers.push_back(rend);
  }
}

// The listeners capture this object, so they must go before it does.
void MiniGame_Climber::OnDestroy() { m_BellListeners.clear(); }

void MiniGame_Climber::SetBellTriggers(bool on) {
  for (auto& bell : m_FinishBells)
    if (auto* b = bell.get())
      if (auto* c = b->subTriggerCollider.get() ? b->subTriggerCollider.get() : b->GetComponent<engine::Collider>())
        c->set_enabled(on);
}

namespace {
void Paint(engine::MeshRenderer& renderer, engine::Color color) {
  if (auto material = renderer.material()) {
    material->set_color(color);
    material->SetColor("_EmissionColor", color);
  }
}
}  // namespace

void MiniGame_Climber::PaintBells(engine::Color color) {
  for (auto& r : m_BellRenderers)
    if (auto* renderer = r.get()) Paint(*renderer, color);
}

void MiniGame_Climber::SetupGame() {
  if (m_GameType == GameType::Score) m_CurrentTimer = m_GameLength;
  PaintBells(m_BellStartColor);
}

void MiniGame_Climber::StartGame() {
  m_GameEndingNotificationSent = false;
  m_Finished = false;
  SetBellTriggers(true);
  PaintBells(m_BellStartColor);
  m_LocalPlayerTimer = 0;
  m_CurrentTimer = m_GameLength;
}

void MiniGame_Climber::UpdateGame(float deltaTime) {
  MiniGameBase::UpdateGame(deltaTime);
  // This time runs up and freezes at the finish, while the base clock runs down.
  if (!m_Finished) m_LocalPlayerTimer += deltaTime;
  if (auto* m = m_MiniGameManager.get()) m->UpdatePlayerScores();
}

void MiniGame_Climber::HitBell(engine::Collider& collider, bool isTriggered, engine::MeshRenderer* bell) {
  // Leaving the trigger, colliders other than hands, and touches after the finish are dropped. The
  // next check drops other players' hands, because their own peers report them.
  if (!isTriggered || collider.gameObject().tag != "PlayerHand" || m_Finished) return;
  auto* player = collider.gameObject().GetComponentInParent<XRINetworkPlayer>(true);
  if (!player || !player->IsLocalPlayer()) return;
  if (bell) {
    Paint(*bell, m_BellCompleteColor);
    if (auto* effect = bell->gameObject().GetComponentInChildren<engine::ui::ParticleSystem>(true)) effect->Play();
  }
  FinishGame(true);
}

void MiniGame_Climber::FinishGame(bool submitScore) {
  RemoveInteractables();
  // Set before the score goes out: if the submission ends the game, SetPostGameState sees a
  // finished game and does not call FinishGame again.
  m_Finished = true;
  m_CurrentTimer = m_GameLength;
  SetBellTriggers(false);
  if (submitScore)
    if (auto* m = m_MiniGameManager.get()) m->SubmitScoreRpc(m_LocalPlayerTimer, LocalId(), true);
}

}  // namespace XRMultiplayer::MiniGames
