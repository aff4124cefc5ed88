#pragma once
// The media-room server: rooms of voice and headset video on a UDP port of their own, admitted only
// with a token this server minted for that very room. A token carries an allocation (id, secret for
// the admission proof) and the room's payload key; it may be used again until it expires, so a
// client that drops can rejoin. The server keeps the latest headset still each participant sent,
// for the office monitor page. Public calls are thread-safe.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "devserver/lib/RoomServer.h"

namespace devserver {

class MediaRoomServer {
 public:
  struct Grant {
    std::string url;  // "udp://127.0.0.1:PORT"
    std::string token;
    std::string room;
    std::string identity;
  };
  struct Still {
    std::string jpeg;
    std::string identity;
    std::uint64_t count = 0;  // stills received from that participant so far
  };

  MediaRoomServer();
  ~MediaRoomServer();

  void Start(std::uint16_t port);
  void Stop();
  std::uint16_t port() const { return rooms_.port(); }

  Grant Mint(const std::string& room, const std::string& identity, int lifetimeSeconds = 3600);
  // The same grant for a route that writes it into its reply at once: the token replaces what
  // `token` held (its room is kept from call to call), and AppendUrl adds the address to `out`.
  void MintToken(const std::string& room, const std::string& identity, std::string& token, int lifetimeSeconds = 3600);
  void AppendUrl(std::string& out) const;
  std::vector<std::string> Members(const std::string& room) const { return rooms_.Members(room); }
  // The newest still of the room from a participant whose identity is `who` or starts with `who` + "-".
  std::optional<Still> LatestStill(const std::string& room, const std::string& who) const;

  // What the room server asks of a client's hello "ID@ROOM" and its proof of the allocation's
  // secret over the 32-byte challenge; runs on the room server's thread, or a test's.
  RoomServer::Admission Admit(const std::string& hello, const std::uint8_t* challenge, const engine::udp::Bytes& proof);

 private:
  using Clock = std::chrono::steady_clock;
  struct Allocation {
    std::string room, identity, secret;
    Clock::time_point expiresAt;
  };
  void Observe(const std::string& room, const std::string& label, engine::udp::PeerNumber sender,
               const std::uint8_t* data, std::size_t size);

  // An allocation's id, held in place: a mint and its removal touch no key text elsewhere.
  static constexpr std::size_t kIdLength = 24;
  using AllocationId = std::array<char, kIdLength>;
  static std::uint64_t HashOf(const AllocationId& id);

  // The live allocations, spread by id over shards of their own lock, so that joins at once
  // mint without queueing on one lock. Each shard keeps them in the order they were minted, in
  // a ring whose slots (and their texts' room) are used again: with one lifetime for all (as
  // every caller mints) that is the order they expire in, and those at the front go first. A
  // flat table finds a slot by id.
  struct alignas(64) Shard {  // a cache line of its own: workers on other shards never touch its lock
    static constexpr std::size_t kSlots = 1'563;     // the shard's share of the live grants' cap (100,000)
    static constexpr std::size_t kIndexSize = 4'096;  // a power of two, over twice kSlots
    struct Slot {
      AllocationId id{};
      Allocation allocation;
    };
    // A slot's place in the table: the slot + 1 (0 when the place is free) and the low bits of
    // its id's hash, which say where its search starts.
    struct Entry {
      std::uint32_t slot = 0;
      std::uint32_t hash = 0;
    };
    // The slot that holds `id`, or -1.
    long Find(const AllocationId& id, std::uint64_t hash) const;
    // Takes the oldest out of the ring.
    void DropOldest();
    // A new slot at the end of the ring (the ring has room), found under `hash` from now on.
    Slot& Append(const AllocationId& id, std::uint64_t hash);

    std::mutex mutex;  // guards what follows
    std::vector<Slot> ring;  // grows to kSlots, then comes round
    std::size_t first = 0, count = 0;
    std::vector<Entry> index;  // kIndexSize places, made with the first allocation
  };
  // More shards than workers that mint at once, so two joins rarely meet on one lock.
  static constexpr std::size_t kShards = 64;
  // The hash's top bits pick the shard; its low bits the place in the shard's table.
  Shard& ShardOf(std::uint64_t hash) { return shards_[hash >> 58]; }
  static_assert(kShards == 64);
  std::array<Shard, kShards> shards_;

  mutable std::shared_mutex keysMutex_;   // guards keys_
  struct RoomKey {
    std::string key, hex;  // the payload key, and as a grant's token carries it
  };
  std::map<std::string, RoomKey> keys_;  // by room

  mutable std::mutex mutex_;  // guards what follows
  std::map<std::string, std::map<std::string, Still>> stills_;  // room -> identity -> newest still
  std::map<std::string, std::uint64_t> order_;          // room + "\n" + identity -> arrival order of its newest still
  std::uint64_t arrivals_ = 0;

  const std::uint64_t instance_;  // tells this server's room keys from another's in a worker's memory
  RoomServer rooms_;  // last: its thread stops before the maps go
};

}  // namespace devserver
