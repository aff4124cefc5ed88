#pragma once
// Loads a workplace model from glTF binary bytes. Two layers: the pure one (Parse, WorldMatrices,
// BakeNode, Bake) turns bytes into model-space vertex and index arrays and station positions with no
// engine objects, so it can be measured and fuzzed alone; Build and BuildSpread (in
// TarvelWorkplaceGlbBuild.cpp) turn those arrays into game objects.
//
// Everything read from the file is distrusted: every offset, length, stride, count and index is
// checked against the buffer or list it names before use. A bad node is an error of that node only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/math/Math.h"

namespace engine {
class GameObject;
class Routine;
class Texture2D;
}  // namespace engine

namespace Tarvel::XR {

// A fault of the whole file (bad magic, a JSON chunk that does not fit, a short node matrix).
class GlbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TarvelWorkplaceGlb {
 public:
  static constexpr std::uint32_t Magic = 0x46546C67;     // "glTF"
  static constexpr std::uint32_t BinChunk = 0x004E4942;  // "BIN\0"
  static constexpr std::size_t Max16BitVertices = 65000;
  static constexpr std::string_view StationPrefix = "TQ_Station_";
  static constexpr std::string_view SkipWarning = "[Tarvel] workplace mesh skipped: ";
  static constexpr std::string_view RootName = "TQ_ImportedWorkplace";

  // Column-major, elements 12..14 the translation.
  using Matrix = std::array<float, 16>;

  struct Accessor {
    std::int64_t byteOffset = 0;  // the view's plus the accessor's own
    int byteStride = 0;           // 0 or less: tightly packed
    int count = 0;
    int componentType = 0;
    std::string type;
  };

  struct Prim {
    int indices = -1;
    int material = -1;
    std::vector<std::pair<std::string, int>> attributes;  // in key order
    int Attribute(std::string_view name) const;           // -1 when absent
  };

  struct Node {
    std::string name;
    int mesh = -1;
    int matrixNumbers = -1;  // how many numbers `matrix` had; -1 when absent
    Matrix matrix{};
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::array<float, 3> scale{1, 1, 1};
    std::vector<int> children;
  };

  struct MatInfo {
    std::vector<float> color{0.7f, 0.7f, 0.7f};
    int texture = -1;  // image index
  };

  // One parsed file. Image bytes and the binary buffer are views into the file's bytes, which the
  // caller keeps alive while the document is used.
  struct Doc {
    int scene = 0;
    std::vector<std::vector<int>> scenes;
    std::vector<Node> nodes;
    std::vector<std::vector<Prim>> meshes;
    std::vector<MatInfo> materials;
    std::vector<std::optional<std::span<const std::uint8_t>>> images;
    std::vector<std::shared_ptr<engine::Texture2D>> decoded;  // decode cache, filled by TextureOf
    std::vector<Accessor> accessors;
    // A compression extension the file requires and this loader does not read (mesh or buffer
    // compression); every mesh node is then refused with a warning naming it.
    std::string unreadExtension;
  };

  // One primitive in model space, ready for a mesh.
  struct BakedPrimitive {
    int node = -1;
    std::string name;  // the node's
    std::vector<engine::Vector3> vertices;
    std::vector<engine::Vector3> normals;
    std::vector<engine::Vector2> uvs;
    std::vector<std::uint32_t> triangles;
    bool flipped = false;  // turned to face up: normals must be recomputed from the geometry
    bool indices32 = false;
    engine::Color color{0.7f, 0.7f, 0.7f, 1};
    int image = -1;
  };

  struct Station {
    std::string name;
    engine::Vector3 position;  // in the model root's space
  };

  struct Baked {
    std::vector<BakedPrimitive> primitives;
    std::vector<Station> stations;
    std::vector<std::string> warnings;  // one per skipped node, with the log prefix
  };

  // Header, chunks and the JSON subset. Throws std::invalid_argument("empty workplace") under 20
  // bytes and GlbError for a bad magic or a JSON chunk that does not fit. A missing or malformed
  // binary chunk leaves `bin` empty.
  static Doc Parse(std::span<const std::uint8_t> glb, std::span<const std::uint8_t>& bin);

  // One world matrix per node that a root of the chosen scene reaches (first parent wins, cycles
  // end); none for the rest, and for all when the scene index is unusable. Throws GlbError for a
  // node matrix of fewer than 16 numbers.
  static std::vector<std::optional<Matrix>> WorldMatrices(const Doc& doc);
  static Matrix Local(const Node& node);
  static Matrix Mul(const Matrix& a, const Matrix& b);

  // Appends the node's primitives to `out`; throws std::runtime_error for a fault of the node (an
  // accessor reaching past the buffer, a mesh index not in the file), leaving those already appended.
  static void BakeNode(const Doc& doc, std::span<const std::uint8_t> bin, int nodeIndex, const Matrix& world,
                       std::vector<BakedPrimitive>& out);
  static Station StationOf(const Node& node, const Matrix& world);
  // Parse, world matrices and every reached node, as Build does but without objects.
  static Baked Bake(std::span<const std::uint8_t> glb);

  // Red, green, blue of the primitive's material (clamped, 0.7 where missing), alpha 1.
  static engine::Color MaterialOf(const Doc& doc, int material);
  // Decodes the image once per build (cached in `doc.decoded`); null for a bad index or undecodable
  // bytes, tried again on the next call.
  static std::shared_ptr<engine::Texture2D> TextureOf(Doc& doc, int image);
  // A texture without mip levels, clamped and bilinear; null under 8 bytes or when it does not decode.
  static std::shared_ptr<engine::Texture2D> DecodePhoto(std::span<const std::uint8_t> bytes);

  // The model root "TQ_ImportedWorkplace" at the world origin, one child per primitive and one marker
  // per station. Throws as Parse and WorldMatrices do; node faults are logged as warnings.
  static engine::GameObject* Build(std::span<const std::uint8_t> glb);

  using ReadyCallback = std::function<void(engine::GameObject* root, const std::string* error)>;
  // The same, two counted nodes per frame, for a routine of a component. The callback is called
  // exactly once: with the root, or with no root and the error text.
  static engine::Routine BuildSpread(std::vector<std::uint8_t> glb, ReadyCallback onReady);
};

}  // namespace Tarvel::XR
