// The frame loop's own cost: stepping many components, finding by type and name, and one frame
// of the app's lobby scene.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/scenes/AppScenes.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "player/lib/PlayerApp.h"

namespace {

struct Spinner : engine::Behaviour {
  float angle = 0;
  void Update() override { angle += static_cast<float>(engine::Time::deltaTime()); }
};
struct Needle : engine::Behaviour {};

std::filesystem::path BenchDir(const char* tag) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("tarvel-bench-") + tag);
  std::filesystem::remove_all(dir);
  return dir;
}

std::unique_ptr<engine::Player> EmptyPlayer(int objects) {
  engine::PlayerOptions o;
  o.dataDir = BenchDir("frame");
  o.echoLog = false;
  o.firstScene = "Bench";
  o.scenes.emplace_back("Bench", [objects] {
    for (int i = 0; i < objects; ++i) {
      auto* go = engine::GameObject::Create("Object " + std::to_string(i));
      go->AddComponent<Spinner>();
    }
    engine::GameObject::Create("Last")->AddComponent<Needle>();
  });
  auto p = std::make_unique<engine::Player>(std::move(o));
  p->Boot();
  p->Step();
  return p;
}

void BM_StepComponents(benchmark::State& state) {
  auto p = EmptyPlayer(static_cast<int>(state.range(0)));
  for (auto _ : state) p->Step();
  state.counters["components"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_StepComponents)->Arg(100)->Arg(1000)->Arg(10000);

void BM_FindObjectOfTypeLast(benchmark::State& state) {
  auto p = EmptyPlayer(static_cast<int>(state.range(0)));
  engine::PlayerScope scope(*p);
  for (auto _ : state) benchmark::DoNotOptimize(engine::FindObjectOfType<Needle>());
}
BENCHMARK(BM_FindObjectOfTypeLast)->Arg(100)->Arg(1000);

void BM_FindByNameLast(benchmark::State& state) {
  auto p = EmptyPlayer(static_cast<int>(state.range(0)));
  engine::PlayerScope scope(*p);
  for (auto _ : state) benchmark::DoNotOptimize(engine::GameObject::Find("Last"));
}
BENCHMARK(BM_FindByNameLast)->Arg(100)->Arg(1000);

// A local move of a transform deep in a tree (an avatar's finger joint under its hand, its
// player and the scene root): range(0) the depth, range(1) whether the root's count of changes
// below is read after each move, so that every move walks all the way up (where there is one).
template <class T>
void ReadChangesBelow(const T& t) {
  if constexpr (requires { t.changesBelow(); }) benchmark::DoNotOptimize(t.changesBelow());
}

void BM_TransformMove(benchmark::State& state) {
  auto p = EmptyPlayer(0);
  engine::PlayerScope scope(*p);
  engine::Transform* root = &engine::GameObject::Create("Root")->transform();
  engine::Transform* leaf = root;
  for (int i = 0; i < state.range(0); ++i) {
    auto* go = engine::GameObject::Create("Joint " + std::to_string(i));
    go->transform().SetParent(leaf, false);
    leaf = &go->transform();
  }
  const bool read = state.range(1) != 0;
  float x = 0;
  for (auto _ : state) {
    x += 1e-3f;
    leaf->set_localPosition({x, 0, 0});
    if (read) ReadChangesBelow(*root);
  }
}
BENCHMARK(BM_TransformMove)->Args({4, 0})->Args({4, 1})->Args({8, 0})->Args({8, 1});

// One frame of the lobby scene as the app builds it (multiplayer core, session bridge, audio).
void BM_LobbyFrame(benchmark::State& state) {
  engine::PlayerOptions o;
  o.dataDir = BenchDir("lobby");
  o.echoLog = false;
  o.firstScene = "XRPlayground";
  o.settings["backend_host"] = "http://127.0.0.1:1";
  Tarvel::Scenes::Install(o);
  o.firstScene = "XRPlayground";
  engine::Player p(std::move(o));
  p.Boot();
  p.RunFrames(300);
  for (auto _ : state) p.Step();
}
BENCHMARK(BM_LobbyFrame);

// One frame of every player of a session joined in one process, as `tarvel --players N` runs them:
// signed in, in the lobby, player 1 hosting and the others joined, each seeing all the others.
// "per_player" is the frame's cost divided by the players; flat when the loop is linear in them.
void BM_SessionFrame(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  const std::filesystem::path dir = BenchDir(("session-" + std::to_string(players)).c_str());
  std::filesystem::create_directories(dir);
  std::string script;
  for (int k = 1; k <= players; ++k) script += "@" + std::to_string(k) + " wait-scene XRPlayground 120\n";
  script += "wait 2\n@1 net create Room1\n@1 wait-log Local Player Started 30\n";
  for (int k = 2; k <= players; ++k)
    script += "@" + std::to_string(k) + " net join-room-of 1\n@" + std::to_string(k) + " wait-log Local Player Started 30\n";
  script += "wait 3\n";
  std::ofstream(dir / "script.txt") << script;

  tarvel_player::Settings s;
  std::string error;
  if (!tarvel_player::ParseArgs({"--headless", "--clock", "sim", "--auto-approve", "1", "--players", std::to_string(players),
                                 "--data-dir", (dir / "data").string(), "--log", (dir / "log.txt").string(), "--script",
                                 (dir / "script.txt").string()},
                                s, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  bool ran = false;
  s.afterScript = [&](const std::vector<engine::Player*>& view) {
    ran = true;
    // The setup ran settled, so it repeats; the timed frames wait for no worker (a cast still's
    // encode, a reply in flight), as on the wall clock: the figure is the frame loop's own.
    for (engine::Player* p : view) p->set_settleBoundSeconds(0);
    std::fputs("[bench] the session formed; measuring\n", stderr);  // where a profiler may attach
    for (auto _ : state)
      for (engine::Player* p : view) p->Step();
  };
  const int code = tarvel_player::Run(s);
  if (!ran) state.SkipWithError(("the session never formed (exit " + std::to_string(code) + ")").c_str());
  state.counters["players"] = players;
  state.counters["per_player"] =
      benchmark::Counter(players, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::filesystem::remove_all(dir);
}
}  // namespace

// The session's setup (sign-in, reception, joining) runs again for every iteration count the
// library tries. TARVEL_BENCH_FRAMES=N measures N frames after one setup, so that a profiler
// attached at the "session formed" line sees only frames.
int main(int argc, char** argv) {
  auto* session = benchmark::RegisterBenchmark("BM_SessionFrame", BM_SessionFrame);
  session->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
  if (const char* frames = std::getenv("TARVEL_BENCH_FRAMES"); frames && std::atol(frames) > 0)
    session->Iterations(std::atol(frames));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
