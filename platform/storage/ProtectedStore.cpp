#include "platform/storage/ProtectedStore.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/storage/AtomicFile.h"

namespace engine {
namespace {

static_assert(crypto_secretbox_KEYBYTES == 32);

// File layout: magic, nonce, sealed box of the serialised map.
constexpr std::string_view kMagic = "TPS1";

// Wipes a buffer that held plain values once it goes out of scope.
struct Wiped {
  std::string bytes;
  ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
};

void PutLength(std::string& out, std::size_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string Serialise(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [key, value] : values) {
    PutLength(out, key.size());
    out += key;
    PutLength(out, value.size());
    out += value;
  }
  return out;
}

std::optional<std::map<std::string, std::string>> Deserialise(std::string_view bytes) {
  std::map<std::string, std::string> values;
  auto take = [&](std::string& into) {
    if (bytes.size() < 4) return false;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    bytes.remove_prefix(4);
    if (bytes.size() < length) return false;
    into.assign(bytes.substr(0, length));
    bytes.remove_prefix(length);
    return true;
  };
  while (!bytes.empty()) {
    std::string key;
    std::string value;
    if (!take(key) || !take(value)) return std::nullopt;
    values[std::move(key)] = std::move(value);
  }
  return values;
}

}  // namespace

ProtectedStore::ProtectedStore(std::filesystem::path folder, WarningSink warn)
    : folder_(std::move(folder)), warn_(std::move(warn)) {
  if (sodium_init() < 0) {
    Warn("ProtectedStore: crypto library failed to start; nothing can be stored");
    return;
  }
  ready_ = true;
  LoadKey();
  LoadStore();
}

ProtectedStore::~ProtectedStore() {
  sodium_memzero(key_.data(), key_.size());
  for (auto& [key, value] : values_) sodium_memzero(value.data(), value.size());
}

void ProtectedStore::Warn(const std::string& text) const {
  if (warn_) warn_(text);
}

void ProtectedStore::LoadKey() {
  const std::filesystem::path path = keyFile();
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return;
  bool madePrivate = false;
  std::string error;
  std::optional<std::string> read = ReadPrivateFile(path, &madePrivate, &error);
  if (madePrivate) Warn("ProtectedStore: key file was open to other users; set to owner only");
  if (!read) {
    Warn("ProtectedStore: key file ignored: " + error);
    return;
  }
  Wiped bytes{std::move(*read)};
  if (bytes.bytes.size() != key_.size()) return;  // damaged: treated as missing
  std::memcpy(key_.data(), bytes.bytes.data(), key_.size());
  haveKey_ = true;
}

void ProtectedStore::LoadStore() {
  const std::filesystem::path path = storeFile();
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return;
  if (!haveKey_) {
    Warn("ProtectedStore: key file missing or damaged, stored values cannot be read; starting empty");
    return;
  }
  try {
    std::string error;
    const std::optional<std::string> sealed = ReadPrivateFile(path, nullptr, &error);
    if (!sealed) throw std::runtime_error(path.filename().string() + " " + error);
    const std::size_t header = kMagic.size() + crypto_secretbox_NONCEBYTES;
    if (sealed->size() < header + crypto_secretbox_MACBYTES) throw std::runtime_error("file too short");
    if (std::string_view(*sealed).substr(0, kMagic.size()) != kMagic) throw std::runtime_error("unknown layout");
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed->data() + kMagic.size());
    const auto* box = reinterpret_cast<const unsigned char*>(sealed->data() + header);
    const std::size_t boxSize = sealed->size() - header;
    Wiped plain{std::string(boxSize - crypto_secretbox_MACBYTES, '\0')};
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.bytes.data()), box, boxSize, nonce,
                                   key_.data()) != 0)
      throw std::runtime_error("cannot be decrypted (damaged, or sealed with another key)");
    auto values = Deserialise(plain.bytes);
    if (!values) throw std::runtime_error("contents damaged");
    values_ = std::move(*values);
  } catch (const std::exception& e) {
    values_.clear();
    Warn(std::string("ProtectedStore: store file unreadable, starting empty: ") + e.what());
  }
}

bool ProtectedStore::Persist() {
  if (!ready_) {
    Warn("ProtectedStore: crypto library unavailable; value not stored");
    return false;
  }
  std::string error;
  if (!haveKey_) {
    std::array<unsigned char, 32> fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    const bool written = WriteFileAtomic(keyFile(), std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()),
                                         &error, /*ownerOnly=*/true);
    if (!written) {
      sodium_memzero(fresh.data(), fresh.size());
      Warn("ProtectedStore: could not write the key file: " + error);
      return false;
    }
    key_ = fresh;
    sodium_memzero(fresh.data(), fresh.size());
    haveKey_ = true;
  }
  Wiped plain{Serialise(values_)};
  std::string sealed(kMagic);
  sealed.resize(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.bytes.size());
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kMagic.size());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.bytes.data()),
                        plain.bytes.size(), nonce, key_.data());
  if (!WriteFileAtomic(storeFile(), sealed, &error, /*ownerOnly=*/true)) {
    Warn("ProtectedStore: could not save the store file: " + error);
    return false;
  }
  return true;
}

std::string ProtectedStore::Get(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

bool ProtectedStore::Has(const std::string& key) const { return values_.contains(key); }

bool ProtectedStore::Set(const std::string& key, const std::string& value) {
  const auto it = values_.find(key);
  std::optional<std::string> previous;
  if (it != values_.end()) previous = it->second;
  values_[key] = value;
  if (Persist()) return true;
  // Keep memory in step with the disk: a value that could not be stored is not there.
  if (previous)
    values_[key] = std::move(*previous);
  else
    values_.erase(key);
  return false;
}

bool ProtectedStore::Delete(const std::string& key) {
  const auto it = values_.find(key);
  if (it == values_.end()) return true;
  std::string previous = std::move(it->second);
  values_.erase(it);
  if (Persist()) return true;
  values_[key] = std::move(previous);
  return false;
}

}  // namespace engine
