/*
 * Keeps a map of strings in memory and mirrors it to one file sealed with libsodium's secretbox,
 * under a key held in a second file. Construction reads the key first and the store second, since
 * the box opens only with that key. Each accepted change edits the map and then queues the whole
 * map again, so a write never depends on an earlier one. The outcome callback of a write either
 * moves the on-disk copy forward or puts the map back to it, which is why those two maps and the
 * write counter belong together.
 */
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

// The header sizes the key array with a plain 32, and secretbox takes the key as a bare pointer
// without a length, so a mismatch must stop the build.
static_assert(crypto_secretbox_KEYBYTES == 32);

// File layout: magic, nonce, sealed box of the serialised map.
constexpr std::string_view kMagic = "TPS1";

// Wipes a buffer that held plain values once it goes out of scope.
struct Wiped {
  std::string bytes;
  // The destructor body runs before the string frees its memory, so the bytes are overwritten
  // while still owned, on early returns and exceptions too.
  ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Four bytes, lowest first, whatever the machine's byte order: 300 (0x12C) becomes 2C 01 00 00.
// Deserialise reads them back in the same order.
void PutLength(std::string& out, std::size_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Each entry is length, key, length, value. With lengths in front no separator is needed, so keys
// and values may hold any bytes. The single entry "a" = "xy" takes 4 + 1 + 4 + 2 = 11 bytes, and
// an empty map gives an empty string.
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

// Consumes the view from the front until nothing is left. Text that ends inside a length, a key or
// a value gives nullopt rather than a partial map; empty input is a valid empty map.
std::optional<std::map<std::string, std::string>> Deserialise(std::string_view bytes) {
  std::map<std::string, std::string> values;
  auto take = [&](std::string& into) {
    if (bytes.size() < 4) return false;
    std::uint32_t length = 0;
    // The step through unsigned char matters where char is signed: a byte such as 0x80 would
    // otherwise widen with its upper bits set and spoil the length.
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

void WipeValues(std::map<std::string, std::string>& values) {
  for (auto& [key, value] : values) sodium_memzero(value.data(), value.size());
  values.clear();
}

}  // namespace

// writer_ is initialised from ownWriter_, so ownWriter_ must stay declared before it in the class.
ProtectedStore::ProtectedStore(std::filesystem::path folder, WarningSink warn, FileWriter* writer)
    : folder_(std::move(folder)),
      warn_(std::move(warn)),
      ownWriter_(writer ? nullptr : std::make_unique<FileWriter>()),
      writer_(writer ? writer : ownWriter_.get()) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    Warn("ProtectedStore: crypto library failed to start; nothing can be stored");
    return;
  }
  ready_ = true;
  LoadKey();
  LoadStore();
  // The values just loaded are what a failed first write falls back to.
  onDisk_ = values_;
}

ProtectedStore::~ProtectedStore() {
  // What is on its way is finished while this store can still hear how it went.
  writer_->Finish();
  sodium_memzero(key_.data(), key_.size());
  WipeValues(values_);
  WipeValues(onDisk_);
}

void ProtectedStore::Warn(const std::string& text) const {
  if (warn_) warn_(text);
}

void ProtectedStore::LoadKey() {
  const std::filesystem::path path = keyFile();
  std::error_code ec;
  // A missing key file is the normal first run and gives no warning. symlink_status does not
  // follow links, so a dangling link counts as present and goes on to the read.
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
  // Silent here because LoadStore warns if there is a store that needed the key. haveKey_ stays
  // false, so the next Persist makes a new one.
  if (bytes.bytes.size() != key_.size()) return;  // damaged: treated as missing
  std::memcpy(key_.data(), bytes.bytes.data(), key_.size());
  haveKey_ = true;
  keyOnDisk_ = true;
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
    // The smallest valid file is 4 + 24 + 16 = 44 bytes, the box of an empty map. This check also
    // keeps the size subtractions below from wrapping around.
    if (sealed->size() < header + crypto_secretbox_MACBYTES) throw std::runtime_error("file too short");
    if (std::string_view(*sealed).substr(0, kMagic.size()) != kMagic) throw std::runtime_error("unknown layout");
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed->data() + kMagic.size());
    const auto* box = reinterpret_cast<const unsigned char*>(sealed->data() + header);
    const std::size_t boxSize = sealed->size() - header;
    Wiped plain{std::string(boxSize - crypto_secretbox_MACBYTES, '\0')};
    // The call checks the authentication tag, so a changed byte or a different key fails here and
    // Deserialise sees only bytes that were sealed with this key.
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

// Seals the current map and queues it, returning the ticket without waiting. Callers change
// values_ first, as the snapshot is taken here.
std::shared_ptr<const WriteTicket> ProtectedStore::Persist() {
  std::vector<FileWrite> files;
  if (!haveKey_) {
    randombytes_buf(key_.data(), key_.size());
    haveKey_ = true;
  }
  // Until the key is known to be on disk it goes with every write, ahead of the store it opens:
  // the writer puts the store in place only after the key.
  const bool withKey = !keyOnDisk_;
  if (withKey) files.push_back({keyFile(), std::string(reinterpret_cast<const char*>(key_.data()), key_.size()), true});
  Wiped plain{Serialise(values_)};
  std::string sealed(kMagic);
  // Sized once so that the box can be written straight into place behind the nonce. The 11-byte
  // example above gives 4 + 24 + 16 + 11 = 55 bytes.
  sealed.resize(kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.bytes.size());
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kMagic.size());
  // Each write needs a fresh nonce: sealing two different maps with the same key and nonce would
  // give away how they differ.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.bytes.data()),
                        plain.bytes.size(), nonce, key_.data());
  files.push_back({storeFile(), std::move(sealed), true});

  const std::uint64_t write = ++writes_;
  // The values this write puts on disk, wiped when the outcome is known.
  auto written = std::shared_ptr<Values>(new Values(values_), [](Values* values) {
    WipeValues(*values);
    delete values;
  });
  lastWrite_ = writer_->Submit(std::move(files), [this, write, withKey, written](const WriteTicket& outcome) {
    if (outcome.ok()) {
      if (withKey) keyOnDisk_ = true;
      WipeValues(onDisk_);
      // Takes the snapshot, not values_, which may already hold changes made after this write was
      // queued.
      onDisk_ = *written;
      return;
    }
    if (withKey && outcome.failedFile() == keyFile())
      Warn("ProtectedStore: could not write the key file: " + outcome.error());
    else
      Warn("ProtectedStore: could not save the store file: " + outcome.error());
    // Keep memory in step with the disk: a value that could not be stored is not there. A later
    // write carries every change since, so its outcome decides instead.
    if (write == writes_) {
      WipeValues(values_);
      values_ = onDisk_;
    }
  });
  return lastWrite_;
}

bool ProtectedStore::Wait(const std::shared_ptr<const WriteTicket>& write) {
  writer_->Wait(*write);
  return write->ok();
}

std::string ProtectedStore::Get(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

bool ProtectedStore::Has(const std::string& key) const { return values_.contains(key); }

std::shared_ptr<const WriteTicket> ProtectedStore::BeginSet(const std::string& key, const std::string& value) {
  if (!ready_) {
    Warn("ProtectedStore: crypto library unavailable; value not stored");
    return FileWriter::Completed(false, "crypto library unavailable");
  }
  values_[key] = value;
  return Persist();
}

std::shared_ptr<const WriteTicket> ProtectedStore::BeginDelete(const std::string& key) {
  const auto it = values_.find(key);
  // Already gone, unless the newest write that says so has yet to reach the disk.
  if (it == values_.end()) return lastWrite_ && !lastWrite_->done() ? lastWrite_ : FileWriter::Completed(true);
  if (!ready_) return FileWriter::Completed(false, "crypto library unavailable");
  // Erasing only frees the memory, so the value is overwritten first.
  sodium_memzero(it->second.data(), it->second.size());
  values_.erase(it);
  return Persist();
}

bool ProtectedStore::Set(const std::string& key, const std::string& value) { return Wait(BeginSet(key, value)); }

bool ProtectedStore::Delete(const std::string& key) { return Wait(BeginDelete(key)); }

}  // namespace engine
