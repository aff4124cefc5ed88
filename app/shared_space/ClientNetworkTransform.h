#pragma once
// The framework's owner-authoritative networked transform: while enabled the owner's world
// pose is sent and the other peers follow it; while disabled the local pose is left alone.
#include "platform/netcode/NetworkObject.h"

namespace XRMultiplayer {

class ClientNetworkTransform : public engine::net::NetworkTransform {
 public:
  bool serverAuthority = false;
};

}  // namespace XRMultiplayer
