#pragma once
// The media-room server: rooms of voice and headset video on a UDP port of their own, admitted only
// with a token this server minted for that very room. A token carries an allocation (id, secret for
// the admission proof) and the room's payload key; it may be used again until it expires, so a
// client that drops can rejoin. The server keeps the latest headset still each participant sent,
// for the office monitor page. Public calls are thread-safe.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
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
  std::vector<std::string> Members(const std::string& room) const { return rooms_.Members(room); }
  // The newest still of the room from a participant whose identity is `who` or starts with `who` + "-".
  std::optional<Still> LatestStill(const std::string& room, const std::string& who) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Allocation {
    std::string room, identity, secret;
    Clock::time_point expiresAt;
  };
  RoomServer::Admission Admit(const std::string& id, const std::uint8_t* challenge, const engine::udp::Bytes& proof);
  void Observe(const std::string& room, const std::string& label, engine::udp::PeerNumber sender,
               const std::uint8_t* data, std::size_t size);

  // An allocation's id, held in place: a mint and its removal touch no key text elsewhere.
  static constexpr std::size_t kIdLength = 24;
  using AllocationId = std::array<char, kIdLength>;
  static std::uint64_t HashOf(const AllocationId& id);
  struct IdHash {
    std::size_t operator()(const AllocationId& id) const { return static_cast<std::size_t>(HashOf(id)); }
  };

  // The live allocations, spread by id over shards of their own lock, so that joins at once
  // mint without queueing on one lock.
  struct Shard {
    std::mutex mutex;  // guards what follows
    using Allocations = std::unordered_map<AllocationId, Allocation, IdHash>;
    Allocations allocations;  // room made for the most there may be: it never rehashes
    // The allocations in the order they were minted: with one lifetime for all (as every caller
    // mints) that is the order they expire in, and those at the front go first. Only a mint
    // removes an allocation, and it removes its entry here with it.
    std::deque<Allocations::iterator> minted;
  };
  static constexpr std::size_t kShards = 16;
  // The hash's top bits pick the shard; the table takes the value modulo its bucket count.
  Shard& ShardOf(const AllocationId& id) { return shards_[HashOf(id) >> 60]; }
  static_assert(kShards == 16);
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

  RoomServer rooms_;  // last: its thread stops before the maps go
};

}  // namespace devserver
