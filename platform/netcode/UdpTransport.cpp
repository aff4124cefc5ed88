/*
 * Carries netcode messages over UDP, either as a client on a single link or as a local host that
 * also relays between its clients. Whoever holds the Transport drives it through Poll: the client
 * side translates link events into TransportEvents, while the host side services its socket,
 * answers or forwards what came in, and then returns what the fault gate releases. On the host,
 * the peers_ map ties client ids to connections, and both sending and relaying depend on it. The
 * concrete classes stay private here, so the factories return plain Transports and the helpers
 * after them recover the class by dynamic cast.
 */
#include "platform/netcode/UdpTransport.h"

#include <chrono>
#include <map>
#include <sstream>

#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/udp/RelayLink.h"
#include "platform/udp/UdpHost.h"
#include "platform/udp/Wire.h"

namespace engine::net {

namespace {

using udp::LinkEvent;
using udp::UdpEvent;

// Upper bound, in milliseconds, on the wait of one poll during the handshake.
constexpr int kSettleWaitMs = 20;

// Seconds on a monotonic clock. The gate's Push and Release must both use it, since they compare
// times with each other.
double SteadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TransportEvent Event(TransportEvent::Kind kind, ClientId client, std::string reason = {}) {
  TransportEvent e;
  e.kind = kind;
  e.client = client;
  e.reason = std::move(reason);
  return e;
}

// A client of a relay (admitted) or of a local host (open).
class LinkTransport final : public Transport {
 public:
  LinkTransport(udp::LinkTarget target, const udp::FaultSettings& faults, bool settle, double connectTimeout = 8)
      : link_(std::move(target), faults), settle_(settle) {
    link_.connectTimeoutSeconds = connectTimeout;
  }

  // The mode and the name are ignored: the target given to the constructor already says where to
  // connect.
  bool Start(StartMode, const std::string&) override {
    std::string error;
    if (!link_.Begin(&error)) {
      Debug::LogWarning("[Netcode] UDP link not started: " + error);
      return false;
    }
    return true;
  }
  void Send(ClientId to, Bytes data, Channel channel) override { link_.Send(to, data, channel == Channel::Reliable); }
  void Broadcast(Bytes data, Channel channel) override {
    link_.Send(udp::kEveryone, data, channel == Channel::Reliable);
  }
  void Flush() override { link_.Flush(); }
  std::vector<TransportEvent> Poll() override {
    std::vector<TransportEvent> out;
    // Waits only until the link is welcomed or stopped; after that a poll returns at once, so a
    // settled link does not slow the frame.
    for (auto& e : link_.Poll(settle_ && !link_.welcomed() && !link_.stopped() ? kSettleWaitMs : 0)) {
      using K = LinkEvent::Kind;
      switch (e.kind) {
        case K::Welcome:
          // Order matters to the receiver: its own id first, then the peers already there, then
          // who the owner is.
          out.push_back(Event(TransportEvent::Kind::Started, e.id));
          for (const auto& p : e.peers) out.push_back(Event(TransportEvent::Kind::PeerPresent, p.id));
          out.push_back(Event(TransportEvent::Kind::OwnerPromoted, e.owner));
          break;
        case K::PeerJoined: out.push_back(Event(TransportEvent::Kind::PeerConnected, e.id)); break;
        case K::PeerLeft: out.push_back(Event(TransportEvent::Kind::PeerDisconnected, e.id, e.text)); break;
        case K::OwnerChanged: out.push_back(Event(TransportEvent::Kind::OwnerPromoted, e.id)); break;
        case K::Notice: out.push_back(Event(TransportEvent::Kind::Notice, 0, e.text)); break;
        case K::Data: {
          TransportEvent d = Event(TransportEvent::Kind::Data, e.id);
          d.data = std::move(e.data);
          out.push_back(std::move(d));
          break;
        }
        // The id reported is this link's own, not one taken from the event.
        case K::Stopped: out.push_back(Event(TransportEvent::Kind::Stopped, link_.self(), e.text)); break;
      }
    }
    return out;
  }
  void Shutdown() override { link_.Close(); }
  bool running() const override { return !link_.stopped(); }
  void SetFaults(const udp::FaultSettings& faults) { link_.SetFaults(faults); }

 private:
  udp::RelayLink link_;
  bool settle_;
};

// A host of local play: client 0, relaying between the clients that connect to it.
class LocalHostTransport final : public Transport {
 public:
  LocalHostTransport(std::string listenAddress, std::uint16_t port, int maxClients, const udp::FaultSettings& faults)
      : listenAddress_(std::move(listenAddress)), port_(port), maxClients_(maxClients), gate_(faults) {}
  ~LocalHostTransport() override { Shutdown(); }

  bool Start(StartMode mode, const std::string&) override {
    // A second Start while hosting fails and leaves the running host as it is.
    if (mode != StartMode::Host || host_) return false;
    try {
      // One place more than the clients admitted, so that a client over the limit can still
      // connect and be told why it is refused. With maxClients 19 this asks for 20.
      host_ = udp::UdpHost::Listen(listenAddress_, port_, static_cast<std::size_t>(maxClients_) + 1);
    } catch (const std::exception& e) {
      Debug::LogWarning(std::string("[Netcode] Cannot host local play: ") + e.what());
      return false;
    }
    running_ = true;
    Debug::Log("[Netcode] Hosting local play on " + listenAddress_ + ":" + std::to_string(host_->port()));
    // The host has no handshake of its own, so it queues for itself what a client learns from its
    // welcome: it is client 0 and the owner.
    Local(Event(TransportEvent::Kind::Started, 0));
    Local(Event(TransportEvent::Kind::OwnerPromoted, 0));
    return true;
  }
  void Send(ClientId to, Bytes data, Channel channel) override {
    // An id without a connection is skipped silently; that includes 0, as the host is not in its
    // own map.
    auto it = peers_.find(to);
    if (it != peers_.end() && host_) host_->Send(it->second.peer, udp::EncodeDeliver(0, data.data(), data.size()), channel == Channel::Reliable);
  }
  void Broadcast(Bytes data, Channel channel) override {
    if (!host_) return;
    // Encoded once, with sender 0, and reused for each client.
    Bytes packet = udp::EncodeDeliver(0, data.data(), data.size());
    for (auto& [id, c] : peers_) host_->Send(c.peer, packet, channel == Channel::Reliable);
  }
  void Flush() override {
    if (host_) host_->Flush();
  }
  std::vector<TransportEvent> Poll() override {
    udp::UdpEvent e;
    while (host_ && host_->Service(e, 0)) Handle(e);
    // Sends the welcomes, notices and forwards that Handle has just queued without waiting for the
    // next poll.
    if (host_) host_->Flush();
    // Not tied to host_, so events still held by the gate can come out after Shutdown.
    return gate_.Release(SteadyNow());
  }
  // Does nothing without a host, so the destructor may call it after an explicit Shutdown. The
  // peers are cleared before the host is reset because they hold raw pointers to its connections.
  void Shutdown() override {
    if (!host_) return;
    // The goodbyes are on the wire once flushed; a client that misses one times out.
    host_->Flush();
    for (auto& [id, c] : peers_) host_->DisconnectNow(c.peer, static_cast<std::uint32_t>(udp::CloseReason::HostLeft));
    host_->Flush();
    peers_.clear();
    host_.reset();
    running_ = false;
  }
  bool running() const override { return running_; }
  std::uint16_t port() const { return host_ ? host_->port() : 0; }
  void SetFaults(const udp::FaultSettings& faults) { gate_ = udp::FaultGate<TransportEvent>(faults); }

 private:
  struct Client {
    udp::UdpPeer* peer = nullptr;
    // Number of the last control message sent to this client; the welcome is 1.
    std::uint32_t sequence = 0;
  };
  // Queues an event for the host's own player. It takes the same way out as received data, through
  // the gate and Poll.
  void Local(TransportEvent e) {
    bool reliable = true;
    gate_.Push(SteadyNow(), reliable, std::move(e));
  }
  // Searches by connection, as events carry a peer and not an id. All bits set means the peer was
  // not admitted.
  ClientId IdOf(udp::UdpPeer* peer) const {
    for (auto& [id, c] : peers_)
      if (c.peer == peer) return id;
    return ~ClientId{0};
  }
  // Numbers are counted per client, so each client sees its own unbroken sequence whatever the
  // others are sent.
  void Control(Client& c, udp::ControlMessage m) {
    m.sequence = ++c.sequence;
    host_->Send(c.peer, udp::EncodeControl(m, {}), true);
  }
  void Handle(udp::UdpEvent& e) {
    using K = udp::UdpEvent::Kind;
    if (e.kind == K::Connected) {
      // Refused peers are not entered in peers_, so their later events end at the IdOf check below
      // and no one is told that they left.
      if (static_cast<int>(peers_.size()) >= maxClients_) {
        host_->Send(e.peer, udp::EncodeRefused("the session is full"), true);
        host_->Disconnect(e.peer, static_cast<std::uint32_t>(udp::CloseReason::Full));
        return;
      }
      ClientId id = next_++;
      udp::ControlMessage welcome;
      welcome.kind = udp::MessageKind::Welcome;
      welcome.id = id;
      welcome.owner = 0;
      welcome.peers.push_back({0, ""});
      // Runs before the newcomer is added, so its list leaves itself out. With clients 1 and 2
      // present, the next might get id 3 and the peers 0, 1 and 2; clients 1 and 2 are then told
      // that 3 joined.
      for (auto& [other, c] : peers_) welcome.peers.push_back({other, ""});
      Client& client = peers_[id];
      client.peer = e.peer;
      host_->SetTimeouts(e.peer, 3000, 10000);
      Control(client, welcome);
      for (auto& [other, c] : peers_) {
        if (other == id) continue;
        udp::ControlMessage joined;
        joined.kind = udp::MessageKind::PeerJoined;
        joined.id = id;
        Control(c, joined);
      }
      Local(Event(TransportEvent::Kind::PeerConnected, id));
      return;
    }
    ClientId from = IdOf(e.peer);
    if (from == ~ClientId{0}) return;
    if (e.kind == K::Disconnected) {
      std::string reason = e.data == 0 ? "timed out" : udp::CloseReasonText(static_cast<udp::CloseReason>(e.data));
      // Erased before the loop, so nothing is sent to the connection that has just gone.
      peers_.erase(from);
      for (auto& [other, c] : peers_) {
        udp::ControlMessage left;
        left.kind = udp::MessageKind::PeerLeft;
        left.id = from;
        left.text = reason;
        Control(c, left);
      }
      Local(Event(TransportEvent::Kind::PeerDisconnected, from, reason));
      return;
    }
    // Accepts only Send packets with a whole header. The length check must come before the reads
    // below, and it keeps the payload size from wrapping below zero.
    if (e.kind != K::Received || e.bytes.size() < udp::kSendHeader ||
        e.bytes[0] != static_cast<std::uint8_t>(udp::MessageKind::Send))
      return;
    auto to = udp::LoadLE<udp::PeerNumber>(e.bytes.data() + 1);
    const std::uint8_t* payload = e.bytes.data() + udp::kSendHeader;
    std::size_t size = e.bytes.size() - udp::kSendHeader;
    // Sent by client 2: to 0 reaches the host alone, to 3 reaches client 3 alone, and to everyone
    // reaches the host and all clients but 2.
    if (to == udp::kEveryone || to == 0) {
      TransportEvent d = Event(TransportEvent::Kind::Data, from);
      d.data.assign(payload, payload + size);
      // The gate acts on what the host receives; the copies forwarded below do not pass through
      // it.
      gate_.Push(SteadyNow(), e.reliable, std::move(d));
    }
    if (to == 0) return;
    // Carries the original sender's id, so the receiver sees the client and not the relaying host.
    // Forwards keep the reliability the packet arrived with.
    Bytes forward = udp::EncodeDeliver(from, payload, size);
    for (auto& [id, c] : peers_)
      if (id != from && (to == udp::kEveryone || to == id)) host_->Send(c.peer, forward, e.reliable);
  }

  std::string listenAddress_;
  std::uint16_t port_;
  int maxClients_;
  udp::FaultGate<TransportEvent> gate_;
  std::unique_ptr<udp::UdpHost> host_;
  std::map<ClientId, Client> peers_;
  // Starts at 1 because 0 is the host. It only counts up, so a client that leaves does not pass
  // its id on to the next one.
  ClientId next_ = 1;
  bool running_ = false;
};

}  // namespace

// Any value other than "udp" selects the in-process hub.
bool UdpTransport::inProcess() const { return player().setting("network") != "udp"; }

// Uses LinkTransport's default connect timeout, as an allocation carries none.
std::unique_ptr<Transport> CreateRelayTransport(const RelayAllocation& a, const udp::FaultSettings& faults, bool settle) {
  udp::LinkTarget target;
  target.host = a.host;
  target.port = a.port;
  target.allocationId = a.allocationId;
  target.secret = a.secret;
  target.key = a.key;
  return std::make_unique<LinkTransport>(std::move(target), faults, settle);
}

std::unique_ptr<Transport> CreateLocalHostTransport(const std::string& listenAddress, std::uint16_t port, int maxClients,
                                                    const udp::FaultSettings& faults) {
  return std::make_unique<LocalHostTransport>(listenAddress, port, maxClients, faults);
}

std::unique_ptr<Transport> CreateLocalClientTransport(const std::string& address, std::uint16_t port,
                                                      const udp::FaultSettings& faults, bool settle,
                                                      double connectTimeoutSeconds) {
  udp::LinkTarget target;
  target.host = address;
  target.port = port;
  return std::make_unique<LinkTransport>(std::move(target), faults, settle, connectTimeoutSeconds);
}

// Also 0 for a local host that has not started or has shut down.
std::uint16_t ListeningPort(const Transport& transport) {
  auto* host = dynamic_cast<const LocalHostTransport*>(&transport);
  return host ? host->port() : 0;
}

// Transports of other classes are left unchanged.
void SetTransportFaults(Transport& transport, const udp::FaultSettings& faults) {
  if (auto* link = dynamic_cast<LinkTransport*>(&transport)) link->SetFaults(faults);
  if (auto* host = dynamic_cast<LocalHostTransport*>(&transport)) host->SetFaults(faults);
}

// Fills a fresh copy and assigns it at the end, so a failure leaves out untouched, and on success
// settings not named return to their defaults. When a key is repeated, the last one wins.
bool ParseFaults(const std::string& text, udp::FaultSettings& out, std::string* error) {
  udp::FaultSettings parsed;
  if (text == "off" || text.empty()) {
    out = parsed;
    return true;
  }
  std::istringstream items(text);
  // Items are not trimmed: in "loss=0.1, dup=0.01" the second key starts with a space and is
  // rejected as unknown.
  for (std::string item; std::getline(items, item, ',');) {
    auto eq = item.find('=');
    std::string key = item.substr(0, eq);
    double value = 0;
    try {
      std::size_t used = 0;
      if (eq == std::string::npos) throw std::invalid_argument("no value");
      value = std::stod(item.substr(eq + 1), &used);
      // The whole text after '=' must be a number: "latency=100ms" is refused because stod uses 3
      // of its 5 characters.
      if (used != item.size() - eq - 1 || value < 0) throw std::invalid_argument("bad value");
    } catch (...) {
      if (error) *error = "network fault setting needs key=number: " + item;
      return false;
    }
    // A known key with a value out of range, such as loss=2, falls through to the last branch and
    // gets its message.
    if (key == "loss" && value <= 1) parsed.loss = value;
    else if (key == "dup" && value <= 1) parsed.duplication = value;
    else if (key == "latency") parsed.latencyMs = value;
    else if (key == "jitter") parsed.jitterMs = value;
    else if (key == "seed") parsed.seed = static_cast<std::uint64_t>(value);
    else {
      if (error) *error = "unknown or out-of-range network fault setting: " + item;
      return false;
    }
  }
  out = parsed;
  return true;
}

}  // namespace engine::net
