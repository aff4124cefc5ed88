/*
 * Turns the messages between server and client into bytes and back. Encoders append fields through
 * WireWriter, and decoders read them back in the same order through WireReader, so each pair must
 * change together. With a secret, EncodeControl appends a tag over the finished body and
 * DecodeControl verifies it before reading any field. Send and Deliver have only encoders here.
 * Nothing is kept between calls.
 */
#include "platform/udp/Wire.h"

#include "platform/udp/Seal.h"

namespace engine::udp {

namespace {
constexpr std::size_t kMaxPeers = 4096;

// Also rejects an empty datagram, since KindOf throws before the comparison.
void CheckKind(const Bytes& datagram, MessageKind expected) {
  if (KindOf(datagram) != expected) throw WireError("unexpected message kind");
}
}  // namespace

const char* CloseReasonText(CloseReason reason) {
  switch (reason) {
    case CloseReason::Left: return "left";
    case CloseReason::Refused: return "refused";
    case CloseReason::Removed: return "removed from the session";
    case CloseReason::ServerStopped: return "the server stopped";
    case CloseReason::TimedOut: return "timed out";
    case CloseReason::HostLeft: return "the host left";
    case CloseReason::Full: return "the session is full";
  }
  // Reached when the number cast to CloseReason matches no enumerator.
  return "closed";
}

// The cast accepts any byte, so callers must expect values that name no MessageKind.
MessageKind KindOf(const Bytes& datagram) {
  if (datagram.empty()) throw WireError("empty message");
  return static_cast<MessageKind>(datagram[0]);
}

// Texts must fit the limits DecodeControl reads with, 256 bytes for labels and reasons and 1024
// for a notice, or the receiver throws.
Bytes EncodeControl(const ControlMessage& m, std::string_view secret) {
  WireWriter w;
  w.Put(m.kind).Put(m.sequence);
  switch (m.kind) {
    case MessageKind::Welcome:
      w.Put(m.id).Put(m.owner).Put(static_cast<std::uint32_t>(m.peers.size()));
      for (const auto& p : m.peers) w.Put(p.id).Text(p.label);
      break;
    case MessageKind::PeerJoined: w.Put(m.id).Text(m.label); break;
    case MessageKind::PeerLeft: w.Put(m.id).Text(m.text); break;
    case MessageKind::OwnerChanged: w.Put(m.id); break;
    case MessageKind::Notice: w.Text(m.text); break;
    default: throw WireError("not a control message");
  }
  if (!secret.empty()) {
    // The tag covers the kind and sequence too, and is computed before it is appended, so it never
    // covers itself.
    Bytes tag = Tag(secret, w.bytes().data(), w.bytes().size());
    w.Raw(tag);
  }
  return w.take();
}

ControlMessage DecodeControl(const Bytes& datagram, std::string_view secret) {
  std::size_t size = datagram.size();
  if (!secret.empty()) {
    // Leaves at least the kind byte and keeps the subtraction below from wrapping around.
    if (size < kTagSize + 1) throw WireError("message too short");
    size -= kTagSize;
    if (!VerifyTag(secret, datagram.data(), size, datagram.data() + size)) throw WireError("control message tag is wrong");
  }
  // The reader stops where the tag begins. An OwnerChanged is 1 + 4 + 8 = 13 bytes, so with a
  // 32-byte tag a 45-byte datagram is read only up to 13.
  WireReader r(datagram.data(), size);
  ControlMessage m;
  m.kind = r.Get<MessageKind>();
  m.sequence = r.Get<std::uint32_t>();
  switch (m.kind) {
    case MessageKind::Welcome: {
      m.id = r.Get<PeerNumber>();
      m.owner = r.Get<PeerNumber>();
      auto count = r.Get<std::uint32_t>();
      // Bounds the loop before any entry is read; a smaller count that the data cannot fill still
      // ends in WireError.
      if (count > kMaxPeers) throw WireError("too many peers");
      for (std::uint32_t i = 0; i < count; ++i) {
        PeerEntry p;
        p.id = r.Get<PeerNumber>();
        p.label = r.Text(256);
        m.peers.push_back(std::move(p));
      }
      break;
    }
    case MessageKind::PeerJoined:
      m.id = r.Get<PeerNumber>();
      m.label = r.Text(256);
      break;
    case MessageKind::PeerLeft:
      m.id = r.Get<PeerNumber>();
      m.text = r.Text(256);
      break;
    case MessageKind::OwnerChanged: m.id = r.Get<PeerNumber>(); break;
    case MessageKind::Notice: m.text = r.Text(1024); break;
    default: throw WireError("not a control message");
  }
  if (!r.atEnd()) throw WireError("trailing bytes");
  return m;
}

// The array reference fixes the nonce at 32 bytes; a pointer parameter would make sizeof give the
// pointer's size.
Bytes EncodeChallenge(const std::uint8_t (&nonce)[32]) {
  WireWriter w;
  w.Put(MessageKind::Challenge).Raw(nonce, sizeof nonce);
  return w.take();
}

Bytes EncodeRefused(std::string_view reason) {
  WireWriter w;
  w.Put(MessageKind::Refused).Text(reason);
  return w.take();
}

std::string DecodeRefused(const Bytes& datagram) {
  CheckKind(datagram, MessageKind::Refused);
  WireReader r(datagram);
  r.Get<MessageKind>();
  return r.Text(256);
}

Bytes EncodeHello(std::string_view allocationId, const Bytes& proof) {
  WireWriter w;
  w.Put(MessageKind::Hello).Text(allocationId).Put(static_cast<std::uint32_t>(proof.size())).Raw(proof);
  return w.take();
}

std::pair<std::string, Bytes> DecodeHello(const Bytes& datagram) {
  CheckKind(datagram, MessageKind::Hello);
  WireReader r(datagram);
  r.Get<MessageKind>();
  std::string id = r.Text(128);
  auto size = r.Get<std::uint32_t>();
  // Checked before Raw copies the proof. This is only an upper limit, so whoever verifies the
  // proof must judge its exact length.
  if (size > 64) throw WireError("proof too long");
  Bytes proof = r.Raw(size);
  if (!r.atEnd()) throw WireError("trailing bytes");
  return {std::move(id), std::move(proof)};
}

// The payload has no length field and runs to the end of the datagram: 100 bytes of payload make
// 109.
Bytes EncodeSend(PeerNumber to, const Bytes& payload) {
  Bytes out;
  out.reserve(kSendHeader + payload.size());
  out.push_back(static_cast<std::uint8_t>(MessageKind::Send));
  AppendLE(out, to);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes EncodeDeliver(PeerNumber from, const std::uint8_t* payload, std::size_t size) {
  Bytes out;
  out.reserve(kDeliverHeader + size);
  out.push_back(static_cast<std::uint8_t>(MessageKind::Deliver));
  AppendLE(out, from);
  out.insert(out.end(), payload, payload + size);
  return out;
}

}  // namespace engine::udp
