// The relay against raw ENet on loopback: messages per second between two clients (the relay
// adds a hop and the payload seal; a plain ENet forwarder shows the hop alone), and sixteen
// clients, each on a thread of its own, that each send a pose to everyone once per tick, as
// players at 72 Hz do: how many ticks a second the path carries at most, and the one-way latency
// (p50, p99) at 72 Hz. The raw path there is the plain forwarder of the same star shape, without
// admission, stamping or sealing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devserver/lib/RoomServer.h"
#include "platform/udp/RelayLink.h"
#include "platform/udp/Seal.h"
#include "platform/udp/UdpHost.h"
#include "platform/udp/Wire.h"

namespace {

using namespace engine::udp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPoseBytes = 64;  // a head and two hands: positions and rotations, with ids

std::int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

Bytes Pose() {
  Bytes b(kPoseBytes, 0);
  StoreLE(b.data(), NowNs());
  return b;
}

// --- a relay with allocations made up on the spot

struct BenchRelay {
  std::mutex mutex;
  std::map<std::string, std::string> secrets;
  std::string key = RandomKey();
  devserver::RoomServer server{"bench", devserver::RoomServer::Callbacks{
                                             [this](const std::string& id, const std::uint8_t* challenge, const Bytes& proof) {
                                               devserver::RoomServer::Admission a;
                                               std::lock_guard lock(mutex);
                                               auto it = secrets.find(id);
                                               if (it == secrets.end() || !VerifyTag(it->second, challenge, 32, proof.data()))
                                                 return a;
                                               a.ok = true;
                                               a.room = "room";
                                               a.label = id;
                                               a.secret = it->second;
                                               return a;
                                             },
                                             nullptr, nullptr}};
  BenchRelay() { server.Start("127.0.0.1", 0); }

  std::vector<std::unique_ptr<RelayLink>> Clients(int n) {
    std::vector<std::unique_ptr<RelayLink>> out;
    for (int i = 0; i < n; ++i) {
      LinkTarget t;
      t.host = "127.0.0.1";
      t.port = server.port();
      t.allocationId = "client-" + std::to_string(i);
      t.secret = RandomKey();
      t.key = key;
      {
        std::lock_guard lock(mutex);
        secrets[t.allocationId] = t.secret;
      }
      auto link = std::make_unique<RelayLink>(t);
      link->Begin(nullptr);
      // One by one, so ids follow the order.
      while (!link->welcomed()) link->Poll(5);
      out.push_back(std::move(link));
    }
    for (int round = 0; round < 20; ++round)
      for (auto& l : out) l->Poll(1);  // the join notices
    return out;
  }
};

// --- raw ENet: a forwarder of the same shape, on its own thread

struct RawForwarder {
  std::unique_ptr<UdpHost> host = UdpHost::Listen("127.0.0.1", 0, 64);
  std::atomic<bool> stop{false};
  std::thread thread;
  RawForwarder() {
    thread = std::thread([this] {
      std::vector<UdpPeer*> peers;
      UdpEvent e;
      while (!stop) {
        int wait = 1;
        while (host->Service(e, wait)) {
          wait = 0;
          if (e.kind == UdpEvent::Kind::Connected) peers.push_back(e.peer);
          if (e.kind == UdpEvent::Kind::Disconnected) std::erase(peers, e.peer);
          if (e.kind == UdpEvent::Kind::Received)
            for (auto* p : peers)
              if (p != e.peer) host->Send(p, e.bytes, e.reliable);
        }
        host->Flush();
      }
    });
  }
  ~RawForwarder() {
    stop = true;
    thread.join();
  }
};

struct RawClient {
  std::unique_ptr<UdpHost> host = UdpHost::Client();
  UdpPeer* peer = nullptr;
  // `server`: a host this thread services too (null when a thread of its own does).
  RawClient(std::uint16_t port, UdpHost* server = nullptr) {
    peer = host->Connect("127.0.0.1", port);
    UdpEvent e;
    for (;;) {
      if (server) server->Service(e, 1);
      if (host->Service(e, server ? 0 : 5) && e.kind == UdpEvent::Kind::Connected) break;
    }
  }
};

// --- two clients, as many messages as the path takes

void BM_Pair_RawEnet(benchmark::State& state) {
  auto server = UdpHost::Listen("127.0.0.1", 0, 4);
  RawClient client(server->port(), server.get());
  UdpEvent e;
  const int batch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) client.host->Send(client.peer, Pose(), true);
    client.host->Flush();
    int got = 0;
    while (got < batch) {
      if (server->Service(e, 1) && e.kind == UdpEvent::Kind::Received) ++got;
      UdpEvent ack;
      while (client.host->Service(ack, 0)) {
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// The same two hops through the plain forwarder: what the relay's own work adds shows apart from ENet's.
void BM_Pair_RawForwarder(benchmark::State& state) {
  RawForwarder forwarder;
  RawClient a(forwarder.host->port()), b(forwarder.host->port());
  for (auto until = Clock::now() + std::chrono::milliseconds(100); Clock::now() < until;)
    for (RawClient* c : {&a, &b}) {
      UdpEvent e;
      while (c->host->Service(e, 0)) {
      }
      c->host->Flush();
    }
  const int batch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) a.host->Send(a.peer, Pose(), true);
    a.host->Flush();
    int got = 0;
    while (got < batch) {
      UdpEvent e;
      if (b.host->Service(e, 1) && e.kind == UdpEvent::Kind::Received) ++got;
      while (a.host->Service(e, 0)) {
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_Pair_Relay(benchmark::State& state) {
  BenchRelay relay;
  auto links = relay.Clients(2);
  const int batch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) links[0]->Send(links[1]->self(), Pose(), true);
    links[0]->Flush();
    int got = 0;
    while (got < batch) {
      for (auto& ev : links[1]->Poll(1)) got += ev.kind == LinkEvent::Kind::Data;
      links[0]->Poll(0);
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

// --- sixteen players, one pose each per tick, to everyone. Each client runs on a thread of its
// own, as each player is a process of its own; a tick ends when every client has all 15 poses.

constexpr int kPlayers = 16;

struct Latencies {
  std::vector<double> ms;
  void Add(std::int64_t sentNs) { ms.push_back(static_cast<double>(NowNs() - sentNs) / 1e6); }
  void Report(benchmark::State& state) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  }
};

// `send(i)` sends client i's pose; `drain(i, latencies)` gives the poses client i received now.
// `paced`: one tick per 1/72 s (latency); otherwise ticks back to back (the ceiling).
template <class Send, class Drain>
void Ticks(benchmark::State& state, bool paced, Send send, Drain drain) {
  std::barrier start(kPlayers + 1), done(kPlayers + 1);
  std::atomic<bool> stop{false}, shortTick{false};
  std::vector<Latencies> latency(kPlayers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPlayers; ++i)
    threads.emplace_back([&, i] {
      for (;;) {
        start.arrive_and_wait();
        if (stop) return;
        send(i);
        int got = 0;
        auto deadline = Clock::now() + std::chrono::seconds(2);
        while (got < kPlayers - 1 && Clock::now() < deadline) got += drain(i, latency[i]);
        if (got < kPlayers - 1) shortTick = true;
        done.arrive_and_wait();
      }
    });
  auto next = Clock::now();
  for (auto _ : state) {
    start.arrive_and_wait();
    done.arrive_and_wait();
    if (paced) {
      next += std::chrono::microseconds(13889);
      std::this_thread::sleep_until(next);
    }
  }
  stop = true;
  start.arrive_and_wait();
  for (auto& t : threads) t.join();
  if (shortTick) state.SkipWithError("a tick's poses did not all arrive");
  state.SetItemsProcessed(state.iterations() * kPlayers * (kPlayers - 1));
  state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  Latencies all;
  for (auto& l : latency) all.ms.insert(all.ms.end(), l.ms.begin(), l.ms.end());
  all.Report(state);
}

void Players_RawEnet(benchmark::State& state, bool paced) {
  RawForwarder forwarder;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kPlayers; ++i) clients.push_back(std::make_unique<RawClient>(forwarder.host->port()));
  // The forwarder counts a client in once that client's next datagram confirms the connection.
  for (auto until = Clock::now() + std::chrono::milliseconds(100); Clock::now() < until;)
    for (auto& c : clients) {
      UdpEvent e;
      while (c->host->Service(e, 0)) {
      }
      c->host->Flush();
    }
  Ticks(
      state, paced,
      [&](int i) {
        clients[i]->host->Send(clients[i]->peer, Pose(), true);
        clients[i]->host->Flush();
      },
      [&](int i, Latencies& latency) {
        int got = 0;
        UdpEvent e;
        for (int wait = 1; clients[i]->host->Service(e, wait); wait = 0)
          if (e.kind == UdpEvent::Kind::Received) {
            latency.Add(LoadLE<std::int64_t>(e.bytes.data()));
            ++got;
          }
        return got;
      });
}

void Players_Relay(benchmark::State& state, bool paced) {
  BenchRelay relay;
  auto links = relay.Clients(kPlayers);
  Ticks(
      state, paced,
      [&](int i) {
        links[i]->Send(kEveryone, Pose(), true);
        links[i]->Flush();
      },
      [&](int i, Latencies& latency) {
        int got = 0;
        for (auto& ev : links[i]->Poll(1))
          if (ev.kind == LinkEvent::Kind::Data) {
            latency.Add(LoadLE<std::int64_t>(ev.data.data()));
            ++got;
          }
        return got;
      });
}

void BM_Players16_Ceiling_RawEnet(benchmark::State& state) { Players_RawEnet(state, false); }
void BM_Players16_Ceiling_Relay(benchmark::State& state) { Players_Relay(state, false); }
void BM_Players16_At72Hz_RawEnet(benchmark::State& state) { Players_RawEnet(state, true); }
void BM_Players16_At72Hz_Relay(benchmark::State& state) { Players_Relay(state, true); }

}  // namespace

BENCHMARK(BM_Pair_RawEnet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pair_RawForwarder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pair_Relay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Players16_Ceiling_RawEnet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Players16_Ceiling_Relay)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Players16_At72Hz_RawEnet)->Unit(benchmark::kMillisecond)->Iterations(216)->UseRealTime();
BENCHMARK(BM_Players16_At72Hz_Relay)->Unit(benchmark::kMillisecond)->Iterations(216)->UseRealTime();

BENCHMARK_MAIN();
