// The software renderer at 1280x720, side by side with Mesa's llvmpipe (through OSMesa)
// drawing the same room of textured, lit, fogged boxes at the same thread count; the lobby
// with a world-space board of text; and the cost of a board whose text does not change.
//
//   build-bench/render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// llvmpipe reads its thread count once per process, so each thread count runs in a child
// process of its own that renders a frame whenever the benchmark asks and answers with the
// time it took. TARVEL_BENCH_PICTURES=DIR writes one picture of each renderer there.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "app/looks/TarvelShaders.h"
#include "app/scenes/AppScenes.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Primitives.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace {

using namespace engine;

constexpr int kWidth = 1280, kHeight = 720;

// Items hold raw pointers to the meshes and materials of this same object, so a Room is built in
// place and has to stay there: moved elsewhere, its items would still point into the old one.
struct Room {
  ShaderRegistry registry;
  Mesh cube = CreatePrimitiveMesh(PrimitiveType::Cube);
  Mesh sphere = CreatePrimitiveMesh(PrimitiveType::Sphere);
  Mesh plane = CreatePrimitiveMesh(PrimitiveType::Plane);
  std::shared_ptr<Texture2D> checker = std::make_shared<Texture2D>(256, 256);
  // Held through unique_ptr so that a material keeps its address when the vector grows; the
  // pointers Make returns end up in the items.
  std::vector<std::unique_ptr<Material>> materials;
  std::vector<DrawItem> items;
  RenderSettings settings;
  GlobalShaderValues globals;
  LightItem sun;
  ViewParams view;
  std::size_t triangles = 0;

  // Looks the shader up by name, so the registry has to be filled first. `tile` is how often the
  // checker repeats over a UV range of one: 12 for the floor, 1 for a crate.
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

  // `sky` decides the skybox material and the clear mode together; the geometry, fog and lights
  // are the same either way.
  explicit Room(bool sky) {
    for (engine::ShaderDesc& desc : Tarvel::UI::TarvelShaders::Descs()) registry.Add(std::move(desc));
    // Squares of 32 texels, eight to a side. Texel (40, 10) gives 1 + 0, odd, so light; (40, 40)
    // gives 1 + 1, even, so dark.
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
    // Sixteen columns by fifteen rows, x from -12 to 12 and z from -6 to 16.4. The last row lies
    // beyond the back wall at z = 15, so the depth test hides it, yet it still counts in
    // `triangles`. The 17 degree step turns each crate differently from its neighbours.
    for (int i = 0; i < 240; ++i) {
      float x = static_cast<float>(i % 16) * 1.6f - 12.0f;
      float z = static_cast<float>(i / 16) * 1.6f - 6.0f;
      Add(cube, crate, {x, 0.4f, z}, Quaternion::Euler(0, 17.0f * static_cast<float>(i), 0), {0.8f, 0.8f, 0.8f});
    }
    for (int i = 0; i < 3; ++i) Add(sphere, ball, {-3.0f + 3.0f * static_cast<float>(i), 1.6f, 4}, {}, {1.5f, 1.5f, 1.5f});

    if (sky) {
      Material* skyMaterial = Make("Skybox/Procedural", Color::white(), 1);
      skyMaterial->SetColor("_SkyTint", {0.55f, 0.65f, 0.85f, 1});
      skyMaterial->SetColor("_GroundColor", {0.35f, 0.38f, 0.32f, 1});
      skyMaterial->SetFloat("_Exposure", 1.35f);
      // The settings get a copy of the material, so the sky values above have to be set before
      // this line.
      settings.skybox = std::make_shared<Material>(*skyMaterial);
    }
    // Linear fog between 16 and 72: at distance 44 it is (44 - 16) / 56, one half. Its colour
    // equals view.backgroundColor below, so full fog blends into the cleared background.
    settings.fog = true;
    settings.fogMode = FogMode::Linear;
    settings.fogStartDistance = 16;
    settings.fogEndDistance = 72;
    settings.fogColor = {0.5f, 0.55f, 0.6f, 1};
    // The light is described twice: in these globals and in the ambient and sun values below.
    // _TQSunDir points toward the sun and sun.direction away from it, so one is the other negated,
    // apart from length. GlRoom also has its own 0.42 ambient; change them together or the
    // pictures stop being comparable.
    globals.SetGlobalFloat("_TQAmbient", 0.42f);
    globals.SetGlobalColor("_TQSunColor", {1.05f, 0.96f, 0.82f, 1});
    globals.SetGlobalVector("_TQSunDir", Vector4{0.3f, 0.8f, -0.5f, 0});
    settings.ambientMode = AmbientMode::Flat;
    settings.ambientLight = {0.42f, 0.42f, 0.42f, 1};

    view.position = {0, 1.7f, -10};
    view.rotation = Quaternion::Euler(12, 0, 0);
    view.nearClipPlane = 0.05f;
    view.farClipPlane = 200;
    view.clearFlags = sky ? ClearMode::Skybox : ClearMode::SolidColor;
    view.backgroundColor = {0.5f, 0.55f, 0.6f, 1};
    sun.direction = Vector3{-0.3f, -0.8f, 0.5f}.normalized();
  }
};

// Does nothing unless the environment variable is set. The benchmarks call it after their timed
// loops, so encoding and disk writes stay out of the results; a picture of the same name is
// overwritten.
void WritePicture(const char* name, const RenderTexture& target) {
  const char* dir = std::getenv("TARVEL_BENCH_PICTURES");
  if (!dir) return;
  std::filesystem::create_directories(dir);
  std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << EncodeToPNG(target.ReadPixels(TextureFormat::RGB24));
}

// ---------------------------------------------------------------- the peer: llvmpipe through OSMesa

// Draws the room with the fixed-function pipeline: the same meshes, matrices, texture
// (trilinear mipmaps), lighting for the lit materials, linear fog and back-face culling.
class GlRoom {
 public:
  // Sets the state that stays the same from frame to frame, leaving Render the matrices, the light
  // direction and the per-item switches. It keeps a reference to the room, which has to outlive
  // it.
  explicit GlRoom(const Room& room) : room_(room) {
    ctx_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    // OSMesa draws straight into this memory, 1280 * 720 * 4 = 3,686,400 bytes. It is sized before
    // the context is made current and must not be resized afterwards, as that could move it.
    buffer_.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    if (!ctx_ || !OSMesaMakeCurrent(ctx_, buffer_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) std::_Exit(2);
    // Row 0 is the bottom row. Save copies the rows without flipping them, so this setting decides
    // whether its picture stands upright.
    OSMesaPixelStore(OSMESA_Y_UP, 1);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The mipmap filter needs the whole chain of levels; with one missing, GL treats the texture
    // as incomplete and draws without it.
    for (int level = 0; level < room.checker->mipmapCount(); ++level) {
      TextureLevel l = room.checker->level(level);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, l.width, l.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, l.texels);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);  // front faces wind clockwise on the screen, as in ours
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, room.settings.fogStartDistance);
    glFogf(GL_FOG_END, room.settings.fogEndDistance);
    const Color& fc = room.settings.fogColor;
    GLfloat fog[4] = {fc.r, fc.g, fc.b, 1};
    glFogfv(GL_FOG_COLOR, fog);
    glEnable(GL_LIGHT0);
    // Lets the glColor4f in Render stand in for the ambient and diffuse material colour, so one
    // tint call serves both lit and unlit items.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    GLfloat ambient[4] = {0.42f, 0.42f, 0.42f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    float n = room.view.nearClipPlane, f = room.view.farClipPlane;
    // fieldOfView is the vertical angle in degrees. At 60, top is 0.05 * tan(30°), about 0.0289,
    // and right is that times 1280 / 720, about 0.0513.
    float top = n * std::tan(0.5f * room.view.fieldOfView * kDeg2Rad), right = top * kWidth / kHeight;
    glFrustum(-right, right, -top, top, n, f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  ~GlRoom() { OSMesaDestroyContext(ctx_); }

  void Render() {
    const ViewParams& v = room_.view;
    // The room's camera looks along +z, while GL looks along -z: a point 25 ahead has to reach the
    // projection at z = -25.
    Matrix4x4 flipZ = Matrix4x4::TRS({}, Quaternion::identity(), {1, 1, -1});
    // Read from the right: move the camera to the origin, undo its rotation, then flip z. Another
    // order would rotate about the world origin instead of the eye.
    Matrix4x4 worldToView = flipZ * Matrix4x4::TRS({}, v.rotation.normalized().inverse(), Vector3::one()) *
                            Matrix4x4::TRS(-v.position, Quaternion::identity(), Vector3::one());
    const Color& bg = v.backgroundColor;
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    // GL transforms a light position by the modelview matrix current at the glLightfv call, so the
    // view matrix is loaded before the sun is set and the item matrices come after. The w of 0
    // makes it a direction, not a point.
    glLoadMatrixf(&worldToView.m[0][0]);
    Vector3 toSun = -room_.sun.direction;
    GLfloat sunDir[4] = {toSun.x, toSun.y, toSun.z, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, sunDir);
    for (const DrawItem& item : room_.items) {
      const Material& m = *item.material;
      bool lit = m.shader()->kind() == ShaderKind::Lit || m.shader()->kind() == ShaderKind::SunlitTexture;
      if (lit) glEnable(GL_LIGHTING);
      else glDisable(GL_LIGHTING);
      if (m.mainTexture()) glEnable(GL_TEXTURE_2D);
      else glDisable(GL_TEXTURE_2D);
      Color c = m.color();
      glColor4f(c.r, c.g, c.b, c.a);
      // Tiling goes through the texture matrix. The mode has to return to GL_MODELVIEW before the
      // item's matrix is loaded, or that matrix would replace the scale.
      glMatrixMode(GL_TEXTURE);
      Vector2 s = m.mainTextureScale();
      glLoadIdentity();
      glScalef(s.x, s.y, 1);
      glMatrixMode(GL_MODELVIEW);
      Matrix4x4 mv = worldToView * item.localToWorld;
      glLoadMatrixf(&mv.m[0][0]);
      const Mesh& mesh = *item.mesh;
      // These calls only store addresses; GL reads the arrays at glDrawElements, so the mesh data
      // has to stay in place until then.
      glVertexPointer(3, GL_FLOAT, 0, mesh.vertices().data());
      glNormalPointer(GL_FLOAT, 0, mesh.normals().data());
      glTexCoordPointer(2, GL_FLOAT, 0, mesh.uv().data());
      for (int sub = 0; sub < mesh.subMeshCount(); ++sub) {
        auto tris = mesh.GetTriangles(sub);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(tris.size()), GL_UNSIGNED_INT, tris.data());
      }
    }
    // Waits until the drawing is complete; without it the timer in Peer could stop while
    // llvmpipe's threads still work, and Save could copy a half-drawn buffer.
    glFinish();
  }

  void Save(const char* name) {
    RenderTexture t(kWidth, kHeight);
    std::memcpy(t.colorBuffer().data(), buffer_.data(), buffer_.size());
    WritePicture(name, t);
  }

 private:
  const Room& room_;
  OSMesaContext ctx_ = nullptr;
  std::vector<unsigned char> buffer_;
  GLuint texture_ = 0;
};

// A child process drawing with llvmpipe at a fixed thread count; one byte asks for a
// frame, the answer is the seconds it took.
class Peer {
 public:
  // The child for a thread count is forked at the first request and kept for later calls and
  // repetitions. The static map ends the children when this process exits normally.
  static Peer& For(int threads) {
    static std::map<int, std::unique_ptr<Peer>> peers;
    auto& slot = peers[threads];
    if (!slot) slot.reset(new Peer(threads));
    return *slot;
  }
  // A child forked later inherits the pipe ends of earlier peers, so closing ask_ here need not
  // give this child an end of input. SIGTERM stops it in any case, and waitpid reaps it.
  ~Peer() {
    if (pid_ > 0) {
      close(ask_);
      close(answer_);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Blocks until the child answers, one request at a time. The time is taken in the child, so the
  // pipe's delay and the child's start-up are not part of it. A failed write or a short read gives
  // -1.
  double Frame() {
    char c = 'f';
    double seconds = -1;
    if (write(ask_, &c, 1) != 1 || read(answer_, &seconds, sizeof seconds) != sizeof seconds) return -1;
    return seconds;
  }

 private:
  explicit Peer(int threads) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) std::_Exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      // The child's own copy of the write end would otherwise keep its read from ever seeing the
      // end of input.
      close(toChild[1]);
      close(toParent[0]);
      // Both variables have to be set before GlRoom creates the context.
      setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
      setenv("GALLIUM_DRIVER", "llvmpipe", 1);
      Room room(false);
      GlRoom gl(room);
      // An untimed frame first, so that one-time work such as compiling shaders does not fall on
      // the first answer.
      gl.Render();
      if (threads == 1) gl.Save("room-llvmpipe.png");
      char c;
      while (read(toChild[0], &c, 1) == 1) {
        auto start = std::chrono::steady_clock::now();
        gl.Render();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (write(toParent[1], &s, sizeof s) != sizeof s) break;
      }
      // Leaves without running static destructors or flushing stdio. The forked copy of the peers
      // map would otherwise signal the sibling children, and benchmark output still buffered at
      // the fork would be printed twice.
      std::_Exit(0);
    }
    // With toParent[1] still open here, a read after the child's death would wait forever instead
    // of returning 0.
    close(toChild[0]);
    close(toParent[1]);
    ask_ = toChild[1];
    answer_ = toParent[0];
  }
  pid_t pid_ = -1;
  int ask_ = -1, answer_ = -1;
};

// ---------------------------------------------------------------- the benchmarks

void BM_RoomOurs(benchmark::State& state) {
  // The library calls this function again for each argument set, each repetition and while it
  // searches for an iteration count; static keeps the scene from being rebuilt.
  static Room room(false);
  RenderTexture target(kWidth, kHeight);
  RenderOptions options{static_cast<int>(state.range(0)), state.range(1) != 0};
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    RenderView(room.view, room.items, std::span(&room.sun, 1), room.settings, room.globals, target, options);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only RenderView is timed, just as the child times only GlRoom::Render, so the two results
    // compare like with like.
    state.SetIterationTime(s);
    total += s;
    benchmark::DoNotOptimize(target.colorBuffer().data());
  }
  // Both single-threaded argument sets, {1, 1} and {1, 0}, pass this test, so the later run's
  // picture replaces the earlier one.
  if (state.range(0) == 1) WritePicture("room-ours.png", target);
  state.counters["fps"] = static_cast<double>(state.iterations()) / std::max(total, 1e-9);
  state.counters["triangles"] = static_cast<double>(room.triangles);
}

void BM_RoomLlvmpipe(benchmark::State& state) {
  Peer& peer = Peer::For(static_cast<int>(state.range(0)));
  double total = 0;
  for (auto _ : state) {
    double s = peer.Frame();
    if (s < 0) {
      state.SkipWithError("the llvmpipe process did not answer");
      break;
    }
    state.SetIterationTime(s);
    total += s;
  }
  // The floor of 1e-9 avoids a division by zero when the first request fails and total is still 0.
  state.counters["fps"] = static_cast<double>(state.iterations()) / std::max(total, 1e-9);
}

// The room with the procedural sky (ours only: the peer has no such background).
void BM_RoomWithSkyOurs(benchmark::State& state) {
  static Room room(true);
  RenderTexture target(kWidth, kHeight);
  RenderOptions options{static_cast<int>(state.range(0))};
  for (auto _ : state) {
    RenderView(room.view, room.items, std::span(&room.sun, 1), room.settings, room.globals, target, options);
    benchmark::DoNotOptimize(target.colorBuffer().data());
  }
}

// The process id keeps concurrent runs apart, and leftovers under a reused id are removed. The
// directory itself is not created here.
std::filesystem::path BenchDir(const char* tag) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("tarvel-bench-") + tag + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

// The lobby scene as the app builds it, with a world-space board of text in front of the head.
struct Lobby {
  std::unique_ptr<Player> player;
  Camera* camera = nullptr;
  ui::Text* body = nullptr;
  std::filesystem::path dir = BenchDir("lobby");

  Lobby() {
    PlayerOptions o;
    o.dataDir = dir;
    o.assetsDir = std::filesystem::path(TARVEL_SOURCE_DIR) / "assets";
    o.echoLog = false;
    o.simulatedClock = true;
    // Install comes before firstScene is assigned, so the scene named here is the one that counts;
    // both have to precede the move into the Player.
    Tarvel::Scenes::Install(o);
    o.firstScene = "XRPlayground";
    player = std::make_unique<Player>(std::move(o));
    player->Boot();
    // Camera::main and GameObject::Create take no player argument, so the scope has to be open
    // before they are used.
    PlayerScope scope(*player);
    player->RunFrames(3);
    camera = Camera::main();
    GameObject* board = GameObject::Create("BenchBoard");
    auto* canvas = board->AddComponent<ui::Canvas>();
    canvas->renderMode = ui::RenderMode::WorldSpace;
    // 1100 by 920 canvas units at 0.00165 make a board about 1.82 by 1.52 world units. It is
    // placed 1.85 along world z from the camera, whichever way the camera turns.
    board->GetComponent<ui::RectTransform>()->sizeDelta = {1100, 920};
    board->transform().set_localScale(Vector3::one() * 0.00165f);
    board->transform().set_position(camera->transform().position() + Vector3{0, -0.08f, 1.85f});
    // `min` and `max` are fractions of the board: {0.05, 0.88} to {0.95, 0.98} is a strip near the
    // top.
    auto child = [&](const char* name, Vector2 min, Vector2 max) {
      GameObject* go = GameObject::Create(name);
      go->transform().SetParent(&board->transform(), false);
      go->AddComponent<ui::RectTransform>()->Stretch(min, max);
      return go;
    };
    child("Panel", {0, 0}, {1, 1})->AddComponent<ui::Image>()->color = {0.06f, 0.14f, 0.12f, 0.96f};
    auto* title = child("Title", {0.05f, 0.88f}, {0.95f, 0.98f})->AddComponent<ui::Text>();
    title->text = "Tarvel Lobby";
    title->fontSize = 44;
    title->fontStyle = ui::FontStyle::Bold;
    title->color = {0.95f, 0.78f, 0.40f, 1};
    title->alignment = ui::TextAnchor::MiddleCenter;
    body = child("Status", {0.06f, 0.1f}, {0.94f, 0.86f})->AddComponent<ui::Text>();
    body->fontSize = 22;
    body->color = Color::white();
    // Characters outside ASCII are spelled as UTF-8 bytes. The space after each sequence also ends
    // the hex escape; a following hex digit would be read as part of it.
    for (int i = 0; i < 24; ++i)
      body->text += "Signed in as Dev Learner \xC2\xB7 workplace CODE42 \xE2\x80\x94 choose a mode \xE2\x86\x92 HOST\n";
    // Each button is 0.05 high at a step of 0.06, leaving gaps of 0.01; the last spans 0.76 to
    // 0.81. They overlap the right part of the status text's area.
    for (int i = 0; i < 12; ++i) {
      float y = 0.1f + 0.06f * static_cast<float>(i);
      child("Btn", {0.7f, y}, {0.9f, y + 0.05f})->AddComponent<ui::Image>()->color = {0.12f, 0.38f, 0.28f, 1};
    }
  }
  // The player goes first, so nothing of it is still using the data directory when that is
  // deleted.
  ~Lobby() {
    player.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_LobbyWithTextBoard(benchmark::State& state) {
  static Lobby lobby;
  PlayerScope scope(*lobby.player);
  Graphics::Of(*lobby.player).renderOptions.threads = static_cast<int>(state.range(0));
  RenderTexture target(kWidth, kHeight);
  for (auto _ : state) {
    lobby.camera->RenderTo(target);
    benchmark::DoNotOptimize(target.colorBuffer().data());
  }
  WritePicture("lobby-board.png", target);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The board's text stays the same: no layout and no glyph is made again per frame.
void BM_UnchangedTextBoard(benchmark::State& state) {
  static Lobby lobby;
  PlayerScope scope(*lobby.player);
  ui::UiSystem& ui = ui::UiSystem::Of(*lobby.player);
  UiDrawList list;
  // One full render before the counts are read, so the first layout and glyphs are not charged to
  // the measured frames.
  lobby.camera->RenderTo(*std::make_unique<RenderTexture>(kWidth, kHeight));
  std::size_t layouts = ui.layoutCount(), glyphs = ui.atlas().rasterizedCount();
  for (auto _ : state) {
    list.Clear();
    // Only the draw list is built; no pixel is drawn inside the timed loop.
    ui::CollectUi(*lobby.camera, kWidth, kHeight, list);
    benchmark::DoNotOptimize(list.vertices.data());
  }
  // The difference from the count before the loop, per iteration: 0 means nothing was laid out
  // again, 1 means one layout in each frame.
  state.counters["layoutsPerFrame"] =
      static_cast<double>(ui.layoutCount() - layouts) / static_cast<double>(state.iterations());
  state.counters["glyphsPerFrame"] =
      static_cast<double>(ui.atlas().rasterizedCount() - glyphs) / static_cast<double>(state.iterations());
  state.counters["quads"] = static_cast<double>(list.indices.size() / 6);
}

// The same board with its text changed every frame, for comparison.
void BM_ChangingTextBoard(benchmark::State& state) {
  static Lobby lobby;
  PlayerScope scope(*lobby.player);
  UiDrawList list;
  int n = 0;
  std::string base = lobby.body->text;
  for (auto _ : state) {
    // Built from `base` each time, so the text does not grow from frame to frame. The base ends in
    // a newline, so the number stands on a line of its own, and it differs at each iteration.
    lobby.body->text = base + std::to_string(n++);
    list.Clear();
    ui::CollectUi(*lobby.camera, kWidth, kHeight, list);
    benchmark::DoNotOptimize(list.vertices.data());
  }
  // The static lobby serves the next call too; without this, that call would take the last number
  // into its base.
  lobby.body->text = base;
}

// Arguments: threads, and whether the pixel loop may use the widest vectors (AVX2).
BENCHMARK(BM_RoomOurs)->Args({1, 1})->Args({4, 1})->Args({8, 1})->Args({1, 0})->Args({8, 0})
    ->Unit(benchmark::kMillisecond)->UseManualTime();
// The thread counts match those of BM_RoomOurs. Manual time is needed because the work happens in
// another process, whose CPU time this one does not see.
BENCHMARK(BM_RoomLlvmpipe)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RoomWithSkyOurs)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time, since the CPU time of the calling thread would leave out work done on other threads.
BENCHMARK(BM_LobbyWithTextBoard)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnchangedTextBoard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangingTextBoard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
