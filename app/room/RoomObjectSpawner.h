#pragma once
// Keeps the room's shared objects in the session: the session owner spawns each registered
// template that is not spawned yet (at its arrival, and again when it is promoted after the
// previous owner left with its objects); every other peer gets the owner's copies.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/netcode/NetworkManager.h"

namespace XRMultiplayer {

class RoomObjectSpawner : public engine::Behaviour {
 public:
  // Templates of the network manager, by name.
  std::vector<std::string> m_Templates;

 protected:
  void Update() override;
};

}  // namespace XRMultiplayer
