#pragma once
// The client side of the network session service: the dev back end's session API over HTTP
// JSON (under "/mp/v1" on the services' address), signed in anonymously per installation and
// profile. Every call resumes on the player's frame loop; a failure the service names is a
// SessionServiceException of its kind, a transport failure a plain std::runtime_error.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Task.h"
#include "platform/netcode/UdpTransport.h"
#include "platform/services/SessionService.h"

namespace engine {
class Player;
}

namespace engine::services {

class RemoteSessions {
 public:
  struct Joined {
    SessionState state;
    net::RelayAllocation allocation;
  };

  RemoteSessions(Player& player, std::string baseUrl) : player_(&player), baseUrl_(std::move(baseUrl)) {}

  // Whether the services answer at `baseUrl` (GET "/mp/v1/info").
  static Task<bool> Probe(Player& player, std::string baseUrl, std::string* why);

  const std::string& baseUrl() const { return baseUrl_; }
  const std::string& playerId() const { return playerId_; }
  bool signedIn() const { return !token_.empty(); }

  Task<void> SignIn(std::string profile);
  Task<Joined> Create(std::string id, SessionOptions options);
  Task<Joined> JoinById(std::string id);
  Task<Joined> JoinByCode(std::string code);
  Task<std::vector<SessionInfo>> Query();
  Task<SessionState> Read(std::string id);
  Task<void> Leave(std::string id);
  Task<SessionState> Save(std::string id, std::optional<std::string> name, std::optional<bool> isPrivate,
                          std::map<std::string, std::string> properties);
  // An allocation for the voice channel named `channel` (a session the player is in).
  Task<net::RelayAllocation> JoinVoice(std::string channel, std::string displayName);

 private:
  Task<std::string> Call(std::string method, std::string path, std::string body);

  Player* player_;
  std::string baseUrl_;
  std::string playerId_;
  std::string token_;  // the service's access token; sent only in the Authorization header
};

}  // namespace engine::services
