#pragma once
// The HTTP server every route of the dev back end sits behind, with the limits that keep it up
// under abuse: a request must arrive whole within a deadline (so a client that drips a byte at a
// time holds a worker for seconds, not for ever), bodies, header counts and URLs are capped
// (413, 431, 414), enough workers serve clients that wait, and the listen queue holds hundreds
// of clients connecting at once. A client may keep its connection for further requests.
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <set>

#include "devserver/lib/HttpLimits.h"

namespace devserver {

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(HttpLimits limits);

  // After bind_to_port or bind_to_any_port: deepens the listen queue to the limits' backlog (the
  // library asks for five).
  void DeepenListenQueue();

  // From now on one request per connection, and the connections that wait for a next request
  // are ended at once: a client would send a request whose connection is then dropped on purpose
  // again on a fresh one, and so never see the drop.
  void EndKeepAlive();

 private:
  // The requests of one connection, one after the other (up to the limits' count, each within
  // its own deadline, an idle wait between them cut short), read through a stream that keeps
  // each request's deadline.
  bool process_and_close_socket(socket_t sock) override;

  const HttpLimits limits_;
  std::atomic<bool> keepAlive_{true};
  std::mutex idleMutex_;
  std::set<socket_t> idle_;  // connections waiting for their next request
};

}  // namespace devserver
