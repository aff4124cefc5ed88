#pragma once
// A UDP endpoint on ENet: a listening host or a client, with one reliable-ordered and one
// unreliable channel. Owned and used by one thread; nothing in it blocks longer than the wait a
// caller gives Service.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine::udp {

using Bytes = std::vector<std::uint8_t>;

struct UdpPeer;  // an ENet peer; valid until its Disconnected event has been handled

struct UdpEvent {
  enum class Kind { None, Connected, Received, Disconnected };
  Kind kind = Kind::None;
  UdpPeer* peer = nullptr;
  std::uint32_t data = 0;  // Connected / Disconnected: the number the other side sent
  bool reliable = true;    // Received: which channel
  Bytes bytes;
};

class UdpHost {
 public:
  // Listens on `address` ("0.0.0.0" for every interface) and `port` (0: any free port).
  // Throws std::runtime_error when the address does not parse or the port cannot be bound.
  static std::unique_ptr<UdpHost> Listen(const std::string& address, std::uint16_t port, std::size_t maxPeers);
  static std::unique_ptr<UdpHost> Client();
  ~UdpHost();
  UdpHost(const UdpHost&) = delete;
  UdpHost& operator=(const UdpHost&) = delete;

  std::uint16_t port() const;
  // Starts a connection attempt; null when `host` is not an address.
  UdpPeer* Connect(const std::string& host, std::uint16_t port, std::uint32_t data = 0);
  // One event, waiting at most `timeoutMs`; false when none came.
  bool Service(UdpEvent& out, int timeoutMs = 0);
  void Send(UdpPeer* peer, const std::uint8_t* data, std::size_t size, bool reliable);
  void Send(UdpPeer* peer, const Bytes& bytes, bool reliable) { Send(peer, bytes.data(), bytes.size(), reliable); }
  void Flush();
  // Ends a connection after what was queued for it; the other side gets `reason`.
  void Disconnect(UdpPeer* peer, std::uint32_t reason);
  // Ends it with what is still queued dropped, so the next flush carries the goodbye (for a host
  // that closes right after).
  void DisconnectNow(UdpPeer* peer, std::uint32_t reason);
  // Drops the peer at once, without telling the other side (its link seems to die).
  void Forget(UdpPeer* peer);
  // How long an unanswered peer is kept before it times out.
  void SetTimeouts(UdpPeer* peer, std::uint32_t minimumMs, std::uint32_t maximumMs);
  static std::string AddressOf(const UdpPeer* peer);
  static std::uint32_t RoundTripMs(const UdpPeer* peer);

 private:
  UdpHost() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::udp
