#pragma once
// Where the older lobby front ends stand when a developer places them: the dedicated lobby with its
// world blocks behind the spawn on the right, the lobby HUD with its linked controls behind it on the
// left, both turned to face the spawn, and the role tools panel in front of the head. The lobby board
// removes them when it builds, so they are placed after it.
#include "platform/core/GameObject.h"

namespace Tarvel::UI {

struct TarvelOlderLobbyStation {
  static constexpr const char* StationName = "TQ_OlderLobbyStation";
  static constexpr const char* HudName = "TQ_LobbyHud";

  // Places what is missing; a second call adds nothing.
  static void Place();
  static engine::GameObject* PlaceDedicatedLobby();
  static engine::GameObject* PlaceLobbyHud();
};

}  // namespace Tarvel::UI
