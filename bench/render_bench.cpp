// Frames per second of the software renderer at 1280x720 for a room of
// textured boxes with a lit sphere, a sunlit floor, fog and the procedural sky.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/looks/TarvelShaders.h"
#include "platform/render/Primitives.h"
#include "platform/render/Renderer.h"

namespace {

using namespace engine;

struct Room {
  ShaderRegistry registry;
  Mesh cube = CreatePrimitiveMesh(PrimitiveType::Cube);
  Mesh sphere = CreatePrimitiveMesh(PrimitiveType::Sphere);
  Mesh plane = CreatePrimitiveMesh(PrimitiveType::Plane);
  std::shared_ptr<Texture2D> checker = std::make_shared<Texture2D>(256, 256);
  std::vector<std::unique_ptr<Material>> materials;
  std::vector<DrawItem> items;
  RenderSettings settings;
  GlobalShaderValues globals;
  std::size_t triangles = 0;

  Material* Make(const char* shader, Color tint, float tile) {
    materials.push_back(std::make_unique<Material>(registry.Find(shader)));
    Material* m = materials.back().get();
    m->set_color(tint);
    m->set_mainTexture(checker);
    m->set_mainTextureScale({tile, tile});
    return m;
  }
  void Add(const Mesh& mesh, const Material* m, Vector3 p, Quaternion r, Vector3 s) {
    items.push_back({&mesh, m, Matrix4x4::TRS(p, r, s)});
    triangles += mesh.triangles().size() / 3;
  }

  Room() {
    for (engine::ShaderDesc& desc : Tarvel::UI::TarvelShaders::Descs()) registry.Add(std::move(desc));
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        checker->SetPixel(x, y, ((x / 32) + (y / 32)) % 2 ? Color{0.9f, 0.9f, 0.85f, 1} : Color{0.3f, 0.3f, 0.35f, 1});
    checker->filterMode = FilterMode::Trilinear;
    checker->Apply();

    Material* floor = Make("Tarvel/SunlitTexture", Color::white(), 12);
    Material* wall = Make("Tarvel/UnlitTexture", {0.8f, 0.75f, 0.7f, 1}, 4);
    Material* crate = Make("Tarvel/UnlitTexture", {0.9f, 0.7f, 0.5f, 1}, 1);
    Material* ball = Make("Standard", {0.3f, 0.5f, 0.9f, 1}, 1);
    Add(plane, floor, {0, 0, 0}, {}, {3, 1, 3});
    Add(cube, wall, {0, 2, 15}, {}, {30, 4, 0.2f});
    Add(cube, wall, {-15, 2, 0}, {}, {0.2f, 4, 30});
    Add(cube, wall, {15, 2, 0}, {}, {0.2f, 4, 30});
    for (int i = 0; i < 240; ++i) {
      float x = static_cast<float>(i % 16) * 1.6f - 12.0f;
      float z = static_cast<float>(i / 16) * 1.6f - 6.0f;
      Add(cube, crate, {x, 0.4f, z}, Quaternion::Euler(0, 17.0f * static_cast<float>(i), 0), {0.8f, 0.8f, 0.8f});
    }
    for (int i = 0; i < 3; ++i) Add(sphere, ball, {-3.0f + 3.0f * static_cast<float>(i), 1.6f, 4}, {}, {1.5f, 1.5f, 1.5f});

    Material* sky = Make("Skybox/Procedural", Color::white(), 1);
    sky->SetColor("_SkyTint", {0.55f, 0.65f, 0.85f, 1});
    sky->SetColor("_GroundColor", {0.35f, 0.38f, 0.32f, 1});
    sky->SetFloat("_Exposure", 1.35f);
    settings.skybox = std::make_shared<Material>(*sky);
    settings.fog = true;
    settings.fogMode = FogMode::Linear;
    settings.fogStartDistance = 16;
    settings.fogEndDistance = 72;
    globals.SetGlobalFloat("_TQAmbient", 0.42f);
    globals.SetGlobalColor("_TQSunColor", {1.05f, 0.96f, 0.82f, 1});
    globals.SetGlobalVector("_TQSunDir", Vector4{0.3f, 0.8f, -0.5f, 0});
  }
};

void BM_RenderRoom720p(benchmark::State& state) {
  static Room room;
  RenderTexture target(1280, 720);
  ViewParams view;
  view.position = {0, 1.7f, -10};
  view.rotation = Quaternion::Euler(12, 0, 0);
  view.nearClipPlane = 0.05f;
  view.farClipPlane = 200;
  LightItem sun;
  sun.direction = Vector3{-0.3f, -0.8f, 0.5f}.normalized();
  RenderOptions options{static_cast<int>(state.range(0))};
  RenderStats stats;
  for (auto _ : state) {
    stats = RenderView(view, room.items, std::span(&sun, 1), room.settings, room.globals, target, options);
    benchmark::DoNotOptimize(target.colorBuffer().data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = static_cast<double>(room.triangles);
  state.counters["rasterized"] = static_cast<double>(stats.trianglesRasterized);
}
BENCHMARK(BM_RenderRoom720p)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
