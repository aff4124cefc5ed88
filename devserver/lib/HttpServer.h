#pragma once
// The HTTP server every route of the dev back end sits behind, with the limits that keep it up
// under abuse: a request must arrive whole within a deadline (so a client that drips a byte at a
// time holds a worker for seconds, not for ever), bodies, header counts and URLs are capped
// (413, 431, 414), enough workers serve clients that wait, and the listen queue holds hundreds
// of clients connecting at once.
#include <httplib.h>

#include "devserver/lib/HttpLimits.h"

namespace devserver {

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(HttpLimits limits);

  // After bind_to_port or bind_to_any_port: deepens the listen queue to the limits' backlog (the
  // library asks for five).
  void DeepenListenQueue();

 private:
  // One request per connection, read through a stream that keeps the request's deadline.
  bool process_and_close_socket(socket_t sock) override;

  const HttpLimits limits_;
};

}  // namespace devserver
