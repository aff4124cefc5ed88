/*
 * Builds the climbing wall from primitive parts and hands the pieces to a MiniGame_Climber on the
 * station's root, then places the whack station after it. The holds go into the game's
 * interactables, so the game can take them out of a player's hands. The bells go into its finish
 * bells, whose triggers the game keeps off until a race starts.
 */
#include "app/minigames/MiniGameBase.h"
#include "app/minigames/MiniGameManager.h"
#include "app/minigames/Station.h"
#include "app/minigames/Stations.h"
#include "app/shared_space/Zones.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/ParticleSystem.h"
#include "platform/xr/Climb.h"

namespace XRMultiplayer::MiniGames {

namespace {

using engine::GameObject;
using engine::PrimitiveType;
using engine::Vector3;

// The wall's centre lies 0.1 behind this depth and the wall is 0.2 thick, so its front face is
// exactly here. Holds and bells are placed relative to that face.
constexpr float kWallZ = 2.9f;

// Left of the spawn, facing away from it: a climbing wall ahead of the pad: holds a metre apart up its middle and two finish bells.
void PlaceClimbStation() {
  Station s = BuildStation("ClimbingRace", {-6.8f, 0, 3.0f}, -90);
  s.manager->m_InGameOffset = {1.6f, 0.6f, 1.2f};
  SetStationHowTo(s, "<b>How to play</b>\n\nJoin, then step onto the green pad to get ready. The race starts when the count runs out.\n\n"
                     "Grip a red hold and pull your hand down to climb. Touch a bell at the top with your hand to finish.\n\n"
                     "The fastest time wins.");
  GameObject& area = *s.playArea;
  StationPart(PrimitiveType::Cube, "Wall", area, {0, 2.5f, kWallZ + 0.1f}, {3.0f, 5.0f, 0.2f}, {0.55f, 0.45f, 0.35f, 1}, true);

  auto* game = s.root->AddComponent<MiniGame_Climber>();
  game->gameName = "Climbing Race";
  game->set_currentGameType(MiniGameBase::GameType::Time);
  game->m_BellStartColor = {0.90f, 0.72f, 0.15f, 1};
  game->m_BellCompleteColor = {0.20f, 0.90f, 0.35f, 1};

  // Pairs of x and height. Sides alternate every 0.5, so holds on one side are 1.0 apart: 1.6, 2.6
  // and 3.6 on the right.
  const float holds[][2] = {{0.25f, 1.6f}, {-0.25f, 2.1f}, {0.25f, 2.6f}, {-0.25f, 3.1f}, {0.25f, 3.6f}, {-0.25f, 4.1f}};
  int n = 0;
  for (const auto& h : holds) {
    GameObject* hold = StationPart(PrimitiveType::Cube, "Hold" + std::to_string(++n), area, {h[0], h[1], kWallZ - 0.07f},
                                   {0.16f, 0.12f, 0.14f}, {0.85f, 0.30f, 0.25f, 1}, true);
    hold->AddComponent<engine::xr::ClimbInteractable>();
    game->m_GameInteractables.emplace_back(hold->GetComponent<engine::xr::ClimbInteractable>());
  }

  for (float x : {-0.6f, 0.6f}) {
    GameObject* bell = StationPart(PrimitiveType::Sphere, x < 0 ? "BellLeft" : "BellRight", area, {x, 4.55f, kWallZ - 0.2f},
                                   {0.3f, 0.3f, 0.3f}, game->m_BellStartColor, true);
    auto* collider = bell->GetComponent<engine::Collider>();
    collider->isTrigger = true;
    // A trigger reports hands only beside a body.
    bell->AddComponent<engine::Rigidbody>()->isKinematic = true;
    auto* trigger = bell->AddComponent<SubTrigger>();
    trigger->subTriggerCollider = engine::Ref(collider);
    // HitBell looks for the particle system among the bell's children, so the effect must stay
    // parented to the bell.
    GameObject* effect = GameObject::Create("RingEffect");
    effect->transform().SetParent(&bell->transform(), false);
    effect->AddComponent<engine::ui::ParticleSystem>();
    game->m_FinishBells.emplace_back(trigger);
  }
}

}  // namespace

void PlaceWhackStation();

void PlaceMiniGameStations() {
  PlaceClimbStation();
  PlaceWhackStation();
}

}  // namespace XRMultiplayer::MiniGames
