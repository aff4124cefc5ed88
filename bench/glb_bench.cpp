// The workplace model loader against a reference glTF reader on the same in-memory files made by
// the project's writer: parse only, parse + bake to model-space vertex and index arrays, and image
// decoding; and its document reader against a reference JSON parser and a plain copy of the same
// JSON chunk. Prints MB/s per run and, at the end, how many times faster ours is per file and stage.
//
//   build-x/glb_bench [--benchmark_repetitions=5]   (medians are used when repeated)
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "app/session/TqWireRecords.h"
#include "app/shared/TarvelLobbyBoardCalls.h"
#include "app/signin/AuthSession.h"
#include "app/workplace/TarvelMiniJson.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "app/workplace/TarvelSiteAtmosphere.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "app/workplace/TarvelWorkplaceGlb.h"
#include "devserver/lib/DevServer.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"
#include "platform/json/Json.h"
#include "platform/core/Player.h"
#include "platform/core/Routine.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Texture.h"
#include "tools/glb/GlbWriter.h"

namespace {

using Glb = Tarvel::XR::TarvelWorkplaceGlb;
using engine::Vector2;
using engine::Vector3;

// Views the string's bytes without copying them, so the string must outlive the span.
std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A bumpy grid of about `vertices` vertices with normals and uvs, 16-bit indices.
glbtool::Primitive Grid(int vertices, float seed) {
  // The root is rounded down: 400 vertices give exactly 20 by 20, while 1000 give 31 by 31, which
  // is 961. The minimum of 2 leaves at least one cell to make triangles from.
  const int side = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(vertices))));
  glbtool::Primitive grid;
  for (int z = 0; z < side; ++z)
    for (int x = 0; x < side; ++x) {
      // The seed shifts the sine wave, so the grids of different nodes hold different heights.
      grid.positions.insert(grid.positions.end(), {x * 0.1f, std::sin(x * 0.3f + seed) * 0.05f, z * 0.1f});
      grid.normals.insert(grid.normals.end(), {0, 1, 0});
      grid.uvs.insert(grid.uvs.end(), {x / float(side), z / float(side)});
    }
  for (int z = 0; z + 1 < side; ++z)
    for (int x = 0; x + 1 < side; ++x) {
      // Vertices lie row after row, so with a side of 20 the cell at x = 3, z = 2 has the corners
      // 43 and 44, and 63 and 64 in the next row.
      const auto at = [&](int dx, int dz) { return static_cast<std::uint32_t>((z + dz) * side + x + dx); };
      // Both triangles wind so that their geometric normal points up, which agrees with the stored
      // normals.
      grid.indices.insert(grid.indices.end(), {at(0, 0), at(0, 1), at(1, 0), at(1, 0), at(0, 1), at(1, 1)});
    }
  // Sixteen bits reach index 65535: a side of 255 (65025 vertices) still fits, and a side of 256
  // (65536) moves to 32 bits.
  grid.indexBits = side * side > 65535 ? 32 : 16;
  grid.material = 0;
  return grid;
}

// The smooth red and green ramps compress well and the random blue does not, so the decoder meets
// both. The fixed generator seed gives the same picture on each run. At size 1024, x / 4 covers 0
// to 255; a larger size would wrap in the cast.
std::string NoisyPng(int size) {
  engine::Texture2D texture(size, size, engine::TextureFormat::RGB24, false);
  std::mt19937 random(7);
  std::vector<engine::Color32> pixels(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      pixels[static_cast<std::size_t>(y) * size + x] = {static_cast<std::uint8_t>(x / 4), static_cast<std::uint8_t>(y / 4),
                                                        static_cast<std::uint8_t>(random() % 64), 255};
  texture.SetPixels32(pixels);
  return engine::EncodeToPNG(texture);
}

// `meshNodes` mesh nodes of `verticesPerNode` each under one root, and `stations` station nodes.
std::string Workplace(int meshNodes, int verticesPerNode, int stations, bool textured) {
  glbtool::Scene scene;
  glbtool::Material material;
  material.baseColor = {0.6f, 0.6f, 0.55f, 1};
  if (textured) {
    material.image = 0;
    scene.images = {NoisyPng(1024)};
  }
  scene.materials = {material};
  glbtool::Node root;
  root.name = "Site";
  // A turn of 45 degrees about y, written as the sine and cosine of 22.5 degrees, so that baking a
  // child needs a real matrix product and not just a shift.
  root.rotation = std::array<float, 4>{0, 0.3826834f, 0, 0.9238795f};
  scene.nodes.push_back(root);
  for (int i = 0; i < meshNodes; ++i) {
    scene.meshes.push_back({Grid(verticesPerNode, float(i))});
    glbtool::Node node;
    node.name = "Part_" + std::to_string(i);
    node.mesh = i;
    // Forty parts to a row, 4 units apart: part 85 lands at x = 20, z = 8.
    node.translation = std::array<float, 3>{float(i % 40) * 4, 0, float(i / 40) * 4};
    // The size before the push is the index the new node is about to take. The root is reached
    // through the vector on each pass, because push_back may move the nodes.
    scene.nodes[0].children.push_back(static_cast<int>(scene.nodes.size()));
    scene.nodes.push_back(node);
  }
  for (int i = 0; i < stations; ++i) {
    glbtool::Node node;
    // A station is a node without a mesh, and BakeReference recognises it by this name prefix.
    node.name = "TQ_Station_" + std::to_string(i + 1);
    node.translation = std::array<float, 3>{float(i % 100), 0, float(i / 100)};
    scene.nodes[0].children.push_back(static_cast<int>(scene.nodes.size()));
    scene.nodes.push_back(node);
  }
  return glbtool::WriteGlb(scene);
}

// One generated model and its name, which is also the last part of its benchmarks' names and the
// key by which PrintRatios finds them.
struct File {
  std::string name;
  std::string bytes;
  bool textured = false;
  // The JSON chunk.
  std::string_view json() const {
    // A GLB file starts with a 12-byte header, followed by the JSON chunk's 4-byte length and
    // 4-byte type, so the length is at byte 12 and the text at byte 20. The format is
    // little-endian, and the plain copy relies on the host being so too. The returned view points
    // into bytes.
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    return std::string_view(bytes).substr(20, length);
  }
};

// Built once, on first use, and constant afterwards, as the registered runs keep pointers to its
// elements. "medium" has 500 x 400 = 200,000 vertices and "large" 2000 x 961 = 1,922,000;
// "json_heavy" puts 20,000 stations beside one small mesh, so that nearly all its bytes are JSON.
const std::vector<File>& Files() {
  static const std::vector<File> files = [] {
    std::vector<File> f;
    f.push_back({"small", Workplace(8, 400, 2, false)});
    f.push_back({"medium", Workplace(500, 400, 0, false)});
    f.push_back({"large", Workplace(2000, 1000, 0, false)});
    f.push_back({"json_heavy", Workplace(1, 400, 20000, false)});
    f.push_back({"textured", Workplace(500, 400, 0, true), true});
    return f;
  }();
  return files;
}

// ---- the reference reader, and the same bake written over its model ----

bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  // Reports success without decoding anything, which keeps image work out of the reference's parse
  // and bake times.
  return true;
}

// The reader's error and warning texts are dropped; callers go by the returned flag.
bool LoadReference(tinygltf::Model& model, const std::string& glb, bool decodeImages) {
  tinygltf::TinyGLTF loader;
  if (!decodeImages) loader.SetImageLoader(&SkipImage, nullptr);
  std::string err, warn;
  return loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                     static_cast<unsigned int>(glb.size()));
}

Glb::Matrix LocalOf(const tinygltf::Node& node) {
  // A glTF node gives either a matrix or separate translation, rotation and scale. The reader
  // leaves the matrix empty in the second case, so its size tells them apart.
  if (node.matrix.size() == 16) {
    Glb::Matrix m;
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(node.matrix[i]);
    return m;
  }
  // A part missing from the file is an empty vector here, so its loop does nothing and our node's
  // default stays. The project's own Local then composes the matrix, so both sides of the
  // comparison use the same maths.
  Glb::Node ours;
  for (std::size_t i = 0; i < node.translation.size() && i < 3; ++i) ours.translation[i] = float(node.translation[i]);
  for (std::size_t i = 0; i < node.rotation.size() && i < 4; ++i) ours.rotation[i] = float(node.rotation[i]);
  for (std::size_t i = 0; i < node.scale.size() && i < 3; ++i) ours.scale[i] = float(node.scale[i]);
  return Glb::Local(ours);
}

// Returns the address of the accessor's first element and sets the step between elements. A
// byteStride of 0 means tightly packed, so the element size takes its place: 12 bytes for three
// floats, 8 for two. The accessor's bufferView is used as an index directly and must be valid.
const std::uint8_t* DataOf(const tinygltf::Model& model, const tinygltf::Accessor& accessor, std::size_t& stride,
                           std::size_t element) {
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
  stride = view.byteStride ? view.byteStride : element;
  return model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset + accessor.byteOffset;
}

// Works in two passes: first a world matrix for each node the scene reaches, then the arrays of
// each primitive in model space with z mirrored. The returned total is counted the way TotalOf
// counts ours, and it gives the timed loop a result that depends on the whole bake.
std::size_t BakeReference(const tinygltf::Model& model) {
  std::vector<std::optional<Glb::Matrix>> world(model.nodes.size());
  static constexpr Glb::Matrix Identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<std::pair<int, int>> stack;
  // The reader leaves defaultScene at -1 when the file names none; max turns that into the first
  // scene.
  for (const int root : model.scenes[static_cast<std::size_t>(std::max(model.defaultScene, 0))].nodes) {
    stack.push_back({root, -1});
    while (!stack.empty()) {
      const auto [node, parent] = stack.back();
      stack.pop_back();
      // A node that was already placed keeps its first matrix, which also ends the walk if the
      // children form a cycle.
      if (world[node]) continue;
      // Children are pushed only after their parent's matrix is stored, so the parent's entry has
      // a value by the time it is read here.
      world[node] = Glb::Mul(parent < 0 ? Identity : *world[parent], LocalOf(model.nodes[node]));
      const auto& children = model.nodes[node].children;
      // Pushed in reverse, so that they come off the stack in the order of the file.
      for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({*c, node});
    }
  }
  std::vector<Glb::BakedPrimitive> out;
  std::size_t stations = 0;
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    // A node the chosen scene does not reach has no matrix and is left out.
    if (!world[n]) continue;
    const tinygltf::Node& node = model.nodes[n];
    if (node.mesh < 0) {
      if (node.name.rfind("TQ_Station_", 0) == 0) ++stations;
      continue;
    }
    const Glb::Matrix& m = *world[n];
    for (const tinygltf::Primitive& p : model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
      Glb::BakedPrimitive baked;
      baked.name = node.name;
      const tinygltf::Accessor& pa = model.accessors[static_cast<std::size_t>(p.attributes.at("POSITION"))];
      std::size_t stride = 0;
      const std::uint8_t* at = DataOf(model, pa, stride, 12);
      baked.vertices.resize(pa.count);
      for (std::size_t i = 0; i < pa.count; ++i, at += stride) {
        Vector3 v;
        std::memcpy(&v, at, 12);
        // The matrix is column by column, with the translation in m[12] to m[14]. Negating z turns
        // glTF's right-handed space into a left-handed one: a point at z = 4 is baked at z = -4.
        baked.vertices[i] = {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                             -(m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14])};
      }
      // The upward default serves primitives without normals, and also the vertices beyond the end
      // of a shorter normal accessor, as the loop below stops at the smaller count.
      baked.normals.assign(pa.count, Vector3{0, 1, 0});
      if (const auto it = p.attributes.find("NORMAL"); it != p.attributes.end()) {
        const tinygltf::Accessor& na = model.accessors[static_cast<std::size_t>(it->second)];
        at = DataOf(model, na, stride, 12);
        for (std::size_t i = 0; i < std::min(na.count, pa.count); ++i, at += stride) {
          Vector3 v;
          std::memcpy(&v, at, 12);
          // A direction takes no translation, so only the upper 3 x 3 part is used, and the length
          // is restored because a scale would change it.
          const Vector3 d = Vector3{m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                                    m[2] * v.x + m[6] * v.y + m[10] * v.z}
                                .normalized();
          baked.normals[i] = {d.x, d.y, -d.z};
        }
      }
      const tinygltf::Accessor& ia = model.accessors[static_cast<std::size_t>(p.indices)];
      // 5123 and 5125 are glTF's codes for 16-bit and 32-bit unsigned integers; any other type is
      // read as single bytes.
      const std::size_t size = ia.componentType == 5123 ? 2 : ia.componentType == 5125 ? 4 : 1;
      at = DataOf(model, ia, stride, size);
      // Steps by the element size and not by the stride DataOf set, since glTF packs indices
      // tightly.
      const auto index = [&](std::size_t i) -> std::uint32_t {
        if (size == 1) return at[i];
        if (size == 2) {
          std::uint16_t v;
          std::memcpy(&v, at + 2 * i, 2);
          return v;
        }
        std::uint32_t v;
        std::memcpy(&v, at + 4 * i, 4);
        return v;
      };
      for (std::size_t t = 0; t + 2 < ia.count; t += 3) {
        const std::uint32_t a = index(t), b = index(t + 1), c = index(t + 2);
        // A triangle with an index out of range is dropped whole. Mirroring z turns triangles
        // inside out, and the order a, c, b turns them back.
        if (a < pa.count && b < pa.count && c < pa.count) baked.triangles.insert(baked.triangles.end(), {a, c, b});
      }
      bool down = false, up = false;
      for (std::size_t t = 0; t + 2 < baked.triangles.size() && !up; t += 3) {
        const Vector3 a = baked.vertices[baked.triangles[t]], b = baked.vertices[baked.triangles[t + 1]],
                      c = baked.vertices[baked.triangles[t + 2]];
        // This is the y part of the triangle's cross product: a = (0,0,0), b = (0,0,1), c =
        // (1,0,0) gives 1 * 1 - 0 * 0 = 1, facing up. The small threshold ignores vertical and
        // degenerate triangles. The search ends at the first upward one, which for the grids made
        // here is the first triangle.
        const float facing = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
        up = facing > 1e-5f;
        down = down || facing < -1e-5f;
      }
      // Turns over only a primitive that has downward triangles and not a single upward one; a
      // closed box has both and stays as it is.
      if (down && !up)
        for (std::size_t t = 0; t + 2 < baked.triangles.size(); t += 3) std::swap(baked.triangles[t + 1], baked.triangles[t + 2]);
      baked.uvs.assign(pa.count, Vector2{0, 0});
      if (const auto it = p.attributes.find("TEXCOORD_0"); it != p.attributes.end()) {
        const tinygltf::Accessor& ua = model.accessors[static_cast<std::size_t>(it->second)];
        at = DataOf(model, ua, stride, 8);
        // A uv accessor shorter than the positions is ignored whole, leaving zeros.
        if (ua.count >= pa.count)
          for (std::size_t i = 0; i < pa.count; ++i, at += stride) {
            Vector2 v;
            std::memcpy(&v, at, 8);
            // glTF measures v from the top of the image and the baked arrays from the bottom, so
            // 0.25 becomes 0.75.
            baked.uvs[i] = {v.x, 1 - v.y};
          }
      }
      out.push_back(std::move(baked));
    }
  }
  std::size_t total = stations;
  for (const auto& p : out) total += p.vertices.size() + p.triangles.size();
  return total;
}

std::size_t TotalOf(const Glb::Baked& baked) {
  std::size_t total = baked.stations.size();
  for (const auto& p : baked.primitives) total += p.vertices.size() + p.triangles.size();
  return total;
}

// ---- the runs ----

void ParseOurs(benchmark::State& state, const File* file) {
  for (auto _ : state) {
    std::span<const std::uint8_t> bin;
    Glb::Doc doc = Glb::Parse(Span(file->bytes), bin);
    benchmark::DoNotOptimize(doc.nodes.data());
  }
  // The rate is based on the whole file, even for runs that touch only part of it, so MB/s
  // compares readers on one file better than it compares files.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

void ParseReference(benchmark::State& state, const File* file) {
  for (auto _ : state) {
    tinygltf::Model model;
    if (!LoadReference(model, file->bytes, false)) state.SkipWithError("reference load failed");
    benchmark::DoNotOptimize(model.nodes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

void BakeOurs(benchmark::State& state, const File* file) {
  // Bake takes the raw file and parses it itself, so its counterpart times LoadReference and
  // BakeReference together.
  for (auto _ : state) benchmark::DoNotOptimize(TotalOf(Glb::Bake(Span(file->bytes))));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

void BakeReferenceRun(benchmark::State& state, const File* file) {
  for (auto _ : state) {
    tinygltf::Model model;
    if (!LoadReference(model, file->bytes, false)) state.SkipWithError("reference load failed");
    benchmark::DoNotOptimize(BakeReference(model));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

// The JSON chunk alone: our document reader, the reference parser (its parser object reused across
// runs and the text padded beforehand, as that parser is meant to be used) and a copy of the bytes.
void ReadOurs(benchmark::State& state, const File* file) {
  const std::string_view json = file->json();
  for (auto _ : state) {
    const Tarvel::XR::JDocument doc = Tarvel::XR::MiniJson::Parse(json);
    benchmark::DoNotOptimize(doc.map().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

void ReadSimdjson(benchmark::State& state, const File* file) {
  // simdjson may read a little past the end of its text and needs padding there; the padded copy
  // is made before timing starts.
  const simdjson::padded_string json(file->json());
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element doc;
    if (parser.parse(json).get(doc) != simdjson::SUCCESS) state.SkipWithError("reference parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

void ReadCopy(benchmark::State& state, const File* file) {
  const std::string_view json = file->json();
  std::string copy(json.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), json.data(), json.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}

// Parse and decode every image, as each reader does it.
void DecodeOurs(benchmark::State& state, const File* file) {
  // The parse stays inside the timed loop because the reference decodes while it loads; both
  // figures are then parse plus decode.
  for (auto _ : state) {
    std::span<const std::uint8_t> bin;
    Glb::Doc doc = Glb::Parse(Span(file->bytes), bin);
    for (std::size_t i = 0; i < doc.images.size(); ++i)
      if (!Glb::TextureOf(doc, static_cast<int>(i))) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

void DecodeReference(benchmark::State& state, const File* file) {
  for (auto _ : state) {
    tinygltf::Model model;
    // Also checks that the first image really holds pixels, since a load that decoded nothing
    // would make the comparison meaningless.
    if (!LoadReference(model, file->bytes, true) || model.images.empty() || model.images[0].image.empty())
      state.SkipWithError("reference decode failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

// The frame-stepped build of one file in a player: each iteration is one whole build, timed frame
// by frame (the start, which parses, counts as a frame). Reports the longest and the median frame,
// the median start, and the longest frame after the start.
struct Host : engine::Behaviour {};

void SpreadFrames(benchmark::State& state, const File* file) {
  engine::PlayerOptions options;
  options.name = "bench";
  options.dataDir = std::filesystem::temp_directory_path() / "tarvel-glb-bench";
  options.echoLog = false;
  options.scenes.emplace_back("Bench", [] {});
  options.firstScene = "Bench";
  engine::Player player(options);
  player.Boot();
  const std::vector<std::uint8_t> bytes(file->bytes.begin(), file->bytes.end());
  std::vector<double> frames;
  double longest = 0, longestLater = 0;
  std::vector<double> firstFrames;
  for (auto _ : state) {
    engine::PlayerScope scope(player);
    Host* host = engine::GameObject::Create("Host")->AddComponent<Host>();
    engine::GameObject* built = nullptr;
    bool done = false;
    // Runs one step, records its time as one frame and keeps the longest over all iterations.
    const auto timed = [&](const auto& step) {
      const auto begin = std::chrono::steady_clock::now();
      step();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      frames.push_back(ms);
      longest = std::max(longest, ms);
    };
    // Copied before the frame timer starts, because the build takes the vector over and the copy
    // is not part of its work.
    std::vector<std::uint8_t> copy = bytes;  // the caller's download, handed over
    timed([&] {
      // The callback writes to this iteration's locals by reference, so the loop below must run
      // until it has been called.
      host->StartRoutine(Glb::BuildSpread(std::move(copy), [&](engine::GameObject* root, const std::string*) {
        built = root;
        done = true;
      }));
    });
    // The start is the latest entry, and the entries after it belong to this build: with the start
    // at 40, the later frames begin at 41.
    const std::size_t first = frames.size() - 1;
    while (!done) timed([&] { player.Step(); });
    for (std::size_t i = first + 1; i < frames.size(); ++i) longestLater = std::max(longestLater, frames[i]);
    firstFrames.push_back(frames[first]);
    // Destroying the built model and the 40 frames after it stay out of the measured time, and the
    // next build starts without them.
    state.PauseTiming();
    engine::Object::Destroy(built);
    engine::Object::Destroy(&host->gameObject());
    player.RunFrames(40);
    state.ResumeTiming();
  }
  // Puts only the middle element in its place, which is all a median needs; of 10 frames it is
  // index 5, the upper of the middle two. It reorders the list, so it has to come after the loop
  // that reads frames by position.
  std::nth_element(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2), frames.end());
  state.counters["frames"] = static_cast<double>(frames.size()) / static_cast<double>(state.iterations());
  state.counters["longest_frame_ms"] = longest;
  state.counters["longest_later_frame_ms"] = longestLater;  // after the parsing start
  std::sort(firstFrames.begin(), firstFrames.end());
  state.counters["median_start_ms"] = firstFrames[firstFrames.size() / 2];
  state.counters["median_frame_ms"] = frames[frames.size() / 2];
}

// The medium model through the scene-mode controller's dynamic path, on the wall clock, against the
// dev back end on loopback: from the apply to the workplace entered. The frame in which the download
// ends and the build starts parses the model; every later frame builds at most two nodes. Reports
// that start frame, the longest frame before it (the walk surface, the download's polls) and the
// longest frame after it (goal: under 3 ms).
struct LoadChip : Tarvel::UI::TarvelLobbyBoardCalls {
  // Goes true at the progress message whose text matches exactly, and stays true;
  // DynamicPathFrames clears it before each apply and sorts its frames by it.
  bool building = false;
  void ReportWorkplaceLoad(const std::string& message, float) override { building = building || message == "Loading the workplace"; }
  void PresentScenario() override {}
  void ClearWorkplaceLoad() override {}
  void NotifyWorkplaceFailed(const std::string&) override {}
};

// This thread's CPU time: a frame's own work, without the time the shared machine's scheduler gave
// to other processes while the frame ran.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void DynamicPathFrames(benchmark::State& state, const File* file) {
  devserver::Options serverOptions;
  // This name must match the one at the end of the workplace_glb address below, or the download
  // finds nothing.
  serverOptions.extraMedia = {{"workplace-sim-bench.glb", file->bytes}};
  devserver::DevServer server(serverOptions);
  server.Start();
  engine::PlayerOptions options;
  options.name = "bench";
  options.dataDir = std::filesystem::temp_directory_path() / "tarvel-glb-bench-path";
  options.echoLog = false;
  options.simulatedClock = false;  // frames never wait for the download
  options.scenes.emplace_back("Lobby", [] {
    engine::GameObject* camera = engine::GameObject::Create("Main Camera");
    camera->tag = "MainCamera";
    camera->AddComponent<engine::Camera>();
    engine::GameObject::Create("TQ_LobbyOverlay")->AddComponent<LoadChip>();
    engine::GameObject::Create("TarvelSceneModeController")->AddComponent<Tarvel::Media::TarvelSceneModeController>();
  });
  options.firstScene = "Lobby";
  engine::Player player(options);
  player.Boot();
  std::string json = R"({"mode":"dynamic","scene_config":{"scenario_id":"bench","title":"Bench",)"
                     R"("media":{"scene_place":"simulated_mesh","workplace_glb":")" +
                     server.hostUrl() + R"(/media/workplace-sim-bench.glb"}}})";
  auto join = std::make_shared<const Tarvel::Net::TqSessionJoinResponse>(
      *engine::json::Parse<Tarvel::Net::TqSessionJoinResponse>(json));
  {
    engine::PlayerScope scope(player);
    Tarvel::Auth::AuthSession::Store("bench-token-1", "bench", "Bench", "worker");
    Tarvel::XR::TarvelSiteAtmosphere::PrepareBeds();  // the app's start-up hook does this
  }
  player.RunFrames(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // The two maxima are kept separately, so the longest wall time and the longest CPU time may come
  // from different frames.
  struct Longest {
    double wall = 0, cpu = 0;
    void Take(double w, double c) {
      wall = std::max(wall, w);
      cpu = std::max(cpu, c);
    }
  };
  std::vector<double> startWall, startCpu, buildFrames;
  Longest before, later;
  for (auto _ : state) {
    LoadChip* chip = nullptr;
    engine::Task<void> apply;
    int built = 0;
    const auto timed = [&](const auto& step) {
      const auto begin = std::chrono::steady_clock::now();
      const double cpuBegin = ThreadCpuMs();
      // Read before the step and compared with the flag after it: false then true is the start
      // frame, true both times a later one, false both times an earlier one. For flags F F T T T
      // after five steps, the third is the start and the last two count as built.
      const bool wasBuilding = chip && chip->building;
      step();
      const double cpu = ThreadCpuMs() - cpuBegin;
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      if (!wasBuilding && chip->building) {
        startWall.push_back(wall);
        startCpu.push_back(cpu);
      } else if (chip->building) {
        later.Take(wall, cpu);
        ++built;
      } else {
        before.Take(wall, cpu);
      }
    };
    {
      engine::PlayerScope scope(player);
      chip = engine::FindObjectOfType<LoadChip>();
      chip->building = false;
      auto* controller = engine::FindObjectOfType<Tarvel::Media::TarvelSceneModeController>();
      // The part of the apply that runs before its first suspension is timed as a frame of its
      // own.
      timed([&] { apply = controller->ApplyAsync(join); });
    }
    while (!apply.IsCompleted()) timed([&] { player.Step(); });
    buildFrames.push_back(built);
    // Dismissing the workplace and the five frames that follow are not timed; the next iteration
    // then applies the same response again.
    state.PauseTiming();
    {
      engine::PlayerScope scope(player);
      Tarvel::XR::TarvelWalkableWorkplace::Dismiss();
    }
    player.RunFrames(5);
    state.ResumeTiming();
  }
  // Takes the list by value, so sorting leaves the caller's order alone; an empty list gives 0.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["frames_after_start"] = median(buildFrames);
  state.counters["start_ms"] = median(startWall);
  state.counters["start_cpu_ms"] = median(startCpu);
  state.counters["longest_before_ms"] = before.wall;
  state.counters["longest_before_cpu_ms"] = before.cpu;
  state.counters["longest_later_ms"] = later.wall;
  state.counters["longest_later_cpu_ms"] = later.cpu;
  std::filesystem::remove_all(options.dataDir);
}

// Keeps each run's time (the median when repeated) to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Repeated runs share one name, so each overwrites the one before, and the median, which the
      // library reports after them, is what stays. Other aggregates, such as the mean, are passed
      // over.
      if (run.run_type == Run::RT_Iteration || median) {
        times_[run.run_name.str()] = run.GetAdjustedRealTime();
        if (median) medians_ = true;
      }
    }
  }
  void PrintRatios() const {
    std::printf("\nreference time / our time%s\n", medians_ ? ", medians" : "");
    std::printf("(goals: bake, which is parse + bake, at least 2.5x; the reader at least 0.33x of simdjson)\n");
    std::printf("%-12s %10s %10s %10s %12s %12s\n", "file", "parse", "bake", "decode", "reader", "copy/reader");
    for (const File& file : Files()) {
      std::printf("%-12s", file.name.c_str());
      const auto ratio = [&](const std::string& ours, const std::string& theirs, int width) {
        // The keys must equal the names registered in main. A pair with a missing side, such as a
        // filtered run or the decoding of an untextured file, prints a dash. Times of 30 ms for
        // the reference and 10 ms for ours print 3.00x, the x taking the last column of the width.
        const auto o = times_.find(ours + file.name), t = times_.find(theirs + file.name);
        if (o == times_.end() || t == times_.end() || o->second <= 0)
          std::printf(" %*s", width, "-");
        else
          std::printf(" %*.2fx", width - 1, t->second / o->second);
      };
      for (const char* stage : {"parse", "bake", "decode"})
        ratio(std::string(stage) + "/ours/", std::string(stage) + "/tinygltf/", 10);
      ratio("reader/ours/", "reader/simdjson/", 12);
      // Here the figure is the share of our reading time that a plain copy of the same text would
      // take.
      ratio("reader/ours/", "reader/copy/", 12);
      std::printf("   (%.1f MB, JSON %.2f MB)\n", file.bytes.size() / 1e6, file.json().size() / 1e6);
    }
  }

 private:
  std::map<std::string, double> times_;
  bool medians_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Walking the files builds all the models before the first benchmark runs, so that cost falls
  // into no timed loop.
  for (const File& file : Files()) {
    const File* f = &file;
    benchmark::RegisterBenchmark(("parse/ours/" + file.name).c_str(), ParseOurs, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("parse/tinygltf/" + file.name).c_str(), ParseReference, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("bake/ours/" + file.name).c_str(), BakeOurs, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("bake/tinygltf/" + file.name).c_str(), BakeReferenceRun, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reader/ours/" + file.name).c_str(), ReadOurs, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reader/simdjson/" + file.name).c_str(), ReadSimdjson, f)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reader/copy/" + file.name).c_str(), ReadCopy, f)->Unit(benchmark::kMillisecond);
    if (file.textured) {
      benchmark::RegisterBenchmark(("decode/ours/" + file.name).c_str(), DecodeOurs, f)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("decode/tinygltf/" + file.name).c_str(), DecodeReference, f)->Unit(benchmark::kMillisecond);
    }
  }
  // One iteration is a whole build of many frames, so the count is fixed at 5 and not left for the
  // library to find.
  for (const File& file : Files())
    if (file.name == "medium" || file.name == "textured")
      benchmark::RegisterBenchmark(("spread_frames/ours/" + file.name).c_str(), SpreadFrames, &file)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
  for (const File& file : Files())
    if (file.name == "medium")
      benchmark::RegisterBenchmark(("dynamic_path/ours/" + file.name).c_str(), DynamicPathFrames, &file)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios need both sides of each pair, so they are printed once all the runs are over.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
