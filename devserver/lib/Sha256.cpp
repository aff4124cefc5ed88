/*
 * Hashes a byte string with libsodium into lower-case hex, and counts the calls in one
 * process-wide atomic.
 */
#include "devserver/lib/Sha256.h"

#include <sodium.h>

#include <atomic>
#include <stdexcept>

namespace devserver {
namespace {
std::atomic<std::size_t> g_count{0};
}  // namespace

std::size_t Sha256HexCount() { return g_count.load(); }

std::string Sha256Hex(std::string_view data) {
  g_count.fetch_add(1);
  // Repeated calls are harmless: sodium_init gives 1 once initialised, and only a negative result
  // means failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace devserver
