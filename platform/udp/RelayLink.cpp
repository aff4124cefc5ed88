/*
 * Drives one client connection from connecting through admission to payload traffic and the final
 * stop. Poll services the socket, Handle turns transport events into state changes, and
 * HandleMessage checks and decodes packets; the resulting events pass through the fault gate
 * before Poll returns them. Begin must succeed first, and Send does nothing until a welcome has
 * opened the link. Stop clears the peer pointer and queues a last event, so callers keep polling
 * until it comes out.
 */
#include "platform/udp/RelayLink.h"

#include "platform/udp/Seal.h"

namespace engine::udp {

RelayLink::RelayLink(LinkTarget target, FaultSettings faults)
    : target_(std::move(target)), sealer_(target_.key), gate_(faults) {}

RelayLink::~RelayLink() {
  if (host_ && peer_ && (state_ == State::Open || state_ == State::Admitting || state_ == State::Connecting)) {
    host_->DisconnectNow(peer_, static_cast<std::uint32_t>(CloseReason::Left));
    host_->Flush();
  }
}

double RelayLink::Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RelayLink::SetFaults(const FaultSettings& faults) {
  // Held arrivals are handed on as they are: the new conditions apply to what comes next.
  auto held = gate_.Release(1e300);
  gate_ = FaultGate<LinkEvent>(faults);
  double now = Now();
  for (auto& e : held) gate_.Push(now, true, std::move(e));
}

bool RelayLink::Begin(std::string* error) {
  // A repeated call starts nothing: it reports true while the link is under way and false once it
  // has stopped.
  if (state_ != State::Idle) return state_ != State::Stopped;
  if (!target_.open() && (target_.secret.size() != kKeySize || target_.key.size() != kKeySize)) {
    if (error) *error = "the allocation has no usable keys";
    return false;
  }
  try {
    host_ = UdpHost::Client();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  peer_ = host_->Connect(target_.host, target_.port);
  if (!peer_) {
    if (error) *error = "not an address: " + target_.host;
    host_.reset();
    return false;
  }
  host_->SetTimeouts(peer_, peerTimeoutMinMs, peerTimeoutMaxMs);
  host_->Flush();
  state_ = State::Connecting;
  startedAt_ = Now();
  return true;
}

void RelayLink::Queue(double now, LinkEvent event) {
  // Only data that came unreliably may be dropped or doubled by the gate; control and Stopped
  // events count as reliable and keep their order.
  bool reliable = event.kind != LinkEvent::Kind::Data || event.reliable;
  gate_.Push(now, reliable, std::move(event));
}

void RelayLink::Stop(const std::string& why, double now) {
  // The early return lets the first reason stand and keeps a second Stopped event from being
  // queued.
  if (state_ == State::Stopped) return;
  state_ = State::Stopped;
  peer_ = nullptr;
  LinkEvent e;
  e.kind = LinkEvent::Kind::Stopped;
  e.text = why;
  Queue(now, std::move(e));
}

std::vector<LinkEvent> RelayLink::Poll(int waitMs) {
  double now = Now();
  if (host_ && state_ != State::Stopped) {
    UdpEvent event;
    // While being admitted the wait lasts until the link is open; afterwards until the first traffic.
    auto admitting = [&] { return state_ == State::Connecting || state_ == State::Admitting; };
    // Events held in the gate must not wait behind a quiet socket, so the wait drops to 0 while
    // any are pending.
    int wait = waitMs > 0 && gate_.pending() == 0 ? waitMs : 0;
    while (host_ && state_ != State::Stopped && host_->Service(event, wait)) {
      Handle(event, Now());
      // On an open link the rest of the loop only drains what is already there; while connecting
      // or admitting it goes on waiting, up to waitMs for each event.
      wait = waitMs > 0 && admitting() ? waitMs : 0;
    }
    now = Now();
    // The clock starts in Begin and spans both phases, so a server that accepts the connection but
    // sends no welcome also runs into the limit.
    if ((state_ == State::Connecting || state_ == State::Admitting) && now - startedAt_ > connectTimeoutSeconds) {
      if (host_ && peer_) host_->Forget(peer_);
      Stop(refusedWhy_.empty() ? "Connection timed out" : refusedWhy_, now);
    }
  }
  // Runs even after the stop, so delayed arrivals and the Stopped event still come out on later
  // polls.
  return gate_.Release(now);
}

void RelayLink::Handle(UdpEvent& event, double now) {
  switch (event.kind) {
    case UdpEvent::Kind::Connected:
      if (state_ == State::Connecting) state_ = State::Admitting;  // an open link is welcomed at once
      break;
    case UdpEvent::Kind::Received: HandleMessage(event.bytes, event.reliable, now); break;
    case UdpEvent::Kind::Disconnected: {
      auto reason = static_cast<CloseReason>(event.data);
      std::string why;
      // A refusal text received earlier takes precedence over the disconnect code. ENet reports a
      // lost peer with data 0, so 0 on an open link is read as a timeout.
      if (state_ == State::Closing) why = "left";
      else if (!refusedWhy_.empty()) why = refusedWhy_;
      else if (state_ == State::Connecting) why = "Connection timed out";
      else if (event.data == 0 && state_ == State::Open) why = CloseReasonText(CloseReason::TimedOut);
      else why = CloseReasonText(reason);
      Stop(why, now);
      break;
    }
    case UdpEvent::Kind::None: break;
  }
}

void RelayLink::HandleMessage(const Bytes& bytes, bool reliable, double now) {
  try {
    MessageKind kind = KindOf(bytes);
    if (kind == MessageKind::Challenge) {
      // The 33 bytes are the kind byte and a 32-byte challenge. The reply carries a tag of that
      // challenge made with the secret, not the secret itself.
      if (target_.open() || state_ != State::Admitting || bytes.size() != 33) return;
      Bytes proof = Tag(target_.secret, bytes.data() + 1, 32);
      host_->Send(peer_, EncodeHello(target_.allocationId, proof), true);
      host_->Flush();
      return;
    }
    if (kind == MessageKind::Refused) {
      // Only stored here: the reason is used when the disconnect arrives or the time limit passes.
      refusedWhy_ = "refused: " + DecodeRefused(bytes);
      return;
    }
    if (kind == MessageKind::Deliver) {
      if (state_ != State::Open || bytes.size() < kDeliverHeader) return;
      PeerNumber from = LoadLE<PeerNumber>(bytes.data() + 1);
      LinkEvent e;
      e.kind = LinkEvent::Kind::Data;
      e.id = from;
      e.reliable = reliable;
      if (target_.open()) {
        e.data.assign(bytes.begin() + kDeliverHeader, bytes.end());
      } else if (!OpenInto(e.data, target_.key, from, bytes.data() + kDeliverHeader, bytes.size() - kDeliverHeader)) {
        ++rejected_;  // not sealed by the peer the relay says sent it
        return;
      }
      Queue(now, std::move(e));
      return;
    }
    ControlMessage m = DecodeControl(bytes, target_.open() ? std::string_view() : std::string_view(target_.secret));
    // Sequences must rise strictly but may skip: after 7, another 7 or a 6 is dropped and 9 is
    // accepted. The flag lets the first message carry any number, 0 included.
    if (haveSequence_ && m.sequence <= lastSequence_) {
      ++rejected_;  // a replayed control message
      return;
    }
    haveSequence_ = true;
    lastSequence_ = m.sequence;
    LinkEvent e;
    e.id = m.id;
    switch (m.kind) {
      case MessageKind::Welcome:
        if (state_ != State::Admitting) return;
        state_ = State::Open;
        self_ = m.id;
        e.kind = LinkEvent::Kind::Welcome;
        e.owner = m.owner;
        e.peers = std::move(m.peers);
        break;
      case MessageKind::PeerJoined:
        e.kind = LinkEvent::Kind::PeerJoined;
        e.label = std::move(m.label);
        break;
      case MessageKind::PeerLeft:
        e.kind = LinkEvent::Kind::PeerLeft;
        e.text = std::move(m.text);
        break;
      case MessageKind::OwnerChanged: e.kind = LinkEvent::Kind::OwnerChanged; break;
      case MessageKind::Notice:
        e.kind = LinkEvent::Kind::Notice;
        e.text = std::move(m.text);
        break;
      default: return;
    }
    // Welcome has just set Open above; other control kinds that come before it are dropped here,
    // after their sequence number has been recorded.
    if (state_ != State::Open) return;
    Queue(now, std::move(e));
  } catch (const WireError&) {
    ++rejected_;
  }
}

void RelayLink::Send(PeerNumber to, const Bytes& payload, bool reliable) {
  if (state_ != State::Open || !host_ || !peer_) return;
  if (target_.open()) {
    host_->Send(peer_, EncodeSend(to, payload), reliable);
    return;
  }
  Bytes packet;
  packet.reserve(kSendHeader + payload.size() + kSealOverhead);
  packet.push_back(static_cast<std::uint8_t>(MessageKind::Send));
  AppendLE(packet, to);
  // The seal names our own id as sender; the receiver must open it with the same number, which it
  // reads from the Deliver header.
  sealer_.SealInto(packet, self_, payload.data(), payload.size());
  host_->Send(peer_, packet, reliable);
}

void RelayLink::Flush() {
  if (host_ && state_ != State::Stopped) host_->Flush();
}

void RelayLink::Close() {
  if (!host_ || state_ == State::Stopped || state_ == State::Closing) return;
  if (state_ == State::Idle) {
    state_ = State::Stopped;
    return;
  }
  state_ = State::Closing;
  // What is still queued goes first (a last pose), then the goodbye.
  host_->Flush();
  host_->DisconnectNow(peer_, static_cast<std::uint32_t>(CloseReason::Left));
  host_->Flush();
  // The link is ours to end: nothing more arrives from it, so stop at once.
  gate_.Clear();
  // Queued after the clear, so Stopped is the one event the caller still gets.
  Stop("left", Now());
}

void RelayLink::Abandon() {
  if (host_ && peer_) host_->Forget(peer_);
  // Destroying the host frees the peer's storage too; Stop then clears peer_ so that nothing uses
  // it.
  host_.reset();
  Stop("abandoned", Now());
}

std::uint32_t RelayLink::roundTripMs() const { return peer_ ? UdpHost::RoundTripMs(peer_) : 0; }

}  // namespace engine::udp
