#pragma once
// The in-process network that several players in one process connect to. Networks are
// named (a session id, or a local address for host/client play). Delivery is per
// recipient and in order per sender; a latency of N frames holds every event for N of
// the recipient's polls.
//
// Numbering: in a distributed-authority network the first client gets id 1 and each
// later one the next number; the first client is the session owner, and when the owner
// leaves the longest-connected peer is promoted. In host play the host is client 0 and
// clients count from 1; the network ends when the host leaves.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/netcode/Transport.h"

namespace engine {
class Player;
}

namespace engine::net {

class NetworkHub : public std::enable_shared_from_this<NetworkHub> {
 public:
  static std::shared_ptr<NetworkHub> Create();
  // The hub a player's network manager uses: the one attached to it, else one of its own.
  static std::shared_ptr<NetworkHub> For(Player& player);
  static void Attach(Player& player, std::shared_ptr<NetworkHub> hub);

  std::unique_ptr<Transport> CreateTransport();

  // Test knobs.
  void SetLatencyFrames(int frames) { latencyFrames_ = frames < 0 ? 0 : frames; }
  void RefuseNextStarts(int count) { refuseStarts_ = count; }
  // Cuts a client off as if its link died; false when it is not connected.
  bool DropClient(const std::string& network, ClientId client);

  std::vector<ClientId> Clients(const std::string& network) const;
  ClientId SessionOwner(const std::string& network) const;
  bool HasNetwork(const std::string& network) const { return networks_.count(network) != 0; }

  // Used by the hub's transports.
  struct Endpoint {
    ClientId id = 0;
    std::string network;
    bool connected = false;
    struct Pending {
      TransportEvent event;
      int wait = 0;
    };
    std::deque<Pending> inbox;
  };
  bool Join(const std::shared_ptr<Endpoint>& endpoint, StartMode mode, const std::string& network);
  void Leave(const std::shared_ptr<Endpoint>& endpoint);
  void Route(const Endpoint& from, ClientId to, Bytes data);
  void RouteAll(const Endpoint& from, const Bytes& data);

 private:
  struct Network {
    StartMode mode = StartMode::DistributedAuthority;
    std::vector<std::shared_ptr<Endpoint>> members;  // in join order
    ClientId nextId = 1;
    ClientId owner = 0;
  };
  void Push(Endpoint& to, TransportEvent event, bool immediate = false);
  void Remove(Network& net, std::string name, const std::shared_ptr<Endpoint>& endpoint, bool dropped);

  std::map<std::string, Network> networks_;
  int latencyFrames_ = 0;
  int refuseStarts_ = 0;
};

}  // namespace engine::net
