#include "devserver/lib/MediaRoomServer.h"

#include "devserver/lib/Random.h"
#include "platform/udp/Seal.h"

#include <atomic>
#include <charconv>
#include <cstring>

namespace devserver {

namespace udp = engine::udp;

namespace {
constexpr std::size_t kMaxStill = std::size_t{2} << 20;
constexpr std::uint8_t kVideoStill = 2;  // the clients' payload kind of a headset still
constexpr std::size_t kMaxRooms = 256;

// As the token carries bytes (lower-case hex), added to `out` in place.
void AppendHex(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const unsigned char c : bytes) {
    const char pair[2] = {kDigits[c >> 4], kDigits[c & 15]};
    out.append(pair, 2);
  }
}
}  // namespace

namespace {
std::uint64_t NextInstance() {
  static std::atomic<std::uint64_t> made{0};
  return ++made;
}
}  // namespace

MediaRoomServer::MediaRoomServer()
    : instance_(NextInstance()),
      rooms_("media room",
             RoomServer::Callbacks{
                 [this](const std::string& id, const std::uint8_t* challenge, const udp::Bytes& proof) {
                   return Admit(id, challenge, proof);
                 },
                 nullptr, nullptr,
                 [this](const std::string& room, const std::string& label, udp::PeerNumber sender, const std::uint8_t* data,
                        std::size_t size) { Observe(room, label, sender, data, size); }}) {
}

MediaRoomServer::~MediaRoomServer() { Stop(); }

void MediaRoomServer::Start(std::uint16_t port) { rooms_.Start("127.0.0.1", port); }
void MediaRoomServer::Stop() { rooms_.Stop(); }

std::uint64_t MediaRoomServer::HashOf(const AllocationId& id) {
  // Ids are random text: three words of it, mixed, spread well enough.
  std::uint64_t words[3];
  static_assert(sizeof words == kIdLength);
  std::memcpy(words, id.data(), sizeof words);
  std::uint64_t h = words[0] * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ words[1]) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 31) ^ words[2]) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

long MediaRoomServer::Shard::Find(const AllocationId& id, std::uint64_t hash) const {
  if (index.empty()) return -1;
  constexpr std::size_t mask = kIndexSize - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t at = low & mask;; at = (at + 1) & mask) {
    const Entry& entry = index[at];
    if (entry.slot == 0) return -1;
    if (entry.hash == low && ring[entry.slot - 1].id == id) return static_cast<long>(entry.slot - 1);
  }
}

void MediaRoomServer::Shard::DropOldest() {
  constexpr std::size_t mask = kIndexSize - 1;
  const Slot& oldest = ring[first];
  const auto low = static_cast<std::uint32_t>(HashOf(oldest.id));
  std::size_t at = low & mask;
  while (index[at].slot != first + 1) at = (at + 1) & mask;
  // Linear probing without markers: each entry after the freed place that may move back into
  // it (its search starts at or before the place) does, until a free place ends the run.
  index[at] = {};
  for (std::size_t next = (at + 1) & mask; index[next].slot != 0; next = (next + 1) & mask) {
    const std::size_t home = index[next].hash & mask;
    if (((at - home) & mask) < ((next - home) & mask)) {
      index[at] = index[next];
      index[next] = {};
      at = next;
    }
  }
  first = (first + 1) % kSlots;
  --count;
}

MediaRoomServer::Shard::Slot& MediaRoomServer::Shard::Append(const AllocationId& id, std::uint64_t hash) {
  if (index.empty()) index.resize(kIndexSize);
  const std::size_t at = (first + count) % kSlots;
  if (at == ring.size()) ring.emplace_back();
  Slot& slot = ring[at];
  slot.id = id;
  constexpr std::size_t mask = kIndexSize - 1;
  const auto low = static_cast<std::uint32_t>(hash);
  std::size_t place = low & mask;
  while (index[place].slot != 0) place = (place + 1) & mask;
  index[place] = {static_cast<std::uint32_t>(at + 1), low};
  ++count;
  return slot;
}

void MediaRoomServer::AppendUrl(std::string& out) const {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, port()).ptr;
  out += "udp://127.0.0.1:";
  out.append(digits, static_cast<std::size_t>(end - digits));
}

MediaRoomServer::Grant MediaRoomServer::Mint(const std::string& room, const std::string& identity, int lifetimeSeconds) {
  Grant g;
  AppendUrl(g.url);
  MintToken(room, identity, g.token, lifetimeSeconds);
  g.room = room;
  g.identity = identity;
  return g;
}

void MediaRoomServer::MintToken(const std::string& room, const std::string& identity, std::string& token,
                                int lifetimeSeconds) {
  AllocationId id;
  RandomText(id.data(), kIdLength, kAlphanumeric);
  const std::uint64_t hash = HashOf(id);
  const Clock::time_point now = Clock::now();
  const Clock::time_point expiresAt = now + std::chrono::seconds(lifetimeSeconds);
  // The secret comes from the thread's buffer of the kernel's generator: no system call per join.
  char secret[udp::kKeySize];
  RandomBytes(secret, sizeof secret);
  token.clear();
  token.reserve(4 + kIdLength + 1 + 2 * sizeof secret + 1 + 2 * udp::kKeySize);
  token += "mr1.";
  token.append(id.data(), kIdLength);
  token += '.';
  AppendHex(token, std::string_view(secret, sizeof secret));
  token += '.';
  // A room's key never changes once made: a worker keeps the last one it used.
  struct SeenKey {
    std::uint64_t instance = 0;
    std::string room, hex;
  };
  thread_local SeenKey t_key;
  bool keyed = false;  // the room has its payload key already (all but its first grant)
  if (t_key.instance == instance_ && t_key.room == room) {
    token += t_key.hex;
    keyed = true;
  }
  if (!keyed) {
    std::shared_lock read(keysMutex_);
    auto key = keys_.find(room);
    if (key != keys_.end()) token += key->second.hex, keyed = true;
  }
  if (!keyed) {
    std::unique_lock write(keysMutex_);
    auto key = keys_.find(room);
    if (key == keys_.end()) {
      std::string made = udp::RandomKey();
      std::string hex = udp::ToHex(made);
      key = keys_.emplace(room, RoomKey{std::move(made), std::move(hex)}).first;
    }
    token += key->second.hex;
  }
  if (t_key.instance != instance_ || t_key.room != room) {
    t_key.instance = instance_;
    t_key.room = room;
    t_key.hex.assign(token, token.size() - 2 * udp::kKeySize, 2 * udp::kKeySize);
  }
  Shard& shard = ShardOf(hash);
  std::lock_guard lock(shard.mutex);
  // Expired allocations go when new ones are made, oldest first, so a mint costs the few that
  // expired rather than a walk over every live one; past the cap the oldest go too. (One minted
  // with a shorter lifetime than those before it is refused at its expiry all the same, and
  // goes with them.)
  while (shard.count > 0) {
    if (shard.ring[shard.first].allocation.expiresAt > now && shard.count < Shard::kSlots) break;
    shard.DropOldest();
  }
  // An id drawn twice (never, in practice) takes the newer allocation in its old place.
  const long found = shard.Find(id, hash);
  Allocation& a = found >= 0 ? shard.ring[static_cast<std::size_t>(found)].allocation : shard.Append(id, hash).allocation;
  a.room = room;
  a.identity = identity;
  a.secret.assign(secret, sizeof secret);
  a.expiresAt = expiresAt;
}

RoomServer::Admission MediaRoomServer::Admit(const std::string& hello, const std::uint8_t* challenge,
                                             const udp::Bytes& proof) {
  RoomServer::Admission out;
  // The client names the allocation and the room it asks for: "ID@ROOM".
  auto at = hello.find('@');
  std::string id = hello.substr(0, at);
  std::string room = at == std::string::npos ? std::string() : hello.substr(at + 1);
  if (id.size() != kIdLength) {
    out.refusal = "token unknown";
    return out;
  }
  AllocationId key;
  std::memcpy(key.data(), id.data(), kIdLength);
  const std::uint64_t hash = HashOf(key);
  Shard& shard = ShardOf(hash);
  std::lock_guard lock(shard.mutex);
  const long found = shard.Find(key, hash);
  if (found < 0) {
    out.refusal = "token unknown";
    return out;
  }
  const Allocation& a = shard.ring[static_cast<std::size_t>(found)].allocation;
  if (proof.size() != udp::kTagSize || !udp::VerifyTag(a.secret, challenge, 32, proof.data())) {
    out.refusal = "token proof is wrong";
    return out;
  }
  if (a.room != room) {
    out.refusal = "token was not issued for this room";
    return out;
  }
  if (a.expiresAt <= Clock::now()) {
    out.refusal = "token expired";
    return out;
  }
  out.ok = true;
  out.room = a.room;
  out.label = a.identity;
  out.secret = a.secret;
  return out;
}

void MediaRoomServer::Observe(const std::string& room, const std::string& label, udp::PeerNumber sender,
                              const std::uint8_t* data, std::size_t size) {
  std::string key;
  {
    std::shared_lock lock(keysMutex_);
    auto k = keys_.find(room);
    if (k == keys_.end()) return;
    key = k->second.key;
  }
  // Only stills are opened; voice passes through untouched.
  udp::Bytes plain;
  if (size > kMaxStill + 64 || !udp::OpenInto(plain, key, sender, data, size)) return;
  if (plain.size() < 2 || plain[0] != kVideoStill) return;
  std::size_t nameLength = plain[1];
  std::size_t at = 2 + nameLength + 4;  // kind, name, sequence
  if (plain.size() <= at) return;
  std::lock_guard lock(mutex_);
  if (!stills_.count(room) && stills_.size() >= kMaxRooms) return;
  Still& s = stills_[room][label];
  s.jpeg.assign(reinterpret_cast<const char*>(plain.data() + at), plain.size() - at);
  s.identity = label;
  ++s.count;
  order_[room + "\n" + label] = ++arrivals_;
}

std::optional<MediaRoomServer::Still> MediaRoomServer::LatestStill(const std::string& room, const std::string& who) const {
  std::lock_guard lock(mutex_);
  auto r = stills_.find(room);
  if (r == stills_.end()) return std::nullopt;
  const Still* best = nullptr;
  std::uint64_t bestOrder = 0;
  for (const auto& [identity, still] : r->second) {
    if (!who.empty() && identity != who && identity.rfind(who + "-", 0) != 0) continue;
    std::uint64_t order = order_.at(room + "\n" + identity);
    if (!best || order > bestOrder) best = &still, bestOrder = order;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace devserver
