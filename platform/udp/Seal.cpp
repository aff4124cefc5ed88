/*
 * Wraps libsodium for random bytes and keys, keyed tags, and authenticated encryption of payloads,
 * with hex conversion beside them. Sealing and opening build the same associated data from the
 * sender number, so a payload opens only with the key and sender it was sealed under. A sealed
 * payload is laid out as 24 nonce bytes, the ciphertext, then 16 authenticator bytes. Sealer keeps
 * a running nonce for many payloads, while the free Seal function draws a random one per call.
 */
#include "platform/udp/Seal.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "platform/udp/LittleEndian.h"

namespace engine::udp {

namespace {
// Both ends must use the same text: after a change, payloads sealed under the old one no longer
// open.
constexpr char kContext[] = "tarvel relay payload";

// The associated data: a fixed context and the stamped sender, little-endian.
std::array<std::uint8_t, sizeof kContext - 1 + 8> AssociatedData(std::uint64_t sender) {
  // sizeof counts the terminating zero, hence the minus 1: 20 text bytes and 8 sender bytes make
  // 28.
  std::array<std::uint8_t, sizeof kContext - 1 + 8> ad{};
  std::memcpy(ad.data(), kContext, sizeof kContext - 1);
  StoreLE(ad.data() + sizeof kContext - 1, sender);
  return ad;
}
}  // namespace

bool CryptoReady() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init returns 1 when the library was already initialised, which counts as ready; only a
  // negative value is a failure.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

void RandomFill(std::uint8_t* out, std::size_t size) {
  CryptoReady();
  randombytes_buf(out, size);
}

std::string RandomKey() {
  std::string key(kKeySize, '\0');
  RandomFill(reinterpret_cast<std::uint8_t*>(key.data()), key.size());
  return key;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Both "A7" and "a7" give 10 * 16 + 7 = 167.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

Bytes Tag(std::string_view secret, const std::uint8_t* data, std::size_t size) {
  CryptoReady();
  Bytes tag(crypto_auth_BYTES);
  // crypto_auth reads exactly 32 key bytes, so the secret goes into a zeroed buffer of that size,
  // and the copy is wiped after use.
  unsigned char key[crypto_auth_KEYBYTES] = {};
  std::memcpy(key, secret.data(), std::min(secret.size(), sizeof key));
  crypto_auth(tag.data(), data, size, key);
  sodium_memzero(key, sizeof key);
  return tag;
}

bool VerifyTag(std::string_view secret, const std::uint8_t* data, std::size_t size, const std::uint8_t* tag) {
  CryptoReady();
  if (secret.size() != crypto_auth_KEYBYTES) return false;
  return crypto_auth_verify(tag, data, size, reinterpret_cast<const unsigned char*>(secret.data())) == 0;
}

// The first 16 nonce bytes are random and stay fixed for this object; the last 8 hold the counter.
Sealer::Sealer(std::string key) : key_(std::move(key)) { RandomFill(nonce_, 16); }

void Sealer::SealInto(Bytes& out, std::uint64_t sender, const std::uint8_t* data, std::size_t size) {
  // Rising before each use, the counter keeps one Sealer from repeating a nonce within 2^64
  // payloads; Sealers that share a key are told apart by their random prefixes.
  StoreLE(nonce_ + 16, ++counter_);
  // Writing starts at the old end, which keeps a header the caller has already placed, such as the
  // kind and recipient in RelayLink::Send.
  std::size_t at = out.size();
  out.resize(at + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + size + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  std::memcpy(out.data() + at, nonce_, sizeof nonce_);
  auto ad = AssociatedData(sender);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + at + sizeof nonce_, &written, data, size, ad.data(), ad.size(),
                                             nullptr, nonce_, reinterpret_cast<const unsigned char*>(key_.data()));
  out.resize(at + sizeof nonce_ + written);
}

Bytes Seal(std::string_view key, std::uint64_t sender, const Bytes& plaintext) {
  return Seal(key, sender, plaintext.data(), plaintext.size());
}

Bytes Seal(std::string_view key, std::uint64_t sender, const std::uint8_t* data, std::size_t size) {
  CryptoReady();
  // Ties the hand-written 40 to libsodium's own sizes, since OpenInto computes the plaintext
  // length from it.
  static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES == kSealOverhead);
  Bytes out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + size + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  randombytes_buf(out.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  auto ad = AssociatedData(sender);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
                                             data, size, ad.data(), ad.size(), nullptr, out.data(),
                                             reinterpret_cast<const unsigned char*>(key.data()));
  out.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + written);
  return out;
}

std::optional<Bytes> Open(std::string_view key, std::uint64_t sender, const std::uint8_t* data, std::size_t size) {
  Bytes out;
  if (!OpenInto(out, key, sender, data, size)) return std::nullopt;
  return out;
}

bool OpenInto(Bytes& out, std::string_view key, std::uint64_t sender, const std::uint8_t* data, std::size_t size) {
  CryptoReady();
  out.clear();
  // Without the size check, size - kSealOverhead would wrap around to a huge number; exactly 40
  // bytes is a sealed empty payload.
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || size < kSealOverhead) return false;
  out.resize(size - kSealOverhead);
  auto ad = AssociatedData(sender);
  unsigned long long written = 0;
  const std::uint8_t* nonce = data;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr,
                                                 data + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
                                                 size - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, ad.data(),
                                                 ad.size(), nonce, reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    out.clear();
    return false;
  }
  out.resize(written);
  return true;
}

}  // namespace engine::udp
