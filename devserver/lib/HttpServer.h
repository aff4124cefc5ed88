#pragma once
// The HTTP server every route of the dev back end sits behind, with the limits that keep it up
// under abuse: a request must arrive whole within a deadline (so a client that drips a byte at a
// time holds a worker for seconds, not for ever), bodies, header counts and URLs are capped
// (413, 431, 414), enough workers serve clients that wait, and the listen queue holds hundreds
// of clients connecting at once. A client may keep its connection for further requests, and an idle
// kept connection is let go as soon as another client waits for a worker, so clients that keep
// theirs never hold every worker.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "devserver/lib/HttpLimits.h"

namespace devserver {

// The server's workers, one connection each; says when a connection waits for a worker, so that
// an idle kept connection can give its worker up.
class HttpWorkers final : public httplib::TaskQueue {
 public:
  // `onWait` is called (outside the pool's lock) each time a connection is queued and finds no
  // free worker.
  HttpWorkers(std::size_t count, std::function<void()> onWait);
  ~HttpWorkers() override;
  void enqueue(std::function<void()> job) override;
  void shutdown() override;
  // Whether a connection waits for a worker now.
  bool Waiting() const { return waiting_.load(std::memory_order_relaxed); }

 private:
  void Work();

  const std::function<void()> onWait_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::atomic<bool> waiting_{false};
  std::vector<std::thread> threads_;
};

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

  // A connection waits for a worker: one idle kept connection is ended to make room.
  void ShedIdle();

  const HttpLimits limits_;
  std::atomic<HttpWorkers*> workers_{nullptr};  // while listening
  std::atomic<bool> keepAlive_{true};
  std::mutex idleMutex_;
  std::vector<socket_t> idle_;  // connections waiting for their next request (a few hundred at most)
};

}  // namespace devserver
