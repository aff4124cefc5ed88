#pragma once
// The client end of a link to a relay (or to a local host, or to the voice server): connects,
// proves its allocation when the server asks, then carries payloads to one peer or to every
// peer. On an admitted link payloads are sealed with the session key and the server's control
// messages must carry the allocation's tag; an open link (local play) has neither.
//
// Poll moves the link on; it never blocks unless asked to wait. Arrivals pass through the link's
// fault settings before Poll hands them out.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/udp/Faults.h"
#include "platform/udp/Seal.h"
#include "platform/udp/UdpHost.h"
#include "platform/udp/Wire.h"

namespace engine::udp {

struct LinkTarget {
  std::string host;
  std::uint16_t port = 0;
  std::string allocationId;  // empty: an open link
  std::string secret;        // the allocation's own secret (tags, proof)
  std::string key;           // the session's payload key
  bool open() const { return allocationId.empty(); }
};

struct LinkEvent {
  enum class Kind { Welcome, PeerJoined, PeerLeft, OwnerChanged, Notice, Data, Stopped };
  Kind kind = Kind::Data;
  PeerNumber id = 0;      // Welcome: our own id; otherwise the peer it is about (Data: the sender)
  PeerNumber owner = 0;   // Welcome
  std::vector<PeerEntry> peers;
  std::string label;      // PeerJoined
  std::string text;       // PeerLeft, Notice, Stopped: why
  Bytes data;
  bool reliable = true;
};

class RelayLink {
 public:
  explicit RelayLink(LinkTarget target, FaultSettings faults = {});
  ~RelayLink();  // leaves cleanly when still connected
  RelayLink(const RelayLink&) = delete;
  RelayLink& operator=(const RelayLink&) = delete;

  // Starts connecting; false with the reason when the address is not usable.
  bool Begin(std::string* error);
  // Events due now. `waitMs` > 0 waits up to that long for traffic when none is there (a thread
  // that does nothing else, or a simulated clock whose frames outrun the wire).
  std::vector<LinkEvent> Poll(int waitMs = 0);
  void Send(PeerNumber to, const Bytes& payload, bool reliable);
  void Flush();
  void Close();    // leaves; a Stopped event follows
  void Abandon();  // the link dies without a word to the server
  void SetFaults(const FaultSettings& faults);

  bool welcomed() const { return state_ == State::Open; }
  bool stopped() const { return state_ == State::Stopped; }
  PeerNumber self() const { return self_; }
  // Arrivals dropped because their tag, seal or sequence was wrong.
  std::uint64_t rejected() const { return rejected_; }
  std::uint32_t roundTripMs() const;

  double connectTimeoutSeconds = 8;
  std::uint32_t peerTimeoutMinMs = 3000;
  std::uint32_t peerTimeoutMaxMs = 10000;

 private:
  enum class State { Idle, Connecting, Admitting, Open, Closing, Stopped };
  void Handle(UdpEvent& event, double now);
  void HandleMessage(const Bytes& bytes, bool reliable, double now);
  void Stop(const std::string& why, double now);
  void Queue(double now, LinkEvent event);
  static double Now();

  LinkTarget target_;
  Sealer sealer_;
  FaultGate<LinkEvent> gate_;
  std::unique_ptr<UdpHost> host_;
  UdpPeer* peer_ = nullptr;
  State state_ = State::Idle;
  PeerNumber self_ = 0;
  std::uint32_t lastSequence_ = 0;
  bool haveSequence_ = false;
  std::string refusedWhy_;
  double startedAt_ = 0;
  std::uint64_t rejected_ = 0;
};

}  // namespace engine::udp
