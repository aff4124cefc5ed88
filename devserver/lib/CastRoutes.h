#pragma once
// Headset casts: a signed-in worker opens a cast, posts its viewing direction, asks for a media
// room of the cast's own when it holds none, flags its video and ends it. The office monitor page
// (/qep/tarvel/cast?cast=ID) polls the cast's latest pose and shows the newest headset still the
// media room received from the cast's worker. A cast id is long and random: the monitor address
// of one cast is the only way to watch it.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace devserver {

class Router;
class MediaRoomServer;

class CastRoutes {
 public:
  using TokenCheck = std::function<std::string(const std::string& token)>;
  CastRoutes(TokenCheck clientOf, MediaRoomServer& rooms) : clientOf_(std::move(clientOf)), rooms_(rooms) {}
  void Register(Router& router, std::function<std::string()> hostUrl);

  struct Cast {
    std::string id, clientId, workerId, label, scenarioId, status = "live";
    bool videoEnabled = false;
    nlohmann::json pose;  // the latest pose body, null before the first
    int poses = 0;
    std::string castRoom;  // the cast's own media room, once a publisher token was asked for
  };
  // For tests: a cast as the server holds it.
  bool Find(const std::string& id, Cast& out) const;

 private:
  bool Authorize(const httplib::Request& request, httplib::Response& response, std::string& clientId);
  // The caller's cast, or a reply (404 unknown, 403 another worker's) and null. Locked by the caller.
  Cast* OwnCastLocked(const std::string& id, const std::string& clientId, httplib::Response& response);
  nlohmann::json StateJson(const Cast& c) const;

  TokenCheck clientOf_;
  MediaRoomServer& rooms_;
  mutable std::mutex mutex_;
  std::map<std::string, Cast> casts_;
};

}  // namespace devserver
