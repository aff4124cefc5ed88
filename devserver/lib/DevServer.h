#pragma once
// A real HTTP server on 127.0.0.1 that answers the back end's API as the app uses it. A test and
// demo tool: tests start it in-process on a free port, the player embeds it as the default back end.
// Serves on its own threads; every public call is thread-safe. Each request has a connection of
// its own (no keep-alive), so faults act on exactly the requests they name.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devserver/lib/Options.h"

namespace devserver {

class MultiplayerService;
class MediaRoomServer;
class CastRoutes;

struct RecordedRequest {
  std::string method;
  std::string path;   // decoded, without the query
  std::string query;  // raw, without "?"
  std::vector<std::pair<std::string, std::string>> headers;  // as the client sent them
  std::string body;
};

class DevServer {
 public:
  // Replaces the next `times` replies (every one when -1) to requests whose method is `method`
  // (any when empty) and whose path starts with `pathPrefix`. The reply waits `delaySeconds`, then
  // is `status` with `body`, or the connection is closed without a reply. `hang` holds the request
  // until Stop, which closes it without a reply. Status 0 lets the normal reply follow the delay.
  // With `repeat` or `dripSeconds` the reply streams (see below).
  struct Fault {
    std::string method;
    std::string pathPrefix;
    int status = 500;
    std::string body;
    double delaySeconds = 0;
    bool hang = false;
    int times = -1;
    bool closeWithoutReply = false;
    std::vector<std::pair<std::string, std::string>> headers;  // added to the reply, e.g. a Location
    // A streamed reply: the body is sent `repeat` times (-1: until the client goes away or the
    // server stops), chunked, `dripSeconds` apart. A body of one byte with a drip is a slow drip.
    int repeat = 1;
    double dripSeconds = 0;
  };

  explicit DevServer(Options options = {});
  ~DevServer();  // stops
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds 127.0.0.1 only and returns once it is listening; throws std::runtime_error when it
  // cannot bind. Ignores SIGPIPE for the process, so a client that goes away mid-reply cannot end it.
  void Start();
  void Stop();  // releases hanging requests and ends open connections; Start may follow again
  int port() const;
  std::string hostUrl() const;  // "http://127.0.0.1:PORT"; the app adds "/xr"

  // The requests served, in order of arrival: the latest 10,000 (fewer when they hold more than
  // 32 MiB), each body cut to its first 64 KiB.
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

  // What the companion phone app does with a user code.
  bool Approve(const std::string& userCode);
  bool Expire(const std::string& userCode);

  // The event bodies an evidence attempt has recorded, in order of arrival.
  std::vector<std::string> AttemptJournal(const std::string& attemptId) const;
  // Makes the scenario media set now, in the background (see MediaRoutes.h), rather than on the
  // first request for it.
  void PrepareMedia();

  void AddFault(Fault fault);
  void ClearFaults();

  // The session service, relay and voice server (their UDP ports are open while the server runs).
  MultiplayerService& multiplayer();
  MediaRoomServer& mediaRooms();
  CastRoutes& casts();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace devserver
