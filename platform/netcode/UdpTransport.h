#pragma once
// The network root's UDP transport on ENet. For distributed authority it is a client of the
// session service's relay, admitted with the allocation the service issued; for local play it
// is a host that listens on a UDP port (and relays between its clients) or a client of one.
// The component holds the settings of local play and the link conditions; players that play
// on the in-process hub (tests, several players in one process) never open a socket.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/netcode/Transport.h"
#include "platform/udp/Faults.h"

namespace engine::net {

// What the session service hands a client so that it may enter a session's network.
struct RelayAllocation {
  std::string network;  // the session's id: the network's name on the hub and in logs
  std::string host;     // the relay; empty: the in-process hub
  std::uint16_t port = 0;
  std::string allocationId;
  std::string secret;  // the allocation's own secret (raw bytes)
  std::string key;     // the session's payload key (raw bytes)
  bool relayed() const { return port != 0; }
};

class UdpTransport : public Component {
 public:
  std::uint16_t port = 7777;                  // local play: the host's port
  std::string listenAddress = "127.0.0.1";    // local play: where the host listens
  int maxClients = 19;
  double connectTimeoutSeconds = 8;           // local play: how long a client waits for the host
  udp::FaultSettings faults;                  // conditions of every link this transport opens

  // Whether this player's networks are the in-process hub's (the player's "network" setting is
  // not "udp").
  bool inProcess() const;
};

// Transports over UDP. `settle` makes a poll wait (briefly) for the handshake, for players on a
// simulated clock.
std::unique_ptr<Transport> CreateRelayTransport(const RelayAllocation& allocation, const udp::FaultSettings& faults,
                                                bool settle);
std::unique_ptr<Transport> CreateLocalHostTransport(const std::string& listenAddress, std::uint16_t port,
                                                    int maxClients, const udp::FaultSettings& faults);
std::unique_ptr<Transport> CreateLocalClientTransport(const std::string& address, std::uint16_t port,
                                                      const udp::FaultSettings& faults, bool settle,
                                                      double connectTimeoutSeconds = 8);
// The port a local host transport listens on (0 for other transports).
std::uint16_t ListeningPort(const Transport& transport);
void SetTransportFaults(Transport& transport, const udp::FaultSettings& faults);

// "loss=0.1,latency=100,jitter=20,dup=0.01,seed=7" (any subset; "off" for none); false with the
// reason for anything else.
bool ParseFaults(const std::string& text, udp::FaultSettings& out, std::string* error);

}  // namespace engine::net
