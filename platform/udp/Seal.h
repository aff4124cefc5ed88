#pragma once
// The cryptography of the relayed network (libsodium): payloads sealed per session with an
// authenticated cipher whose associated data is the sender id the relay stamps, so a peer cannot
// pass a payload off as another's; tags on the relay's control messages and the allocation proof
// made with the client's own secret. Keys and secrets are 32 raw bytes held in std::string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::udp {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kTagSize = 32;
inline constexpr std::size_t kSealOverhead = 24 + 16;  // nonce and authenticator

// Initialises libsodium once per process; false when it cannot run.
bool CryptoReady();

std::string RandomKey();                 // kKeySize random bytes
void RandomFill(std::uint8_t* out, std::size_t size);

std::string ToHex(std::string_view bytes);
// Empty optional for anything that is not an even number of hex digits.
std::optional<std::string> FromHex(std::string_view hex);

// A keyed tag of `data` (HMAC-SHA-512-256).
Bytes Tag(std::string_view secret, const std::uint8_t* data, std::size_t size);
bool VerifyTag(std::string_view secret, const std::uint8_t* data, std::size_t size, const std::uint8_t* tag);

// Seals one sender's payloads with a nonce of a random prefix and a counter: unique for the
// key without asking the system for randomness per payload.
class Sealer {
 public:
  explicit Sealer(std::string key);
  // Appends the sealed payload to `out`.
  void SealInto(Bytes& out, std::uint64_t sender, const std::uint8_t* data, std::size_t size);
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  std::uint8_t nonce_[24] = {};
  std::uint64_t counter_ = 0;
};

Bytes Seal(std::string_view key, std::uint64_t sender, const Bytes& plaintext);
Bytes Seal(std::string_view key, std::uint64_t sender, const std::uint8_t* data, std::size_t size);
// Empty optional when the payload was not sealed with `key` by `sender`, or was changed.
std::optional<Bytes> Open(std::string_view key, std::uint64_t sender, const std::uint8_t* data, std::size_t size);
// The same into `out` (resized to fit); false, with `out` empty, when it does not open.
bool OpenInto(Bytes& out, std::string_view key, std::uint64_t sender, const std::uint8_t* data, std::size_t size);

}  // namespace engine::udp
