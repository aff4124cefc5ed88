#pragma once
// A small writer of binary glTF 2.0 files for tests, benchmarks and fuzz seeds: a scene described
// in plain structs becomes the bytes of a .glb, valid unless a defect is asked for. Valid files keep
// to the format closely enough to load in other glTF readers.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace glbtool {

// One triangle-list primitive. Empty arrays are left out of the file.
struct Primitive {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> normals;    // x, y, z per vertex
  std::vector<float> uvs;        // u, v per vertex
  std::vector<std::uint32_t> indices;
  int indexBits = 16;  // 8, 16 or 32: the index component type
  int material = -1;   // -1: none
  // Bytes between the starts of successive vertices in the position, normal and uv views; 0 packs
  // them tightly. Larger strides leave zero padding after each vertex.
  int vertexStride = 0;
};

struct Node {
  std::string name;  // empty: left out
  int mesh = -1;     // -1: none
  std::vector<int> children;
  std::optional<std::array<float, 16>> matrix;  // column-major
  std::optional<std::array<float, 3>> translation, scale;
  std::optional<std::array<float, 4>> rotation;  // x, y, z, w
};

struct Material {
  std::array<float, 4> baseColor{1, 1, 1, 1};
  int image = -1;  // base colour texture by image index; -1: none
  std::optional<std::array<float, 3>> emissive;
  int emissiveImage = -1;
};

struct Scene {
  std::vector<Node> nodes;
  std::vector<std::vector<Primitive>> meshes;
  std::vector<Material> materials;
  std::vector<std::string> images;  // encoded PNG or JPEG bytes, one texture each (texture i -> image i)
  // Root nodes of the one scene; when empty, every node that no other node lists as a child.
  std::vector<int> sceneRoots;
};

// Ways to spoil a file, for tests of readers that must survive bad input.
struct Defects {
  bool wrongMagic = false;
  std::size_t truncateTo = 0;  // cut the finished file to this many bytes; 0: keep it whole
  bool noBinChunk = false;
  bool wrongBinType = false;
  // Chunk length fields written in place of the true ones, as their low 32 bits (so 0xFFFFFFFF
  // reads as -1 to a signed reader); negative: the true length.
  std::int64_t jsonLengthOverride = -1;
  std::int64_t binLengthOverride = -1;
  // Applied to the finished document before it is written: for edge cases such as negative byte
  // lengths, accessor offsets past the buffer or huge counts.
  std::function<void(nlohmann::json&)> editJson;
};

// The document and binary buffer before the container is laid out.
struct Parts {
  nlohmann::json json;
  std::string bin;
};

Parts BuildParts(const Scene& scene);
std::string WriteGlb(const Scene& scene, const Defects& defects = {});

// Container layout constants, shared with tests that check the bytes.
inline constexpr std::uint32_t Magic = 0x46546C67;     // "glTF"
inline constexpr std::uint32_t JsonChunk = 0x4E4F534A;  // "JSON"
inline constexpr std::uint32_t BinChunk = 0x004E4942;   // "BIN\0"

}  // namespace glbtool
