#include "player/lib/NetVerbs.h"

#include <sstream>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/Player.h"
#include "player/lib/Script.h"

namespace tarvel_player {

using XRMultiplayer::XRINetworkGameManager;

static bool Net(const std::vector<engine::Player*>& players, engine::Player& target, const std::string& arg,
                std::string* error) {
  std::istringstream words(arg);
  std::string action, rest;
  words >> action;
  std::getline(words >> std::ws, rest);
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  if (!gm) {
    *error = "no network game manager in scene '" + target.activeScene().name + "'";
    return false;
  }
  if (action == "create" && !rest.empty()) {
    gm->CreateNewLobby(rest, false);
  } else if (action == "quick-join") {
    gm->QuickJoinLobby();
  } else if (action == "join-code" && !rest.empty()) {
    gm->JoinLobbyByCode(rest);
  } else if (action == "join-room-of") {
    int k = 0;
    try {
      k = std::stoi(rest);
    } catch (...) {
    }
    if (k < 1 || k > static_cast<int>(players.size())) {
      *error = "join-room-of needs a player number";
      return false;
    }
    std::string code;
    {
      engine::PlayerScope other(*players[k - 1]);
      code = XRINetworkGameManager::ConnectedRoomCode();
    }
    if (code.empty()) {
      *error = "player " + std::to_string(k) + " is in no room";
      return false;
    }
    gm->JoinLobbyByCode(code);
  } else if (action == "disconnect") {
    gm->Disconnect();
  } else {
    *error = "net needs create NAME, quick-join, join-code CODE, join-room-of K or disconnect";
    return false;
  }
  return true;
}

void RegisterNetVerbs() { AddScriptVerb("net", Net); }

}  // namespace tarvel_player
