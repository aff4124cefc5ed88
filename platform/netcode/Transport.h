#pragma once
// What the network manager needs of a transport: start in one of three roles, send
// datagrams to one peer or to every other peer on a reliable-ordered or an unreliable
// channel, and poll what arrived. The in-process hub implements it for tests; the UDP
// transport (a relay for distributed authority, a host for local play) for real networks.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/netcode/Bytes.h"

namespace engine::net {

using ClientId = std::uint64_t;

enum class StartMode { DistributedAuthority, Host, Client };
enum class Channel { Reliable, Unreliable };

struct TransportEvent {
  enum class Kind {
    Started,          // the local client is in; `client` is its id
    PeerPresent,      // a peer that was there before us
    PeerConnected,    // a peer that joined after us
    PeerDisconnected, // `reason` says why when known
    OwnerPromoted,    // `client` is the session owner now
    Data,             // `client` sent `data`
    Notice,           // the service that carries the network says `reason` changed
    Stopped,          // the local client is out (shut down, refused, dropped, or the host left): `reason`
  };
  Kind kind = Kind::Data;
  ClientId client = 0;
  Bytes data;
  std::string reason;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // False when the network refuses the start at once; a refusal that takes a round trip
  // comes later as a Stopped event. `address` names the network to join.
  virtual bool Start(StartMode mode, const std::string& address) = 0;
  virtual void Send(ClientId to, Bytes data, Channel channel = Channel::Reliable) = 0;
  virtual void Broadcast(Bytes data, Channel channel = Channel::Reliable) = 0;  // to every peer but us
  // Puts what was sent on the wire now rather than at the next poll.
  virtual void Flush() {}
  // Events that are due, in the order they were sent.
  virtual std::vector<TransportEvent> Poll() = 0;
  virtual void Shutdown() = 0;
  virtual bool running() const = 0;
  // The round-trip time to a peer in milliseconds, 0 when unknown.
  virtual double RoundTripMilliseconds(ClientId /*peer*/) const { return 0; }
};

}  // namespace engine::net
