// The dev back end against a minimal server of the same HTTP library, side by side in one run:
// a device-code poll and a session join at 1, 16 and 64 clients at once. The minimal server
// answers the same paths with the very bytes the dev back end answered, and does nothing else,
// so the gap between the two is what the dev back end's own work costs. Both run with the dev
// back end's connection settings (workers, listen queue, requests a connection, no-delay
// sockets): with the library's stock five-slot listen queue and a dozen workers the minimal
// server leaves 16 and 64 clients to the kernel's connect retries and fails requests, which
// would measure those, not the servers' work. Each client keeps its connection when the server
// lets it. "req_per_s" is answered requests a second over all clients, "p99_ms" the 99th
// percentile of one request's latency; a run with a failed request is an error.
//
// "--rounds=N" runs every pair N times, one round after the other (so each pair's two halves
// see the same machine, and a busy moment spoils one round, not one server), and then prints
// a table on stderr: each server's median req_per_s and p99_ms over the rounds, the ratio of the
// two medians and the median of the rounds' own ratios.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "devserver/lib/DevServer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "bench-token";
// Requests a client sends in one iteration: 200, and more when there are few clients, so that
// an iteration lasts long enough that one slow moment of a busy machine does not decide it.
constexpr int kRequestsPerIteration = 4000;
int RequestsPerClient(int clients) { return std::max(200, kRequestsPerIteration / clients); }
constexpr int kKeptRequests = 5000;  // more than a client sends in one iteration

struct Route {
  const char* name;
  std::string method, path, body;
  std::string replyBody;  // as the dev back end answered it
};

// The library's server with nothing but the dev back end's listen queue.
struct MinimalServer : httplib::Server {
  void DeepenListenQueue(int backlog) { ::listen(svr_sock_, backlog); }
};

struct Servers {
  std::unique_ptr<devserver::DevServer> dev;
  int devPort = 0;
  MinimalServer minimal;
  std::thread minimalThread;
  int minimalPort = 0;
  Route poll{"poll"}, join{"join"};

  Servers() {
    devserver::Options options;
    options.autoApprove = 0;  // the code stays pending: every poll is the same poll
    options.issuedTokens[kToken] = "bench-client";
    // More than one client's requests, on both servers, so no run reconnects halfway.
    options.http.keepAliveRequests = kKeptRequests;
    dev = std::make_unique<devserver::DevServer>(std::move(options));
    dev->Start();
    const std::string host = dev->hostUrl();
    devPort = std::stoi(host.substr(host.rfind(':') + 1));

    httplib::Client setup("127.0.0.1", devPort);
    const httplib::Headers auth{{"X-Tarvel-Token", kToken}};
    auto started = setup.Post("/xr/api/v1/xr/auth/device", "{}", "application/json");
    const std::string deviceCode = nlohmann::json::parse(started->body).value("device_code", "");
    poll = {"poll", "GET", "/xr/api/v1/xr/auth/device/" + deviceCode, ""};
    auto created = setup.Post("/xr/api/v1/xr/sessions", auth, "{}", "application/json");
    const auto session = nlohmann::json::parse(created->body);
    const std::string code = session.contains("session") ? session["session"].value("room_code", "")
                                                         : session.value("room_code", "");
    join = {"join", "POST", "/xr/api/v1/xr/sessions/join", nlohmann::json{{"room_code", code}}.dump()};
    for (Route* route : {&poll, &join}) {
      auto reply = route->method == "GET" ? setup.Get(route->path, auth)
                                          : setup.Post(route->path, auth, route->body, "application/json");
      route->replyBody = reply ? reply->body : "";
    }

    for (const Route* route : {&poll, &join}) {
      const std::string body = route->replyBody;
      auto answer = [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
      };
      if (route->method == "GET")
        minimal.Get(route->path, answer);
      else
        minimal.Post(route->path, answer);
    }
    // As the dev back end: no reply waits on a delayed ack, as many requests a connection, as
    // many workers and as deep a listen queue, so that 64 clients are taken and served at once.
    const devserver::HttpLimits limits;
    minimal.set_tcp_nodelay(true);
    minimal.set_keep_alive_max_count(kKeptRequests);
    const int workers = limits.workers;
    minimal.new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<std::size_t>(workers)); };
    minimalPort = minimal.bind_to_any_port("127.0.0.1");
    minimal.DeepenListenQueue(limits.backlog);
    minimalThread = std::thread([this] { minimal.listen_after_bind(); });
    while (!minimal.is_running()) std::this_thread::yield();
  }
  ~Servers() {
    minimal.stop();
    minimalThread.join();
    dev->Stop();
  }
  static Servers& Get() {
    static Servers servers;
    return servers;
  }
};

struct Round {
  double seconds = 0;
  int failed = 0;
  std::vector<double> latencies;  // seconds
};

Round Load(int port, const Route& route, int clients, bool keepAlive) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<int> failed{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(keepAlive);
      client.set_tcp_nodelay(true);  // a request's body never waits behind its headers
      const httplib::Headers auth{{"X-Tarvel-Token", kToken}};
      auto& mine = latencies[static_cast<std::size_t>(c)];
      const int requests = RequestsPerClient(clients);
      mine.reserve(static_cast<std::size_t>(requests));
      ++ready;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        auto reply = route.method == "GET" ? client.Get(route.path, auth)
                                           : client.Post(route.path, auth, route.body, "application/json");
        mine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!reply || reply->status != 200) ++failed;
      }
    });
  while (ready < clients) std::this_thread::yield();
  const auto start = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  Round round;
  round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  round.failed = failed;
  for (auto& l : latencies) round.latencies.insert(round.latencies.end(), l.begin(), l.end());
  return round;
}

// Each run's figures by route, client count and server, one entry a round (in the order of the
// rounds; a round with a failed request counts as none), for the table after the rounds.
struct Figures {
  std::vector<double> reqPerS, p99Ms;
  std::vector<bool> ok;
};
std::map<std::tuple<std::string, int, std::string>, Figures> g_figures;

// The figures of the rounds that had no failed request.
std::vector<double> Good(const std::vector<double>& values, const std::vector<bool>& ok) {
  std::vector<double> good;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (ok[i]) good.push_back(values[i]);
  return good;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintTable() {
  // "ratio" is the ratio of the two medians; "round ratio" the median of each round's ratio, which
  // a machine whose load drifts over the run moves less (each round's two halves ran side by side).
  std::fprintf(stderr, "\nmedians over the rounds (req/s, p99 ms):\n%-5s %7s %12s %8s %12s %8s %7s %12s\n", "route",
               "clients", "dev req/s", "dev p99", "min req/s", "min p99", "ratio", "round ratio");
  for (const char* route : {"poll", "join"})
    for (int clients : {1, 16, 64}) {
      auto dev = g_figures.find({route, clients, "dev"});
      auto minimal = g_figures.find({route, clients, "minimal"});
      if (dev == g_figures.end() || minimal == g_figures.end()) continue;
      const Figures& d = dev->second;
      const Figures& m = minimal->second;
      const double devRate = Median(Good(d.reqPerS, d.ok)), minimalRate = Median(Good(m.reqPerS, m.ok));
      std::vector<double> ratios;
      for (std::size_t i = 0; i < std::min(d.ok.size(), m.ok.size()); ++i)
        if (d.ok[i] && m.ok[i] && m.reqPerS[i] > 0) ratios.push_back(d.reqPerS[i] / m.reqPerS[i]);
      std::fprintf(stderr, "%-5s %7d %12.0f %8.2f %12.0f %8.2f %7.2f %12.2f\n", route, clients, devRate,
                   Median(Good(d.p99Ms, d.ok)), minimalRate, Median(Good(m.p99Ms, m.ok)),
                   minimalRate > 0 ? devRate / minimalRate : 0, Median(ratios));
    }
}

void Run(benchmark::State& state, bool dev, Route Servers::*which, bool keepAlive = true) {
  Servers& servers = Servers::Get();
  const Route& route = servers.*which;
  const int clients = static_cast<int>(state.range(0));
  const int port = dev ? servers.devPort : servers.minimalPort;
  std::vector<double> latencies;
  double seconds = 0;
  int failed = 0;
  for (auto _ : state) {
    Round round = Load(port, route, clients, keepAlive);
    state.SetIterationTime(round.seconds);
    seconds += round.seconds;
    failed += round.failed;
    latencies.insert(latencies.end(), round.latencies.begin(), round.latencies.end());
  }
  if (failed > 0) state.SkipWithError((std::to_string(failed) + " requests failed").c_str());
  std::sort(latencies.begin(), latencies.end());
  const double p99 = latencies.empty() ? 0 : latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  const double rate = seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0;
  state.counters["req_per_s"] = rate;
  state.counters["p99_ms"] = p99 * 1000;
  state.counters["clients"] = clients;
  if (keepAlive) {
    Figures& figures = g_figures[{route.name, clients, dev ? "dev" : "minimal"}];
    figures.reqPerS.push_back(rate);
    figures.p99Ms.push_back(p99 * 1000);
    figures.ok.push_back(failed == 0);
  }
}

void BM_DevServerPoll(benchmark::State& s) { Run(s, true, &Servers::poll); }
void BM_MinimalPoll(benchmark::State& s) { Run(s, false, &Servers::poll); }
// A new connection for every request, as a client that does not keep its connection.
void BM_DevServerPollFreshConnections(benchmark::State& s) { Run(s, true, &Servers::poll, false); }
void BM_DevServerJoin(benchmark::State& s) { Run(s, true, &Servers::join); }
void BM_MinimalJoin(benchmark::State& s) { Run(s, false, &Servers::join); }
void BM_DevServerJoinFreshConnections(benchmark::State& s) { Run(s, true, &Servers::join, false); }

// Each pair at each client count runs one after the other, so both see the same machine.
void Pairs(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (int clients : {1, 16, 64}) {
      for (auto [name, fn] : {std::pair{"BM_DevServerPoll", &BM_DevServerPoll}, std::pair{"BM_MinimalPoll", &BM_MinimalPoll},
                              std::pair{"BM_DevServerPollFreshConnections", &BM_DevServerPollFreshConnections}})
        benchmark::RegisterBenchmark(name, fn)->Arg(clients)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    }
    for (int clients : {1, 16, 64}) {
      for (auto [name, fn] : {std::pair{"BM_DevServerJoin", &BM_DevServerJoin}, std::pair{"BM_MinimalJoin", &BM_MinimalJoin},
                              std::pair{"BM_DevServerJoinFreshConnections", &BM_DevServerJoinFreshConnections}})
        benchmark::RegisterBenchmark(name, fn)->Arg(clients)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) != 0) continue;
    rounds = std::max(1, std::atoi(argv[i] + 9));
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    break;
  }
  Pairs(rounds);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
