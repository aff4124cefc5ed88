/*
 * Presents an ENet host as a UDP endpoint with reliable and unreliable sending. Listen and Client
 * create the host, Service pumps the network and copies one event at a time into a UdpEvent, and
 * Send queues packets that leave on the next Service or Flush. UdpPeer pointers are ENet peers
 * under another type: they belong to the host and end with it, and the public functions here that
 * take one accept null.
 */
#include "platform/udp/UdpHost.h"

#include <enet/enet.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

namespace engine::udp {

namespace {
constexpr std::size_t kChannels = 2;  // 0 reliable-ordered, 1 unreliable

void Initialise() {
  static std::once_flag once;
  static bool ok = false;
  // Runs once per process; after a failure ok stays false, and later calls throw again without
  // retrying.
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  if (!ok) throw std::runtime_error("UDP networking could not start");
}

bool ParseAddress(const std::string& host, std::uint16_t port, ENetAddress& out) {
  out.port = port;
  // Both forms mean every local interface, which suits Listen; Connect turns them down because
  // they name no destination.
  if (host == "0.0.0.0" || host.empty()) {
    out.host = ENET_HOST_ANY;
    return true;
  }
  // Takes numeric IPv4 only; no name lookup happens, so "localhost" fails.
  return enet_address_set_host_ip(&out, host.c_str()) == 0;
}

ENetPeer* Raw(UdpPeer* peer) { return reinterpret_cast<ENetPeer*>(peer); }
const ENetPeer* Raw(const UdpPeer* peer) { return reinterpret_cast<const ENetPeer*>(peer); }
UdpPeer* Wrap(ENetPeer* peer) { return reinterpret_cast<UdpPeer*>(peer); }

// The library throttles unreliable packets, dropping a share of them, whenever round trips grow
// uneven, as they do while a frame loop is slow to service its socket. Voice frames travel
// unreliably and are paced by their own clock, so the throttle is held open (it also tells the
// other end to do the same).
void HoldThrottleOpen(ENetPeer* peer) {
  // A deceleration of 0 keeps uneven round trips from lowering the throttle; the next line sets
  // the current value to full scale, where the throttle drops nothing.
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
  peer->packetThrottle = ENET_PEER_PACKET_THROTTLE_SCALE;
}
}  // namespace

struct UdpHost::Impl {
  ENetHost* host = nullptr;
  std::uint16_t port = 0;
  // Destroying the host closes the socket without telling its peers, so any goodbye must be
  // flushed before.
  ~Impl() {
    if (host) enet_host_destroy(host);
  }
};

std::unique_ptr<UdpHost> UdpHost::Listen(const std::string& address, std::uint16_t port, std::size_t maxPeers) {
  Initialise();
  ENetAddress bind{};
  if (!ParseAddress(address, port, bind)) throw std::runtime_error("not an IPv4 address: " + address);
  std::unique_ptr<UdpHost> out(new UdpHost());
  out->impl_ = std::make_unique<Impl>();
  out->impl_->host = enet_host_create(&bind, maxPeers, kChannels, 0, 0);
  if (!out->impl_->host) throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  ENetAddress bound{};
  // Asks the socket for its real port, since port 0 lets the system choose one; if the query
  // fails, port() reports 0.
  if (enet_socket_get_address(out->impl_->host->socket, &bound) == 0) out->impl_->port = bound.port;
  return out;
}

std::unique_ptr<UdpHost> UdpHost::Client() {
  Initialise();
  std::unique_ptr<UdpHost> out(new UdpHost());
  out->impl_ = std::make_unique<Impl>();
  out->impl_->host = enet_host_create(nullptr, 1, kChannels, 0, 0);
  if (!out->impl_->host) throw std::runtime_error("cannot open a UDP socket");
  return out;
}

UdpHost::~UdpHost() = default;

std::uint16_t UdpHost::port() const { return impl_->port; }

UdpPeer* UdpHost::Connect(const std::string& host, std::uint16_t port, std::uint32_t data) {
  ENetAddress address{};
  if (!ParseAddress(host, port, address) || address.host == ENET_HOST_ANY) return nullptr;
  return Wrap(enet_host_connect(impl_->host, &address, kChannels, data));
}

bool UdpHost::Service(UdpEvent& out, int timeoutMs) {
  ENetEvent event{};
  int got = enet_host_service(impl_->host, &event, timeoutMs < 0 ? 0 : static_cast<enet_uint32>(timeoutMs));
  if (got <= 0) return false;
  out = UdpEvent{};
  out.peer = Wrap(event.peer);
  out.data = event.data;
  switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
      HoldThrottleOpen(event.peer);
      out.kind = UdpEvent::Kind::Connected;
      break;
    case ENET_EVENT_TYPE_DISCONNECT: out.kind = UdpEvent::Kind::Disconnected; break;
    case ENET_EVENT_TYPE_RECEIVE:
      out.kind = UdpEvent::Kind::Received;
      out.reliable = event.channelID == 0;
      out.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
      enet_packet_destroy(event.packet);
      break;
    default: return false;
  }
  return true;
}

void UdpHost::Send(UdpPeer* peer, const std::uint8_t* data, std::size_t size, bool reliable) {
  if (!peer) return;
  // Unsequenced packets are handed over even when they arrive out of order; ENet's plain
  // unreliable kind would discard the late ones.
  ENetPacket* packet = enet_packet_create(data, size, reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
  if (!packet) return;
  // ENet takes over the packet only when it accepts the send, so a refused one must be freed here.
  if (enet_peer_send(Raw(peer), reliable ? 0 : 1, packet) != 0) enet_packet_destroy(packet);
}

void UdpHost::Flush() { enet_host_flush(impl_->host); }

void UdpHost::Disconnect(UdpPeer* peer, std::uint32_t reason) {
  // Lets queued packets go out before the goodbye; DisconnectNow discards what is still queued, so
  // flush first to keep it.
  if (peer) enet_peer_disconnect_later(Raw(peer), reason);
}

void UdpHost::DisconnectNow(UdpPeer* peer, std::uint32_t reason) {
  if (peer) enet_peer_disconnect(Raw(peer), reason);
}

void UdpHost::Forget(UdpPeer* peer) {
  // The other side gets no notice, and no Disconnected event is raised on this one.
  if (peer) enet_peer_reset(Raw(peer));
}

void UdpHost::SetTimeouts(UdpPeer* peer, std::uint32_t minimumMs, std::uint32_t maximumMs) {
  // The 0 selects ENet's default retry limit.
  if (peer) enet_peer_timeout(Raw(peer), 0, minimumMs, maximumMs);
}

std::string UdpHost::AddressOf(const UdpPeer* peer) {
  if (!peer) return "";
  char text[64] = {};
  ENetAddress address = Raw(peer)->address;
  if (enet_address_get_host_ip(&address, text, sizeof text) != 0) return "";
  return std::string(text) + ":" + std::to_string(address.port);
}

std::uint32_t UdpHost::RoundTripMs(const UdpPeer* peer) { return peer ? Raw(peer)->roundTripTime : 0; }

}  // namespace engine::udp
