#pragma once
// The multiplayer services of the dev back end: the session service (anonymous sign-in with
// profiles; create, join by id and by code, query, read, leave and properties, as HTTP JSON
// under "/mp/v1"), the relay that carries each session's network on a UDP port of its own, and
// the proximity voice server on another. A create or join answers with an allocation for the
// relay: an id, a secret and the session's payload key, good for one connection within a short
// time. A member's seat is freed when it leaves, when its relay link drops, or when its
// allocation runs out unused. Every call is thread-safe.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/lib/Options.h"
#include "devserver/lib/RoomServer.h"

namespace devserver {

class Router;

class MultiplayerService {
 public:
  explicit MultiplayerService(Options options);
  ~MultiplayerService();

  void Register(Router& router);
  void Start();  // the relay and voice ports, on 127.0.0.1
  void Stop();
  std::uint16_t relayPort() const { return relay_.port(); }
  std::uint16_t voicePort() const { return voice_.port(); }

  // For tests and logs.
  std::vector<std::string> Members(const std::string& sessionId) const;  // player ids, in join order
  std::vector<std::string> RelayClients(const std::string& sessionId) const { return relay_.Members(sessionId); }
  std::vector<std::string> VoiceClients(const std::string& channel) const { return voice_.Members(channel); }
  std::uint64_t relayed() const { return relay_.forwarded(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Player {
    std::string id, profile;
  };
  struct Member {
    std::string playerId;
    std::string allocationId;  // the newest one handed to this member
    bool linked = false;       // its relay link is up
  };
  struct Session {
    std::string id, name, code, hostId;
    int maxPlayers = 20;
    bool isPrivate = false;
    std::map<std::string, std::string> properties;
    std::vector<Member> members;  // in the order they came
    std::string key;              // payload key of the relayed network
    std::string voiceKey;         // payload key of the voice channel named after the session
    std::uint64_t order = 0;
  };
  struct Allocation {
    std::string sessionId, playerId, secret;
    Clock::time_point expiresAt;
    bool used = false;
    bool voice = false;
    bool released = false;  // ran out unused; kept a while so a late client hears why
  };
  struct Failure {
    int status;
    const char* kind;
    std::string message;
  };

  // HTTP handlers.
  void SignIn(const httplib::Request& request, httplib::Response& response);
  void Create(const httplib::Request& request, httplib::Response& response);
  void JoinById(const httplib::Request& request, httplib::Response& response, const std::string& id);
  void JoinByCode(const httplib::Request& request, httplib::Response& response);
  void Query(const httplib::Request& request, httplib::Response& response);
  void Read(const httplib::Request& request, httplib::Response& response, const std::string& id);
  void Leave(const httplib::Request& request, httplib::Response& response, const std::string& id);
  void SaveProperties(const httplib::Request& request, httplib::Response& response, const std::string& id);
  void JoinVoice(const httplib::Request& request, httplib::Response& response);

  bool Authorize(const httplib::Request& request, httplib::Response& response, Player& who);
  static void Fail(httplib::Response& response, const Failure& failure);
  nlohmann::ordered_json SessionJsonLocked(const Session& s) const;
  nlohmann::ordered_json AllocateLocked(Session& s, const std::string& playerId, bool voice);
  // Adds (or re-admits) a member and answers with the session and a fresh allocation.
  void JoinLocked(Session& s, const Player& who, httplib::Response& response);
  Session* FindLocked(const std::string& id);
  void RemoveMemberLocked(Session& s, const std::string& playerId, const std::string& why, bool fromRelay);
  std::string NewCodeLocked() const;
  void SweepLocked();

  // Relay and voice server callbacks (their threads).
  RoomServer::Admission AdmitRelay(const std::string& allocationId, const std::uint8_t* challenge,
                                   const engine::udp::Bytes& proof);
  RoomServer::Admission AdmitVoice(const std::string& allocationId, const std::uint8_t* challenge,
                                   const engine::udp::Bytes& proof);
  RoomServer::Admission Admit(const std::string& allocationId, const std::uint8_t* challenge,
                              const engine::udp::Bytes& proof, bool voice);
  void RelayLeft(const std::string& room, const std::string& label, const std::string& reason);
  void Log(const std::string& line) const;

  const Options options_;
  RoomServer relay_;
  RoomServer voice_;

  mutable std::mutex mutex_;  // guards what follows
  std::map<std::string, Player> players_;        // by access token
  std::map<std::string, Session> sessions_;      // by id
  std::map<std::string, Allocation> allocations_;
  std::uint64_t order_ = 0;
};

}  // namespace devserver
