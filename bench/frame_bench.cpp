// The frame loop's own cost: stepping many components, finding by type and name, and one frame
// of the app's lobby scene.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/scenes/AppScenes.h"
#include "platform/core/Player.h"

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

}  // namespace

BENCHMARK_MAIN();
