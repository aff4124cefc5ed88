#pragma once
// What the network manager needs of a transport: start in one of three roles, send
// datagrams to one peer or to every other peer, and poll what arrived. The in-process
// hub implements it; a UDP transport with a relay can take its place.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netcode/Bytes.h"

namespace engine::net {

using ClientId = std::uint64_t;

enum class StartMode { DistributedAuthority, Host, Client };

struct TransportEvent {
  enum class Kind {
    Started,          // the local client is in; `client` is its id
    PeerPresent,      // a peer that was there before us
    PeerConnected,    // a peer that joined after us
    PeerDisconnected,
    OwnerPromoted,    // `client` is the session owner now
    Data,             // `client` sent `data`
    Stopped,          // the local client is out (shut down, dropped, or the host left)
  };
  Kind kind = Kind::Data;
  ClientId client = 0;
  Bytes data;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // False when the network refuses the start. `address` names the network to join.
  virtual bool Start(StartMode mode, const std::string& address) = 0;
  virtual void Send(ClientId to, Bytes data) = 0;
  virtual void Broadcast(Bytes data) = 0;  // to every peer but us
  // Events that are due, in the order they were sent.
  virtual std::vector<TransportEvent> Poll() = 0;
  virtual void Shutdown() = 0;
  virtual bool running() const = 0;
  // The round-trip time to a peer in milliseconds, 0 when unknown.
  virtual double RoundTripMilliseconds(ClientId /*peer*/) const { return 0; }
};

}  // namespace engine::net
