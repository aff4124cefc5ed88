/*
 * Carries events between players of one process through plain queues. A HubTransport joins a named
 * network with an Endpoint of its own; the hub keeps the members of the networks and pushes
 * lifecycle events and data into their inboxes, and Poll hands these out once their wait has run
 * down. Nothing is delivered inside a send: the receiver sees it when it polls. There is no
 * locking, so players that share a hub must not use it from several threads at once.
 */
#include "platform/netcode/NetworkHub.h"

#include <algorithm>

#include "platform/core/Player.h"

namespace engine::net {

namespace {

struct HubSlot {
  std::shared_ptr<NetworkHub> hub;
};

class HubTransport final : public Transport {
 public:
  explicit HubTransport(std::shared_ptr<NetworkHub> hub) : hub_(std::move(hub)) {}
  ~HubTransport() override { Shutdown(); }

  bool Start(StartMode mode, const std::string& address) override {
    if (endpoint_ && endpoint_->connected) return false;
    // Kept only once Join accepts it, so a refused start leaves the events of an earlier
    // connection readable.
    auto endpoint = std::make_shared<NetworkHub::Endpoint>();
    if (!hub_->Join(endpoint, mode, address)) return false;
    endpoint_ = endpoint;
    return true;
  }
  void Send(ClientId to, Bytes data) override {
    if (endpoint_ && endpoint_->connected) hub_->Route(*endpoint_, to, std::move(data));
  }
  void Broadcast(Bytes data) override {
    if (endpoint_ && endpoint_->connected) hub_->RouteAll(*endpoint_, data);
  }
  std::vector<TransportEvent> Poll() override {
    std::vector<TransportEvent> out;
    if (!endpoint_) return out;
    // Counts down the waits of the whole inbox, then releases from the front. With a wait of 2 the
    // first poll leaves 1 and the second delivers; an event queued later with a shorter wait still
    // stays behind the front one.
    for (auto& p : endpoint_->inbox)
      if (p.wait > 0) --p.wait;
    // An event never overtakes one sent before it.
    while (!endpoint_->inbox.empty() && endpoint_->inbox.front().wait == 0) {
      out.push_back(std::move(endpoint_->inbox.front().event));
      endpoint_->inbox.pop_front();
    }
    // A closed endpoint is kept until its inbox is empty, so that its Stopped event still gets
    // out.
    if (!endpoint_->connected && endpoint_->inbox.empty()) endpoint_.reset();
    return out;
  }
  void Shutdown() override {
    if (endpoint_ && endpoint_->connected) hub_->Leave(endpoint_);
  }
  bool running() const override { return endpoint_ && endpoint_->connected; }

 private:
  std::shared_ptr<NetworkHub> hub_;
  std::shared_ptr<NetworkHub::Endpoint> endpoint_;
};

}  // namespace

std::shared_ptr<NetworkHub> NetworkHub::Create() { return std::make_shared<NetworkHub>(); }

std::shared_ptr<NetworkHub> NetworkHub::For(Player& player) {
  auto& slot = player.Statics<HubSlot>();
  if (!slot.hub) slot.hub = Create();  // nothing process-wide: a player meets only whom it is attached with
  return slot.hub;
}

void NetworkHub::Attach(Player& player, std::shared_ptr<NetworkHub> hub) { player.Statics<HubSlot>().hub = std::move(hub); }

std::unique_ptr<Transport> NetworkHub::CreateTransport() { return std::make_unique<HubTransport>(shared_from_this()); }

void NetworkHub::Push(Endpoint& to, TransportEvent event, bool immediate) {
  to.inbox.push_back({std::move(event), immediate ? 0 : latencyFrames_});
}

bool NetworkHub::Join(const std::shared_ptr<Endpoint>& endpoint, StartMode mode, const std::string& name) {
  if (refuseStarts_ > 0) {
    --refuseStarts_;
    return false;
  }
  auto it = networks_.find(name);
  if (mode == StartMode::Client && it == networks_.end()) return false;  // nobody hosts there
  if (mode == StartMode::Host && it != networks_.end()) return false;    // the address is taken
  // Besides newcomers of its own mode, a network takes clients when a host runs it.
  if (it != networks_.end() && it->second.mode != mode &&
      !(it->second.mode == StartMode::Host && mode == StartMode::Client))
    return false;
  Network& net = networks_[name];
  if (net.members.empty()) {
    net.mode = mode == StartMode::Client ? StartMode::Host : mode;
    net.nextId = mode == StartMode::Host ? 0 : 1;
  }
  endpoint->id = net.nextId++;
  endpoint->network = name;
  endpoint->connected = true;
  // The order matters to the receiver: Started gives it its id, PeerPresent fills in the others,
  // and OwnerPromoted comes last, when it knows how many are there. A third distributed peer gets
  // Started 3, PeerPresent 1, PeerPresent 2, OwnerPromoted 1.
  Push(*endpoint, {TransportEvent::Kind::Started, endpoint->id, {}});
  for (auto& m : net.members) {
    Push(*endpoint, {TransportEvent::Kind::PeerPresent, m->id, {}});
    Push(*m, {TransportEvent::Kind::PeerConnected, endpoint->id, {}});
  }
  if (net.members.empty()) net.owner = endpoint->id;
  Push(*endpoint, {TransportEvent::Kind::OwnerPromoted, net.owner, {}});
  net.members.push_back(endpoint);
  return true;
}

// The name is taken by value because Leave passes the map's own key, which the erase at the end
// destroys. That erase also ends net, so it has to stay the last step.
void NetworkHub::Remove(Network& net, std::string name, const std::shared_ptr<Endpoint>& endpoint, bool dropped) {
  std::erase(net.members, endpoint);
  endpoint->connected = false;
  // A dropped link loses what was still on its way; a clean leave drains it first.
  if (dropped) endpoint->inbox.clear();
  Push(*endpoint, {TransportEvent::Kind::Stopped, endpoint->id, {}}, dropped);
  bool hostLeft = net.mode == StartMode::Host && endpoint->id == 0;
  for (auto& m : net.members) Push(*m, {TransportEvent::Kind::PeerDisconnected, endpoint->id, {}});
  if (hostLeft) {
    auto members = net.members;
    for (auto& m : members) {
      m->connected = false;
      Push(*m, {TransportEvent::Kind::Stopped, m->id, {}});
    }
    net.members.clear();
  } else if (net.owner == endpoint->id && !net.members.empty()) {
    // The front member joined earliest: when 1 leaves a network of 1, 2 and 3, both others hear
    // OwnerPromoted 2.
    net.owner = net.members.front()->id;
    for (auto& m : net.members) Push(*m, {TransportEvent::Kind::OwnerPromoted, net.owner, {}});
  }
  if (net.members.empty()) networks_.erase(name);
}

void NetworkHub::Leave(const std::shared_ptr<Endpoint>& endpoint) {
  auto it = networks_.find(endpoint->network);
  if (it == networks_.end()) {
    endpoint->connected = false;
    return;
  }
  Remove(it->second, it->first, endpoint, false);
}

bool NetworkHub::DropClient(const std::string& network, ClientId client) {
  auto it = networks_.find(network);
  if (it == networks_.end()) return false;
  for (auto& m : it->second.members)
    if (m->id == client) {
      // A copy of the pointer, since m refers to the very element that Remove erases from the
      // vector.
      auto keep = m;
      Remove(it->second, network, keep, true);
      return true;
    }
  return false;
}

// Ids are unique within a network, so the data is moved at most once. An unknown recipient, or the
// sender itself, gets nothing.
void NetworkHub::Route(const Endpoint& from, ClientId to, Bytes data) {
  auto it = networks_.find(from.network);
  if (it == networks_.end()) return;
  for (auto& m : it->second.members)
    if (m->id == to && m.get() != &from) Push(*m, {TransportEvent::Kind::Data, from.id, std::move(data)});
}

void NetworkHub::RouteAll(const Endpoint& from, const Bytes& data) {
  auto it = networks_.find(from.network);
  if (it == networks_.end()) return;
  for (auto& m : it->second.members)
    if (m.get() != &from) Push(*m, {TransportEvent::Kind::Data, from.id, data});
}

std::vector<ClientId> NetworkHub::Clients(const std::string& network) const {
  std::vector<ClientId> out;
  auto it = networks_.find(network);
  if (it != networks_.end())
    for (auto& m : it->second.members) out.push_back(m->id);
  return out;
}

ClientId NetworkHub::SessionOwner(const std::string& network) const {
  auto it = networks_.find(network);
  return it == networks_.end() ? 0 : it->second.owner;
}

}  // namespace engine::net
