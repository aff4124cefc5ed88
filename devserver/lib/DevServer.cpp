#include "devserver/lib/DevServer.h"

#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "devserver/lib/ApprovalPage.h"
#include "devserver/lib/AttemptRoutes.h"
#include "devserver/lib/AuthRoutes.h"
#include "devserver/lib/CastRoutes.h"
#include "devserver/lib/MediaRoomServer.h"
#include "devserver/lib/Connections.h"
#include "devserver/lib/HttpServer.h"
#include "devserver/lib/MediaRoutes.h"
#include "devserver/lib/MultiplayerService.h"
#include "devserver/lib/ReleaseRoutes.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/RequestJournal.h"
#include "devserver/lib/Router.h"
#include "devserver/lib/SessionRoutes.h"

namespace devserver {
namespace {

constexpr std::size_t kJournalRequests = 10'000;
constexpr std::size_t kJournalBytes = std::size_t{32} << 20;
constexpr std::size_t kRecordedBodyBytes = std::size_t{64} << 10;
constexpr std::size_t kSpareBytes = std::size_t{4} << 10;  // a worker keeps a buffer this large for its next request

// Headers the HTTP server adds to a request itself; the client never sent them.
bool AddedByServer(std::string_view name) {
  if (name.size() == 11) return name == "REMOTE_ADDR" || name == "REMOTE_PORT";
  return name.size() == 10 && (name == "LOCAL_ADDR" || name == "LOCAL_PORT");
}

// The journal keeps each request as one buffer (its fields one after the other, each after its
// length), so a request costs one copy and no allocation of its own once the ring has come round:
// a worker hands its buffer in and takes the one pushed out back for its next request.
void PutLength(std::string& out, std::size_t n) {
  const auto value = static_cast<std::uint32_t>(n);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void Put(std::string& out, std::string_view text) {
  PutLength(out, text.size());
  out.append(text);
}

void Encode(const httplib::Request& request, std::string& out) {
  out.clear();
  Put(out, request.method);
  Put(out, request.path);
  const auto mark = request.target.find('?');
  Put(out, mark == std::string::npos ? std::string_view() : std::string_view(request.target).substr(mark + 1));
  const std::size_t count = out.size();  // the number of headers goes here once they are in
  PutLength(out, 0);
  std::uint32_t headers = 0;
  for (const auto& [name, value] : request.headers) {
    if (AddedByServer(name)) continue;
    Put(out, name);
    Put(out, value);
    ++headers;
  }
  std::memcpy(out.data() + count, &headers, sizeof headers);
  // A long body is kept as its start: enough to see what came, never megabytes per request.
  Put(out, std::string_view(request.body).substr(0, kRecordedBodyBytes));
}

RecordedRequest Decode(const std::string& in) {
  std::size_t at = 0;
  auto length = [&] {
    std::uint32_t value = 0;
    std::memcpy(&value, in.data() + at, sizeof value);
    at += sizeof value;
    return static_cast<std::size_t>(value);
  };
  auto text = [&] {
    const std::size_t n = length();
    std::string out = in.substr(at, n);
    at += n;
    return out;
  };
  RecordedRequest record;
  record.method = text();
  record.path = text();
  record.query = text();
  const std::size_t headers = length();
  record.headers.reserve(headers);
  for (std::size_t i = 0; i < headers; ++i) {
    std::string name = text();
    record.headers.emplace_back(std::move(name), text());
  }
  record.body = text();
  return record;
}

std::string HostUrl(int port) { return "http://127.0.0.1:" + std::to_string(port); }

void IgnoreBrokenPipes() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

struct DevServer::State {
  explicit State(Options options)
      : options(options), auth(options), releases(options), sessions(options), multiplayer(std::move(options)) {
    auth.Register(router, [this] { return HostUrl(port); });
    multiplayer.Register(router);
    releases.Register(router, [this] { return HostUrl(port); });
    sessions.UseMediaRooms(&mediaRooms);
    sessions.Register(router, [this] { return HostUrl(port); });
    casts.Register(router, [this] { return HostUrl(port); });
    attempts.Register(router);
    media.Register(router);
    approvalPage.Register(router);
  }

  void Serve(const httplib::Request& request, httplib::Response& response);
  bool ApplyFault(const httplib::Request& request, httplib::Response& response);
  void StreamFault(const Fault& fault, httplib::Response& response);
  std::optional<Fault> TakeFault(const std::string& method, const std::string& path);

  const Options options;
  MediaRoomServer mediaRooms;
  AuthRoutes auth;
  ReleaseRoutes releases;
  SessionRoutes sessions;
  AttemptRoutes attempts{options, [this](const std::string& token) { return sessions.ClientIdOf(token); }};
  MediaRoutes media{options};
  CastRoutes casts{[this](const std::string& token) { return sessions.ClientIdOf(token); }, mediaRooms};
  ApprovalPage approvalPage;
  MultiplayerService multiplayer;
  Router router{[this](const std::string& token) { return sessions.ClientIdOf(token); }};
  std::unique_ptr<HttpServer> server;
  std::thread thread;
  int port = 0;

  // A journal, not a store: memory stays flat however long the server runs. What a kept request
  // holds of memory is its buffer as allocated, not only as filled.
  RequestJournal journal{kJournalRequests, kJournalBytes, sizeof(RecordedRequest)};

  mutable std::mutex mutex;  // guards what follows
  std::condition_variable released;
  bool stopping = false;
  std::vector<Fault> faults;
  std::atomic<std::size_t> faultCount{0};  // faults.size(), read without the lock
  bool faultsAdded = false;  // connections are no longer kept (see Start)
};

void DevServer::State::Serve(const httplib::Request& request, httplib::Response& response) {
  // Copied into this worker's buffer, which the journal takes; requests of every worker pass
  // through it at once.
  thread_local std::string t_record;
  Encode(request, t_record);
  journal.Add(t_record);
  // A large buffer taken back is let go rather than kept by an idle worker.
  if (t_record.capacity() > kSpareBytes) std::string().swap(t_record);
  if (options.journal) options.journal(request.method, request.path);
  if (ApplyFault(request, response)) return;
  if (!router.Dispatch(request, response)) ReplyJson(response, 404, {{"success", false}, {"error", "not found"}});
  sessions.Observe(request, response);
}

// True when the fault has answered (or refused to answer) the request.
bool DevServer::State::ApplyFault(const httplib::Request& request, httplib::Response& response) {
  std::optional<Fault> fault = TakeFault(request.method, request.path);
  if (!fault) return false;
  if (fault->hang || fault->delaySeconds > 0) {
    std::unique_lock lock(mutex);
    auto stopped = [this] { return stopping; };
    if (fault->hang) {
      released.wait(lock, stopped);
    } else {
      released.wait_for(lock, std::chrono::duration<double>(fault->delaySeconds), stopped);
    }
    if (stopping) fault->closeWithoutReply = true;
  }
  if (fault->closeWithoutReply) {
    ShutdownConnections(request.local_port, request.remote_port);
    return true;
  }
  if (fault->status == 0) return false;
  response.status = fault->status;
  if (fault->repeat != 1 || fault->dripSeconds > 0) {
    StreamFault(*fault, response);
    return true;
  }
  response.set_content(fault->body, "application/json");
  for (const auto& [name, value] : fault->headers) response.set_header(name, value);
  return true;
}

void DevServer::State::StreamFault(const Fault& fault, httplib::Response& response) {
  auto sent = std::make_shared<int>(0);
  response.set_chunked_content_provider(
      "application/json", [this, fault, sent](std::size_t, httplib::DataSink& sink) {
        if (fault.repeat >= 0 && *sent >= fault.repeat) {
          sink.done();
          return true;
        }
        if (*sent > 0 && fault.dripSeconds > 0) {
          std::unique_lock lock(mutex);
          if (released.wait_for(lock, std::chrono::duration<double>(fault.dripSeconds), [this] { return stopping; }))
            return false;
        } else {
          std::lock_guard lock(mutex);
          if (stopping) return false;
        }
        ++*sent;
        return sink.write(fault.body.data(), fault.body.size());
      });
}

std::optional<DevServer::Fault> DevServer::State::TakeFault(const std::string& method, const std::string& path) {
  if (faultCount == 0) return std::nullopt;
  std::lock_guard lock(mutex);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if ((!it->method.empty() && it->method != method) || path.rfind(it->pathPrefix, 0) != 0) continue;
    Fault fault = *it;
    if (it->times > 0 && --it->times == 0) {
      faults.erase(it);
      faultCount = faults.size();
    }
    return fault;
  }
  return std::nullopt;
}

DevServer::DevServer(Options options) : state_(std::make_unique<State>(std::move(options))) {}

DevServer::~DevServer() { Stop(); }

void DevServer::Start() {
  State& state = *state_;
  if (state.server) return;
  IgnoreBrokenPipes();

  auto server = std::make_unique<HttpServer>(state.options.http);
  server->set_tcp_nodelay(true);
  // The default also sets SO_REUSEPORT, which would let a second server share the port and take
  // half of its connections.
  server->set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Once faults are in play, one request per connection: a client retries a request on a fresh
  // connection when a reused one closes unanswered, which would turn a dropped-connection fault
  // into a normal reply.
  if (state.faultsAdded) server->EndKeepAlive();
  auto serve = [&state](const httplib::Request& request, httplib::Response& response) { state.Serve(request, response); };
  server->Get(".*", serve);
  server->Post(".*", serve);
  server->Put(".*", serve);
  server->Patch(".*", serve);
  server->Delete(".*", serve);
  server->Options(".*", serve);
  // Requests the HTTP server refuses itself (unknown method, malformed request) still answer JSON.
  server->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty() || response.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
    ReplyJson(response, response.status, {{"success", false}, {"error", "request refused"}});
    return httplib::Server::HandlerResponse::Handled;
  }));

  int port = state.options.port;
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    throw std::runtime_error("devserver: cannot listen on 127.0.0.1:" + std::to_string(state.options.port));
  }
  state.port = port;
  server->DeepenListenQueue();
  try {
    state.multiplayer.Start();
    state.mediaRooms.Start(static_cast<std::uint16_t>(state.options.mediaRoomPort));
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("devserver: multiplayer services: ") + error.what());
  }

  // Bound and listening already: connections queue until the thread takes them.
  state.thread = std::thread([raw = server.get()] { raw->listen_after_bind(); });
  // The server ignores a stop that comes before its loop is running, so wait for the loop.
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  state.server = std::move(server);
}

void DevServer::Stop() {
  State& state = *state_;
  if (!state.server) return;
  {
    std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  state.released.notify_all();
  state.server->stop();
  // Idle keep-alive connections would otherwise hold the server's threads for seconds.
  ShutdownConnections(state.port);
  state.thread.join();
  state.server.reset();
  state.multiplayer.Stop();
  state.mediaRooms.Stop();
  std::lock_guard lock(state.mutex);
  state.stopping = false;
}

int DevServer::port() const { return state_->port; }

void DevServer::PrepareMedia() { state_->media.PrepareInBackground(); }

std::string DevServer::hostUrl() const { return HostUrl(state_->port); }

std::vector<RecordedRequest> DevServer::Requests() const {
  std::vector<RecordedRequest> requests;
  for (const std::string& record : state_->journal.Records()) requests.push_back(Decode(record));
  return requests;
}

void DevServer::ClearRequests() { state_->journal.Clear(); }

std::vector<std::string> DevServer::AttemptJournal(const std::string& attemptId) const {
  return state_->attempts.Journal(attemptId);
}

bool DevServer::Approve(const std::string& userCode) { return state_->auth.Approve(userCode); }

bool DevServer::Expire(const std::string& userCode) { return state_->auth.Expire(userCode); }

void DevServer::AddFault(Fault fault) {
  if (fault.times == 0) return;
  std::lock_guard lock(state_->mutex);
  state_->faults.push_back(std::move(fault));
  state_->faultCount = state_->faults.size();
  state_->faultsAdded = true;
  if (state_->server) state_->server->EndKeepAlive();
}

MultiplayerService& DevServer::multiplayer() { return state_->multiplayer; }
MediaRoomServer& DevServer::mediaRooms() { return state_->mediaRooms; }
CastRoutes& DevServer::casts() { return state_->casts; }

void DevServer::ClearFaults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
  state_->faultCount = 0;
}

}  // namespace devserver
