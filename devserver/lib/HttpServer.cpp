#include "devserver/lib/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

#include "devserver/lib/Reply.h"

namespace devserver {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kBriefWait = std::chrono::milliseconds(2);

// A connection's socket with a deadline for everything it reads; reads are buffered, as the
// library reads the request line and headers a byte at a time.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, const HttpLimits& limits)
      : sock_(sock),
        step_(Seconds(limits.readSeconds)),
        whole_(Seconds(limits.requestSeconds)),
        deadline_(Clock::now() + whole_) {}

  // Between two requests of one connection: true when the next one begins within `idle`, and
  // then it has the whole request time of its own.
  bool NextRequest(Clock::duration idle) {
    if (filled_ == used_) {
      if (!Wait(POLLIN, Clock::now() + idle)) return false;
      polled_ = true;  // the first read need not ask again
    }
    deadline_ = Clock::now() + whole_;
    return true;
  }

  bool is_readable() const override {
    return filled_ > used_ || polled_ || Wait(POLLIN, std::min(deadline_, Clock::now() + step_));
  }
  bool is_writable() const override {
    // A reply's socket almost always has room: asked first without a wait, and without the clock.
    pollfd entry{sock_, POLLOUT, 0};
    if (::poll(&entry, 1, 0) > 0) return (entry.revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
    return Wait(POLLOUT, Clock::now() + step_);
  }

  // A reply begins: its head may wait for its body (see write).
  void BeginReply() { replyStart_ = true; }

  // Sends a reply head that still waits; false when the connection failed.
  bool Flush() {
    while (headSize_ > 0) {
      iovec part{head_, headSize_};
      const ssize_t sent = Transmit(&part, 1);
      if (sent <= 0) return false;
      Consume(static_cast<std::size_t>(sent));
    }
    return true;
  }

  ssize_t read(char* ptr, std::size_t size) override {
    // Whatever was written goes out before this end waits for the peer (a "100 Continue").
    if (headSize_ > 0 && !Flush()) return -1;
    // The library reads the request line and headers a byte at a time.
    if (size == 1 && used_ < filled_) {
      *ptr = buffer_[used_++];
      return 1;
    }
    if (used_ == filled_) {
      if (!is_readable()) return -1;
      polled_ = false;
      ssize_t got;
      do {
        got = ::recv(sock_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      used_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, filled_ - used_);
    std::memcpy(ptr, buffer_ + used_, n);
    used_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    // The library writes a reply's head and its body apart: the head waits here for the body, so
    // that both leave in one segment, and the client wakes and reads once. A head with no body
    // after it goes when the request ends (Flush), or before anything is read.
    if (replyStart_) {
      replyStart_ = false;
      if (size <= sizeof head_ && IsHead(ptr, size)) {
        std::memcpy(head_, ptr, size);
        headSize_ = size;
        return static_cast<ssize_t>(size);
      }
    }
    while (headSize_ > 0) {
      iovec parts[2] = {{head_, headSize_}, {const_cast<char*>(ptr), size}};
      const ssize_t sent = Transmit(parts, 2);
      if (sent < 0) return sent;
      const auto done = static_cast<std::size_t>(sent);
      if (done >= headSize_) {
        const std::size_t body = done - headSize_;
        headSize_ = 0;
        if (body > 0 || size == 0) return static_cast<ssize_t>(body);
        break;  // only the head went: the body goes on its own below
      }
      Consume(done);
    }
    iovec part{const_cast<char*>(ptr), size};
    return Transmit(&part, 1);
  }

  // A connection's two ends stay what they were for all its requests: looked up once each.
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Cached(remote_, ::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Cached(local_, ::getsockname, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  bool Wait(short events, Clock::time_point until) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{sock_, events, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready > 0) return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  // Sends what it can of `parts`. A reply's socket almost always has room: it is waited on
  // (each time within the read and write step) only when the kernel says it has none.
  ssize_t Transmit(iovec* parts, std::size_t count) const {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    for (;;) {
      const ssize_t sent = ::sendmsg(sock_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(POLLOUT, Clock::now() + step_)) return -1;
    }
  }

  // The status line and headers of a reply, as the library writes them in one piece.
  static bool IsHead(const char* ptr, std::size_t size) {
    const std::string_view text(ptr, size);
    return text.starts_with("HTTP/1.") && text.ends_with("\r\n\r\n");
  }

  void Consume(std::size_t sent) {
    std::memmove(head_, head_ + sent, headSize_ - sent);
    headSize_ -= sent;
  }

  struct End {
    bool known = false;
    std::string ip;
    int port = 0;
  };

  template <class Lookup>
  void Cached(End& end, Lookup lookup, std::string& ip, int& port) const {
    if (!end.known) end.known = Address(lookup, end.ip, end.port);
    if (!end.known) return;  // as the lookup leaves them when it fails
    ip = end.ip;
    port = end.port;
  }

  template <class Lookup>
  bool Address(Lookup lookup, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (lookup(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
      port = ntohs(v6.sin6_port);
    }
    ip = text;
    return true;
  }

  static Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  const socket_t sock_;
  const Clock::duration step_;
  const Clock::duration whole_;
  Clock::time_point deadline_;
  char buffer_[4096];
  std::size_t used_ = 0;
  std::size_t filled_ = 0;
  bool polled_ = false;  // the socket was found readable and not read since
  bool replyStart_ = true;  // nothing of the current reply was written yet
  char head_[1024];         // a reply's head that waits for its body
  std::size_t headSize_ = 0;
  mutable End remote_, local_;
};

// Removes `sock` from `list` if it is there; the order does not matter.
void Forget(std::vector<socket_t>& list, socket_t sock) {
  auto found = std::find(list.begin(), list.end(), sock);
  if (found == list.end()) return;
  *found = list.back();
  list.pop_back();
}

}  // namespace

HttpWorkers::HttpWorkers(std::size_t count, std::function<void()> onWait) : onWait_(std::move(onWait)) {
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

HttpWorkers::~HttpWorkers() { shutdown(); }

void HttpWorkers::enqueue(std::function<void()> job) {
  bool waits;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    waits = jobs_.size() > threads_.size() - busy_;
    waiting_.store(waits, std::memory_order_relaxed);
  }
  wake_.notify_one();
  if (waits && onWait_) onWait_();
}

void HttpWorkers::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void HttpWorkers::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every queued connection was served
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      waiting_.store(jobs_.size() > threads_.size() - busy_, std::memory_order_relaxed);
    }
    job();
    std::lock_guard lock(mutex_);
    --busy_;
    waiting_.store(jobs_.size() > threads_.size() - busy_, std::memory_order_relaxed);
  }
}

HttpServer::HttpServer(HttpLimits limits) : limits_(limits) {
  new_task_queue = [this] {
    auto* workers = new HttpWorkers(static_cast<std::size_t>(std::max(1, limits_.workers)), [this] { ShedIdle(); });
    workers_ = workers;
    return workers;
  };
  set_payload_max_length(limits_.maxBodyBytes);
  set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, limits_.keepAliveRequests)));
  set_keep_alive_timeout(static_cast<time_t>(std::max(1.0, std::ceil(limits_.keepAliveSeconds))));
  const auto step = std::chrono::duration<double>(limits_.readSeconds);
  set_read_timeout(step);
  set_write_timeout(step);
  // Before any route: what is too big is refused as it arrives, whatever a route would do.
  set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (request.target.size() > limits_.maxTargetBytes) {
      ReplyError(response, 414, "uri_too_long");
      return HandlerResponse::Handled;
    }
    std::size_t headerBytes = 0;
    for (const auto& [name, value] : request.headers) headerBytes += name.size() + value.size();
    // The library adds four of its own (the peer's and our address and port).
    if (request.headers.size() > limits_.maxHeaders + 4 || headerBytes > limits_.maxHeaderBytes) {
      ReplyError(response, 431, "headers_too_large");
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  });
}

void HttpServer::DeepenListenQueue() {
  const socket_t sock = svr_sock_;
  if (sock != INVALID_SOCKET) ::listen(sock, limits_.backlog);
}

void HttpServer::ShedIdle() {
  std::lock_guard lock(idleMutex_);
  if (idle_.empty()) return;
  // Its worker sees the end at once and takes the waiting connection.
  ::shutdown(idle_.front(), SHUT_RDWR);
  Forget(idle_, idle_.front());
}

void HttpServer::EndKeepAlive() {
  std::lock_guard lock(idleMutex_);
  keepAlive_ = false;
  for (socket_t sock : idle_) ::shutdown(sock, SHUT_RDWR);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  {
    // A client that keeps its connection saves a connect per request; each request still has
    // to arrive within its own deadline, and an idle connection is let go soon.
    DeadlineStream stream(sock, limits_);
    const auto idle = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits_.keepAliveSeconds));
    for (int count = 1; count <= std::max(1, limits_.keepAliveRequests); ++count) {
      if (count > 1) {
        if (!keepAlive_) break;
        // A client in the midst of its requests sends the next one within a moment: that wait
        // is not idle and takes no lock. Only a longer wait is announced, and can be cut short.
        HttpWorkers* workers = workers_;
        const bool soon = !(workers && workers->Waiting()) && stream.NextRequest(kBriefWait);
        if (!soon) {
          {
            // A connection that waits for a worker goes first; this one reconnects if it comes back.
            std::lock_guard lock(idleMutex_);
            if (!keepAlive_ || (workers && workers->Waiting())) break;
            idle_.push_back(sock);
          }
          const bool next = stream.NextRequest(idle);
          std::lock_guard lock(idleMutex_);
          Forget(idle_, sock);
          if (!next || !keepAlive_) break;
        }
      }
      bool closed = false;
      const bool last = count >= limits_.keepAliveRequests || !keepAlive_;
      stream.BeginReply();
      const bool ok = process_request(stream, last, closed, nullptr);
      const bool flushed = stream.Flush();
      served = served || ok;
      if (!ok || !flushed || closed || last) break;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace devserver
