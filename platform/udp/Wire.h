#pragma once
// Messages between a relay (or a local host) and its clients. Every value is little-endian; a
// reader that runs out of bytes or meets an oversized field throws WireError, so a damaged
// datagram never yields half a message.
//
// Server to client: Challenge, Welcome, Refused, PeerJoined, PeerLeft, OwnerChanged, Notice and
// Deliver; client to server: Hello and Send. Control messages from an authenticated server carry a
// sequence number and end in a 32-byte tag made with the client's allocation secret; Deliver
// carries the sender id the server stamped and the sender's sealed payload untouched.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/udp/LittleEndian.h"

namespace engine::udp {

using Bytes = std::vector<std::uint8_t>;
using PeerNumber = std::uint64_t;
inline constexpr PeerNumber kEveryone = ~PeerNumber{0};

class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WireWriter {
 public:
  template <WireScalar T>
  WireWriter& Put(T value) {
    AppendLE(bytes_, value);
    return *this;
  }
  WireWriter& Text(std::string_view text) {
    Put(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  WireWriter& Raw(const std::uint8_t* data, std::size_t size) {
    bytes_.insert(bytes_.end(), data, data + size);
    return *this;
  }
  WireWriter& Raw(const Bytes& data) { return Raw(data.data(), data.size()); }
  Bytes& bytes() { return bytes_; }
  Bytes take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

class WireReader {
 public:
  WireReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit WireReader(const Bytes& bytes) : WireReader(bytes.data(), bytes.size()) {}

  template <WireScalar T>
  T Get() {
    Need(sizeof(T));
    T value = LoadLE<T>(data_ + pos_);
    pos_ += sizeof(T);
    return value;
  }
  std::string Text(std::size_t maxSize = 4096) {
    auto size = Get<std::uint32_t>();
    if (size > maxSize) throw WireError("text field too long");
    Need(size);
    std::string out(reinterpret_cast<const char*>(data_ + pos_), size);
    pos_ += size;
    return out;
  }
  Bytes Raw(std::size_t size) {
    Need(size);
    Bytes out(data_ + pos_, data_ + pos_ + size);
    pos_ += size;
    return out;
  }
  Bytes Rest() { return Raw(size_ - pos_); }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  bool atEnd() const { return pos_ == size_; }

 private:
  void Need(std::size_t n) const {
    if (n > size_ - pos_) throw WireError("message too short");
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

enum class MessageKind : std::uint8_t {
  Challenge = 1,
  Welcome = 2,
  Refused = 3,
  PeerJoined = 4,
  PeerLeft = 5,
  OwnerChanged = 6,
  Notice = 7,
  Deliver = 8,
  Hello = 20,
  Send = 21,
};

// Why a connection ended, carried in the link's disconnect; the text names it for logs and users.
enum class CloseReason : std::uint32_t {
  TimedOut = 0,     // the other side stopped answering (what a link that dies reports)
  Left = 1,         // the client or the server closed the link on purpose
  Refused = 2,      // admission refused (see the Refused message for why)
  Removed = 3,      // the client left the session, or the session ended
  ServerStopped = 4,
  HostLeft = 5,     // local play: the host shut down
  Full = 6,
};
const char* CloseReasonText(CloseReason reason);

struct PeerEntry {
  PeerNumber id = 0;
  std::string label;  // the service's name for the peer (a player id), empty in local play
};

// Control messages; `sequence` increases by one per control message on a connection.
struct ControlMessage {
  MessageKind kind = MessageKind::Notice;
  std::uint32_t sequence = 0;
  PeerNumber id = 0;             // Welcome: the client's own id; PeerJoined/PeerLeft/OwnerChanged: that peer
  PeerNumber owner = 0;          // Welcome: the session owner
  std::vector<PeerEntry> peers;  // Welcome: who was there before
  std::string label;             // PeerJoined
  std::string text;              // PeerLeft: reason; Notice: what changed
};

// An empty secret makes and expects untagged messages (local play).
Bytes EncodeControl(const ControlMessage& message, std::string_view secret);
// Throws WireError for a damaged message or a wrong tag.
ControlMessage DecodeControl(const Bytes& datagram, std::string_view secret);

Bytes EncodeChallenge(const std::uint8_t (&nonce)[32]);
Bytes EncodeRefused(std::string_view reason);
std::string DecodeRefused(const Bytes& datagram);

// Hello: the allocation id and the proof that the client holds its secret for this challenge.
Bytes EncodeHello(std::string_view allocationId, const Bytes& proof);
std::pair<std::string, Bytes> DecodeHello(const Bytes& datagram);

// Send (client to server) and Deliver (server to client) wrap a payload the server never opens.
Bytes EncodeSend(PeerNumber to, const Bytes& payload);
Bytes EncodeDeliver(PeerNumber from, const std::uint8_t* payload, std::size_t size);
inline constexpr std::size_t kSendHeader = 1 + 8;
inline constexpr std::size_t kDeliverHeader = 1 + 8;

MessageKind KindOf(const Bytes& datagram);

}  // namespace engine::udp
