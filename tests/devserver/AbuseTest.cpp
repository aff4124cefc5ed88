// The dev back end under abuse: forged and borrowed tokens, oversized requests, slow clients and
// a crowd connecting at once. Each case ends in the refusal it names, and the server keeps serving.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/lib/DevServer.h"

namespace devserver {
namespace {

using namespace std::chrono_literals;

constexpr const char* kStart = "/xr/api/v1/xr/auth/device";

// A raw connection to the server, for clients that do what no HTTP library would.
struct RawClient {
  int fd = -1;
  explicit RawClient(int port, bool blocking = true) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!blocking) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~RawClient() {
    if (fd >= 0) ::close(fd);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool Send(const std::string& bytes) const { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // Whether the server has ended the connection (it answered and closed, or closed at once).
  bool ClosedByServer() const {
    char buffer[4096];
    for (;;) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 0) <= 0) return false;
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
    }
  }
};

struct Abuse : ::testing::Test {
  std::unique_ptr<DevServer> server;
  std::unique_ptr<httplib::Client> client;
  std::string token, worker;

  void Start(Options options = {}) {
    options.autoApprove = 1;
    options.learnerPerCode = true;
    server = std::make_unique<DevServer>(std::move(options));
    server->Start();
    client = std::make_unique<httplib::Client>(server->hostUrl());
    client->set_read_timeout(5);
  }
  // Signs a learner in; returns its token and remembers it as `token`/`worker` the first time.
  std::pair<std::string, std::string> SignIn() {
    auto started = client->Post(kStart, "{}", "application/json");
    std::string code = nlohmann::json::parse(started->body)["device_code"];
    auto approved = nlohmann::json::parse(client->Get((std::string(kStart) + "/" + code).c_str())->body);
    std::pair<std::string, std::string> who{approved["sync_token"], approved["client_id"]};
    if (token.empty()) std::tie(token, worker) = who;
    return who;
  }
  static int Status(const httplib::Result& result) { return result ? result->status : 0; }
  bool StillServes() { return Status(client->Post(kStart, "{}", "application/json")) == 200; }
};

TEST_F(Abuse, TokensAreCheckedOnMediaAndAttempts) {
  Start({.extraMedia = {{"clip.bin", "bytes"}}});
  SignIn();
  struct Case {
    const char* name;
    httplib::Headers headers;
    std::string query;
    int status;
  } cases[] = {
      {"no token", {}, "", 401},
      {"forged header", {{"X-Tarvel-Token", "x"}}, "", 401},
      {"forged query", {}, "?sync_token=x", 401},
      {"issued header", {{"X-Tarvel-Token", token}}, "", 200},
      {"issued query", {}, "?sync_token=" + token, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Status(client->Get(("/media/clip.bin" + c.query).c_str(), c.headers)), c.status);
  }

  // An attempt takes events only from its own worker's token; its id tells nothing of others.
  auto open = [&](const std::string& as, const std::string& id) {
    return client->Post("/xr/api/attempts", {{"X-Tarvel-Token", as}},
                        nlohmann::json{{"scenario_id", "s1"}, {"worker_id", id}}.dump(), "application/json");
  };
  auto mine = open(token, worker);
  ASSERT_EQ(Status(mine), 201);
  const std::string id = nlohmann::json::parse(mine->body)["attempt_id"];
  auto [otherToken, otherWorker] = SignIn();
  ASSERT_NE(otherWorker, worker) << "the server's learners differ";
  const std::string other = nlohmann::json::parse(open(otherToken, otherWorker)->body)["attempt_id"];
  for (const std::string& attempt : {id, other}) {
    const bool random = attempt.size() == 24 && attempt.rfind("att-", 0) == 0 &&
                        std::all_of(attempt.begin() + 4, attempt.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
    EXPECT_TRUE(random) << attempt;
  }
  const std::string tick = R"({"type":"shift_tick","payload":{"seconds":30}})";
  EXPECT_EQ(Status(client->Post(("/xr/api/attempts/" + id + "/events").c_str(), {{"X-Tarvel-Token", otherToken}}, tick,
                                "application/json")),
            403);
  EXPECT_EQ(Status(client->Post(("/xr/api/attempts/" + id + "/events").c_str(), {{"X-Tarvel-Token", "x"}}, tick,
                                "application/json")),
            401);
  EXPECT_EQ(Status(client->Post(("/xr/api/attempts/" + id + "/events").c_str(), {{"X-Tarvel-Token", token}}, tick,
                                "application/json")),
            200);
  EXPECT_EQ(server->AttemptJournal(id), std::vector<std::string>{tick});
}

TEST_F(Abuse, OversizedRequestsAreRefusedAndTheServerGoesOn) {
  Start();
  SignIn();
  const httplib::Headers signedIn = {{"X-Tarvel-Token", token}};
  httplib::Headers many;
  for (int i = 0; i < 100; ++i) many.emplace("X-Filler-" + std::to_string(i), "v");
  httplib::Headers wide;  // each header within the library's line limit, together past ours
  for (int i = 0; i < 3; ++i) wide.emplace("X-Wide-" + std::to_string(i), std::string(6000, 'w'));
  EXPECT_EQ(Status(client->Post(kStart, std::string(2 << 20, ' '), "application/json")), 413);
  EXPECT_EQ(Status(client->Get("/xr/api/rooms", many)), 431);
  EXPECT_EQ(Status(client->Get("/xr/api/rooms", wide)), 431);
  EXPECT_EQ(Status(client->Get(("/media/" + std::string(3000, 'a')).c_str(), signedIn)), 414);
  // Long paths that route through the groups are matched in one pass (a pattern search over them
  // used to overflow the stack).
  for (std::size_t length : {2000u, 8100u, 60000u}) {
    SCOPED_TRACE(length);
    const int status = Status(client->Post(("/xr/api/attempts/" + std::string(length, 'a') + "/events").c_str(),
                                           signedIn, "{}", "application/json"));
    EXPECT_EQ(status, length < 2048 - 30 ? 404 : 414);
  }
  const std::string event = nlohmann::json{{"type", "session_joined"}, {"payload", {{"pad", std::string(20000, 'p')}}}}.dump();
  auto opened = client->Post("/xr/api/attempts", signedIn, nlohmann::json{{"scenario_id", "s1"}, {"worker_id", worker}}.dump(),
                             "application/json");
  const std::string id = nlohmann::json::parse(opened->body)["attempt_id"];
  EXPECT_EQ(Status(client->Post(("/xr/api/attempts/" + id + "/events").c_str(), signedIn, event, "application/json")), 413);
  EXPECT_TRUE(StillServes());
}

TEST_F(Abuse, TheRequestJournalKeepsOnlyTheLatest) {
  Start();
  const std::string body(60000, 'b');
  for (int i = 0; i < 700; ++i) client->Post("/nowhere", body, "text/plain");
  const std::vector<RecordedRequest> requests = server->Requests();
  std::size_t bytes = 0;
  for (const RecordedRequest& r : requests) bytes += r.body.size();
  EXPECT_LT(requests.size(), 700u) << "bounded by its bytes";
  EXPECT_LE(bytes, std::size_t{32} << 20);
  EXPECT_EQ(requests.back().body, body) << "the latest are kept";
}

// Workers write the journal at once and it comes round past its last slot: it keeps exactly the
// latest requests whole, each client's in the order it sent them and ending with its last.
TEST_F(Abuse, TheJournalKeepsTheLatestInOrderUnderConcurrentWriters) {
  Start();
  constexpr int kClients = 8, kEach = 1300;  // more than the journal keeps
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([this, c] {
      httplib::Client mine(server->hostUrl());
      for (int i = 0; i < kEach; ++i) {
        const std::string tag = std::to_string(c) + ":" + std::to_string(i);
        mine.Post(("/nowhere/" + tag).c_str(), {{"X-Tag", tag}}, "body " + tag, "text/plain");
      }
    });
  for (auto& t : clients) t.join();
  const std::vector<RecordedRequest> requests = server->Requests();
  ASSERT_EQ(requests.size(), 10'000u);
  std::vector<int> next(kClients, -1);
  for (const RecordedRequest& r : requests) {
    const std::string tag = r.path.substr(std::string("/nowhere/").size());
    const int c = std::stoi(tag), i = std::stoi(tag.substr(tag.find(':') + 1));
    ASSERT_EQ(r.body, "body " + tag);
    ASSERT_EQ(r.method, "POST");
    ASSERT_NE(std::find(r.headers.begin(), r.headers.end(), std::pair<std::string, std::string>("X-Tag", tag)), r.headers.end());
    ASSERT_TRUE(next[c] < 0 || i == next[c]) << "client " << c << " skipped or reordered at " << i;
    next[c] = i + 1;
  }
  for (int c = 0; c < kClients; ++c) EXPECT_EQ(next[c], kEach) << "the latest of client " << c << " are kept";
}

TEST_F(Abuse, WorkedSecondsCannotOverflow) {
  Start();
  SignIn();
  const httplib::Headers signedIn = {{"X-Tarvel-Token", token}};
  auto opened = client->Post("/xr/api/attempts", signedIn, nlohmann::json{{"scenario_id", "s1"}, {"worker_id", worker}}.dump(),
                             "application/json");
  const std::string path = "/xr/api/attempts/" + nlohmann::json::parse(opened->body)["attempt_id"].get<std::string>() + "/events";
  for (const char* seconds : {"9223372036854775807", "2147483647", "18446744073709551615", "1e300"}) {
    SCOPED_TRACE(seconds);
    auto reply = client->Post(path.c_str(), signedIn, std::string(R"({"type":"shift_tick","payload":{"seconds":)") + seconds + "}}",
                              "application/json");
    ASSERT_TRUE(reply);
    if (reply->status == 200) {
      EXPECT_EQ(nlohmann::json::parse(reply->body)["worked_seconds"], 10800);
    } else {
      EXPECT_EQ(reply->status, 400);
    }
  }
}

// Clients that send a byte at a time hold a worker only until the request's deadline; the others
// are served meanwhile.
TEST_F(Abuse, SlowClientsCannotStarveTheServer) {
  Options options;
  options.http.requestSeconds = 1;
  options.http.readSeconds = 0.5;
  Start(options);
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 160; ++i) slow.push_back(std::make_unique<RawClient>(server->port()));
  const std::string request = "GET /xr/api/rooms HTTP/1.1\r\nHost: x\r\n\r\n";
  auto served = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    httplib::Client other(server->hostUrl());
    other.set_read_timeout(3);
    auto reply = other.Post(kStart, "{}", "application/json");
    return reply ? reply->status : 0;
  });
  const auto began = std::chrono::steady_clock::now();
  std::size_t at = 0;
  // More slow clients than workers: those that wait for a worker have their own deadline once
  // taken, so all are cut off within two deadlines.
  while (std::chrono::steady_clock::now() - began < 2500ms) {
    for (auto& c : slow) c->Send(request.substr(at % request.size(), 1));
    ++at;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(served.get(), 200) << "a normal client is served while the slow ones drip";
  std::size_t closed = 0;
  for (auto& c : slow) closed += c->ClosedByServer();
  EXPECT_EQ(closed, slow.size()) << "each slow client is cut off at its deadline";
  EXPECT_TRUE(StillServes());
}

// A client keeps its connection by default; an idle kept connection gives its worker up as soon
// as another client waits for one, so clients that keep theirs cannot hold every worker.
TEST_F(Abuse, KeptConnectionsGiveTheirWorkersToClientsThatWait) {
  Options options;
  options.http.workers = 4;
  options.http.keepAliveSeconds = 30;  // longer than any client here waits
  Start(options);
  {
    RawClient kept(server->port());
    const std::string request = "POST /xr/api/v1/xr/auth/device HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
    ASSERT_TRUE(kept.Send(request + request));
    auto answered = [](const std::string& text) {
      std::size_t n = 0;
      for (std::size_t at = 0; (at = text.find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++n;
      return n;
    };
    std::string replies;
    char buffer[4096];
    pollfd entry{kept.fd, POLLIN, 0};
    while (answered(replies) < 2 && ::poll(&entry, 1, 3000) > 0) {
      const ssize_t got = ::recv(kept.fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      replies.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(answered(replies), 2u)
        << "two requests answered on one connection: " << replies;
  }
  std::vector<std::unique_ptr<httplib::Client>> keepers;
  for (int i = 0; i < 4; ++i) {
    keepers.push_back(std::make_unique<httplib::Client>(server->hostUrl()));
    keepers.back()->set_keep_alive(true);
    EXPECT_EQ(Status(keepers.back()->Post(kStart, "{}", "application/json")), 200);
  }
  httplib::Client other(server->hostUrl());
  other.set_read_timeout(5);
  EXPECT_EQ(Status(other.Post(kStart, "{}", "application/json")), 200) << "served while four kept connections idle";
  EXPECT_TRUE(StillServes());
}

// A reply's head waits for its body so that both leave together; a reply with no body (HEAD)
// and the "100 Continue" a client waits for before it sends its body must still go at once, on
// a connection that stays open.
TEST_F(Abuse, RepliesWithoutBodiesReachAClientThatKeepsItsConnection) {
  Options options;
  options.http.keepAliveSeconds = 30;  // the connection outlives every wait here
  Start(options);
  RawClient kept(server->port());
  std::string received;
  // What the server has sent until `text` came, waiting at most two seconds.
  auto waitFor = [&](const std::string& text) {
    char buffer[4096];
    pollfd entry{kept.fd, POLLIN, 0};
    while (received.find(text) == std::string::npos && ::poll(&entry, 1, 2000) > 0) {
      const ssize_t got = ::recv(kept.fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    return received.find(text) != std::string::npos;
  };
  ASSERT_TRUE(kept.Send("HEAD /xr/api/v1/xr/auth/device/none HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(waitFor("\r\n\r\n")) << "the head of a HEAD reply: " << received;
  EXPECT_EQ(received.rfind("HTTP/1.1 404", 0), 0u) << received;
  received.clear();
  ASSERT_TRUE(kept.Send("POST /xr/api/v1/xr/auth/device HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                        "Content-Length: 2\r\n\r\n"));
  ASSERT_TRUE(waitFor("HTTP/1.1 100 Continue\r\n\r\n")) << "asked to go on before the body: " << received;
  received.clear();
  ASSERT_TRUE(kept.Send("{}"));
  EXPECT_TRUE(waitFor("\"device_code\"")) << received;
  EXPECT_EQ(received.rfind("HTTP/1.1 200", 0), 0u) << received;
  EXPECT_FALSE(kept.ClosedByServer());
}

// Two hundred clients connecting in the same instant are all taken at once: none waits for the
// kernel to retry a connection the listen queue had no room for.
TEST_F(Abuse, TwoHundredClientsConnectingAtOnceAreAllServed) {
  Start();
  std::vector<std::unique_ptr<RawClient>> crowd;
  for (int i = 0; i < 200; ++i) crowd.push_back(std::make_unique<RawClient>(server->port(), /*blocking=*/false));
  std::vector<pollfd> waits;
  for (auto& c : crowd) waits.push_back({c->fd, POLLOUT, 0});
  const auto deadline = std::chrono::steady_clock::now() + 600ms;
  std::size_t connected = 0;
  while (connected < crowd.size() && std::chrono::steady_clock::now() < deadline) {
    ::poll(waits.data(), waits.size(), 50);
    connected = 0;
    for (auto& w : waits) connected += (w.revents & POLLOUT) != 0;
  }
  EXPECT_EQ(connected, crowd.size()) << "connected within 0.6 s";
  const std::string request = "POST /xr/api/v1/xr/auth/device HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
  for (auto& c : crowd) {
    ::fcntl(c->fd, F_SETFL, 0);
    EXPECT_TRUE(c->Send(request));
  }
  std::size_t ok = 0;
  for (auto& c : crowd) {
    char buffer[16] = {};
    pollfd entry{c->fd, POLLIN, 0};
    if (::poll(&entry, 1, 10000) > 0 && ::recv(c->fd, buffer, 12, MSG_WAITALL) == 12)
      ok += std::string(buffer, 12) == "HTTP/1.1 200";
  }
  EXPECT_EQ(ok, crowd.size());
}

}  // namespace
}  // namespace devserver
