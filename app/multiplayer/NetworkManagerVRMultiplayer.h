#pragma once
// The lobby scene's network manager with three settings of its own, applied when it is
// created; its log level also governs the framework's own log.
#include "platform/netcode/NetworkManager.h"

namespace XRMultiplayer {

class NetworkManagerVRMultiplayer : public engine::net::NetworkManager {
 public:
  int m_LogLevel = 0;
  bool m_RunInBackground = true;
  engine::net::NetworkConfig m_NetworkConfig;

 protected:
  void Awake() override;
};

// Places the network root in the current scene, in the order its parts need: the network
// manager (with the player template) first, then the object that carries the session
// manager, the authentication manager, the proximity voice chat and the network game
// manager. Returns the game manager's object.
engine::GameObject* BuildNetworkRoot();
// The network root, the toast and the name tags' world canvas: everything of the multiplayer core a lobby scene holds.
void PlaceMultiplayerCore();
// Statics of the multiplayer core back to their start values (subsystem registration).
void ResetMultiplayerStatics();

}  // namespace XRMultiplayer
