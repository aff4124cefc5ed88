#pragma once
// The server's side of workplace sessions and the scenario catalogue: sessions by id and by
// 6-character code, the join payload, the relay code that the host registers, and the catalogue
// read from the JSON fixtures in devserver/fixtures.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/lib/Options.h"

namespace devserver {

class Router;
class MediaRoomServer;

class SessionRoutes {
 public:
  explicit SessionRoutes(Options options);

  void Register(Router& router, std::function<std::string()> hostUrl);
  // Sees every reply the server gives; an approved device-code poll is where a sync token is
  // handed out, so that is where this route group learns who a token belongs to.
  void Observe(const httplib::Request& request, const httplib::Response& response);
  // The client a sync token signs in; "" for a token nobody was given.
  std::string ClientIdOf(const std::string& token);
  // Where join payloads get their media-room tokens (set before serving).
  void UseMediaRooms(MediaRoomServer* rooms) { mediaRooms_ = rooms; }

 private:
  struct Identity {
    std::string clientId;
    std::string name;
  };
  // A join reply but for its media-room grant: the session, mode and netcode members as JSON
  // text, and the scene configuration's text.
  struct JoinParts {
    std::string head;
    const std::string* config = nullptr;
  };
  struct Session {
    std::string id, roomCode, scenarioId, mode, title, status = "open", hostClientId, unityTemplate;
    int maxSeats = 8;
    std::set<std::string> members;  // by sync token
    std::string ugsJoinCode, ugsSessionId, lobbyName;
    bool hostReady = false;
    // What every join reply of the session carries as it stands now; reset by each change.
    std::shared_ptr<const JoinParts> joinParts;
  };

  // The caller's identity (and its token, when asked), or a 401 reply and false.
  bool Authorize(const httplib::Request& request, httplib::Response& response, Identity& who,
                 std::string* tokenOut = nullptr);
  static std::string TokenOf(const httplib::Request& request);
  Session* FindLocked(const std::string& idOrCode);
  // The session a join of `token` to `code` may enter, or null with the refusal's status and error.
  Session* JoinableLocked(const std::string& code, const std::string& token, int& status, const char*& error);
  // `members` given apart, for a copy made without its member list.
  nlohmann::ordered_json SessionJson(const Session& s, std::size_t members) const;
  // The scene configuration of a scenario as join replies carry it (media links placed), worked
  // out once per scenario and address.
  const std::string& SceneConfigText(const std::string& scenarioId, const std::string& hostUrl);
  std::shared_ptr<const JoinParts> MakeJoinParts(const Session& s, const std::string& hostUrl);
  void Log(const std::string& line) const;

  void Create(const httplib::Request& request, httplib::Response& response);
  void Join(const httplib::Request& request, httplib::Response& response, const std::function<std::string()>& hostUrl);
  void Read(const httplib::Request& request, httplib::Response& response, const std::string& idOrCode);
  void RegisterNetcode(const httplib::Request& request, httplib::Response& response, const std::string& id);
  void End(const httplib::Request& request, httplib::Response& response, const std::string& id);

  const Options options_;
  MediaRoomServer* mediaRooms_ = nullptr;
  // Fixtures, read once.
  nlohmann::ordered_json sceneConfigs_;  // by scenario id; "" for a template-only session
  nlohmann::ordered_json scenarios_;     // {"items": [...]}
  nlohmann::ordered_json rooms_;         // {"items": [...]}
  nlohmann::ordered_json manifests_;     // by scenario id

  // The identity `token` signs in, or false. A worker keeps the last token it found and its
  // identity, which stay good until the table changes: a kept connection sends one client's
  // token on every request, so most lookups take no lock.
  bool IdentityOf(const std::string& token, Identity& who);

  // Every request of these routes reads a token; only an approved sign-in writes one.
  std::shared_mutex tokensMutex_;  // guards tokens_
  std::map<std::string, Identity> tokens_;
  std::atomic<std::uint64_t> tokenChanges_{0};  // changed under tokensMutex_ with every write
  const std::uint64_t instance_;  // tells this server's tokens from another's in a worker's memory

  // Guards what follows; a join of a member already seated reads under a shared hold.
  std::shared_mutex mutex_;
  std::map<std::string, Session> sessions_;  // by id
  std::map<std::string, std::string> codes_; // room code -> id of the newest session with it
  std::atomic<std::uint64_t> sessionChanges_{0};  // changed under mutex_ with every change to a session

  std::mutex configMutex_;  // guards what follows
  std::map<std::string, std::string> configTexts_;  // address + "\n" + fixture key -> JSON text
};

}  // namespace devserver
