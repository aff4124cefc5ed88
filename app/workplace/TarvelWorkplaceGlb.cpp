/*
 * Turns the bytes of a glTF binary into plain arrays and named positions, making no engine
 * objects. Parse splits the container and flattens its JSON into lists that refer to each other by
 * index, WorldMatrices composes a pose for each node reached from the chosen scene, and BakeNode
 * reads a node's buffers and applies its pose; Bake runs them in that order. The result is
 * mirrored in z, so positions, normals, station markers and triangle order all have to follow the
 * mirror together. The binary buffer and the image spans point into the caller's bytes, which must
 * outlive the Doc.
 */
#include "app/workplace/TarvelWorkplaceGlb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/workplace/TarvelMiniJson.h"

namespace Tarvel::XR {
namespace {

using Glb = TarvelWorkplaceGlb;
using Bytes = std::span<const std::uint8_t>;

// glTF componentType codes. Vec3 and Vec2 accept only the float one; Indices treats a code other
// than the two integer ones as one byte wide.
constexpr int FloatComponent = 5126;
constexpr int UnsignedShort = 5123;
constexpr int UnsignedInt = 5125;

// Does no bounds check: the caller has made sure that four bytes follow `offset`. The copy allows
// an offset that is not a multiple of four.
std::uint32_t U32At(Bytes bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;  // little-endian host
}

// The numbers of a buffer view as read, still unchecked. They are tested where an accessor or an
// image puts them to use.
struct View {
  int byteOffset = 0;
  int byteStride = 0;
  int byteLength = 0;
};

// Thrown by BakeNode and its helpers only, so Bake can turn it into one warning and go on with the
// next node.
std::runtime_error NodeFault(const std::string& what) { return std::runtime_error(what); }

// Checks that `count` items, `step` bytes apart and `item` bytes each, from `offset` lie inside a
// buffer of `size` bytes, in 64 bits so that no count or stride can wrap.
bool Fits(std::int64_t offset, std::int64_t count, std::int64_t step, std::int64_t item, std::size_t size) {
  // An empty list passes whatever its offset, so a caller must not form a pointer from that
  // offset; Vec3 and Indices return early for this case.
  if (count == 0) return true;  // nothing is read
  if (offset < 0 || count < 0 || step < 0) return false;
  // The last item needs its own bytes but not the gap after it: offset 100 with 3 items of 12
  // bytes, 16 apart, ends at 100 + 32 + 12 = 144, so a buffer of 144 bytes is enough.
  const std::int64_t last = offset + (count - 1) * step + item;  // count, step < 2^31: no overflow
  return last <= static_cast<std::int64_t>(size);
}

// Narrowing a finite double beyond the float range is undefined; it saturates instead.
float ToFloat(double value) {
  constexpr double Largest = std::numeric_limits<float>::max();
  // NaN fails both comparisons and stays NaN through the cast.
  if (value > Largest) return std::numeric_limits<float>::infinity();
  if (value < -Largest) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The leading numbers of an array replace the defaults; a value that is not an array changes nothing.
void CopyLeading(const J& value, float* target, std::size_t n) {
  if (!value.isList()) return;
  const std::span<const J> list = value.list();
  // A short list leaves the later defaults alone and a long one is cut: a scale of [2, 3] gives 2,
  // 3, 1.
  const std::size_t take = std::min(n, list.size());
  for (std::size_t i = 0; i < take; ++i) {
    const J& element = list[i];
    // An element that is not a number becomes 0 and not the default, so the numbers after it keep
    // their places.
    target[i] = element.isNumber() ? ToFloat(element.number) : 0.0f;
  }
}

std::vector<int> IntList(std::span<const J> values) {
  std::vector<int> ints;
  ints.reserve(values.size());
  // The fallback of -1 keeps the list's length and order, and WorldMatrices passes over it as an
  // index outside the node list.
  for (const J& value : values) ints.push_back(value.AsInt(-1));
  return ints;
}

// Where the VEC3 float items of an accessor lie: null for another type or an index outside the list
// (no data), and throws when they reach past the buffer.
struct Items {
  // Borrowed from the binary buffer; null when there are no items.
  const std::uint8_t* at = nullptr;
  std::size_t count = 0;
  std::size_t step = 0;
};

std::optional<Items> Vec3(const Glb::Doc& doc, Bytes bin, int index) {
  // Also takes the -1 that Prim::Attribute returns for an absent attribute.
  if (index < 0 || index >= static_cast<int>(doc.accessors.size())) return std::nullopt;
  const Glb::Accessor& a = doc.accessors[static_cast<std::size_t>(index)];
  if (a.type != "VEC3" || a.componentType != FloatComponent) return std::nullopt;
  // Items that overlap would let a small buffer claim a huge vertex count.
  if (a.byteStride > 0 && a.byteStride < 12)
    throw NodeFault("accessor " + std::to_string(index) + " has a stride shorter than its items");
  // A stride of zero or less means packed, three floats of 4 bytes each.
  const std::int64_t step = a.byteStride > 0 ? a.byteStride : 12;
  if (!Fits(a.byteOffset, a.count, step, 12, bin.size()))
    throw NodeFault("accessor " + std::to_string(index) + " reaches past the binary buffer");
  // Must come before the pointer arithmetic below, because Fits lets a zero count through with an
  // offset outside the buffer.
  if (a.count == 0) return Items{};
  return Items{bin.data() + a.byteOffset, static_cast<std::size_t>(a.count), static_cast<std::size_t>(step)};
}

// `i` must be below items.count. The floats are copied out because offset and stride come from the
// file and may leave them unaligned.
engine::Vector3 Vec3At(const Items& items, std::size_t i) {
  float v[3];
  std::memcpy(v, items.at + i * items.step, 12);
  return {v[0], v[1], v[2]};
}

// TEXCOORD_0 as (u, 1 - v), when it is a VEC2 float accessor inside the buffer with at least
// `vertices` items; none otherwise.
std::optional<std::vector<engine::Vector2>> Vec2(const Glb::Doc& doc, Bytes bin, int index, std::size_t vertices) {
  // Unlike Vec3 this does not throw: unusable texture coordinates cost the primitive its uvs,
  // which BakeNode fills with zeros, and not the whole node.
  if (index < 0 || index >= static_cast<int>(doc.accessors.size())) return std::nullopt;
  const Glb::Accessor& a = doc.accessors[static_cast<std::size_t>(index)];
  // Refusing a zero count here keeps the empty case of Fits from reaching the pointer arithmetic.
  if (a.type != "VEC2" || a.componentType != FloatComponent || a.count <= 0 || a.byteOffset < 0) return std::nullopt;
  if (a.byteStride > 0 && a.byteStride < 8) return std::nullopt;
  const std::int64_t step = a.byteStride > 0 ? a.byteStride : 8;
  if (!Fits(a.byteOffset, a.count, step, 8, bin.size())) return std::nullopt;
  // Too few items drop the whole set, as a part of it would leave vertices without a uv. Surplus
  // items are left unread.
  if (static_cast<std::size_t>(a.count) < vertices) return std::nullopt;
  std::vector<engine::Vector2> items;
  items.reserve(vertices);
  const std::uint8_t* at = bin.data() + a.byteOffset;
  for (std::size_t i = 0; i < vertices; ++i, at += step) {
    float uv[2];
    std::memcpy(uv, at, 8);
    // glTF counts v from the top of the image, so 0.25 becomes 0.75 here.
    items.push_back({uv[0], 1 - uv[1]});
  }
  return items;
}

// Index values of an accessor, packed: none for an index outside the list; throws when they reach
// past the buffer.
struct IndexItems {
  const std::uint8_t* at = nullptr;
  std::size_t count = 0;
  // Bytes per index: 1, 2 or 4. BakeNode picks the KeepTriangles width from it.
  int size = 1;
};

std::optional<IndexItems> Indices(const Glb::Doc& doc, Bytes bin, int index) {
  if (index < 0 || index >= static_cast<int>(doc.accessors.size())) return std::nullopt;
  const Glb::Accessor& a = doc.accessors[static_cast<std::size_t>(index)];
  const int size = a.componentType == UnsignedShort ? 2 : a.componentType == UnsignedInt ? 4 : 1;
  // Indices are read as packed, so the size serves as both step and item, and the view's stride
  // plays no part.
  if (!Fits(a.byteOffset, a.count, size, size, bin.size()))
    throw NodeFault("accessor " + std::to_string(index) + " reaches past the binary buffer");
  // With no indices the primitive passes through KeepTriangles empty, and BakeNode then drops it.
  if (a.count == 0) return IndexItems{};
  return IndexItems{bin.data() + a.byteOffset, static_cast<std::size_t>(a.count), size};
}

// Keeps the triples whose three indices name vertices, each as (a, c, b): the z mirror turned every
// face around. Written for each index width so the inner loop has no width test.
template <class T>
void KeepTriangles(const std::uint8_t* at, std::size_t count, std::size_t vertices, std::vector<std::uint32_t>& out) {
  // Room for the case where every triple is kept, so the loop below never grows the vector.
  // Left-over indices are cut: 8 become 6.
  out.resize(count / 3 * 3);
  std::uint32_t* write = out.data();
  for (std::size_t t = 0; t + 2 < count; t += 3) {
    T v[3];
    // Copied as a block since the index data may start at an address unaligned for T.
    std::memcpy(v, at + t * sizeof(T), sizeof v);
    const std::uint32_t a = v[0], b = v[1], c = v[2];
    // Written always, kept only when whole: no branch in the loop.
    write[0] = a;
    write[1] = c;
    write[2] = b;
    // A dropped triple leaves the pointer where it was and the next one overwrites it. With 4
    // vertices, 0 1 2, 0 9 2, 1 2 3 gives 0 2 1, 1 3 2.
    write += (a < vertices && b < vertices && c < vertices) ? 3 : 0;
  }
  // Cuts off the unused tail, including a rejected triple written last.
  out.resize(static_cast<std::size_t>(write - out.data()));
}

// The vertical part of (B - A) x (C - A): positive when the front faces up.
bool EntirelyDown(const std::vector<engine::Vector3>& v, const std::vector<std::uint32_t>& triangles) {
  // Stays false for an empty list or one with only vertical faces, so those are not turned over.
  bool down = false;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    // Not range-checked: the triangles must have gone through KeepTriangles with this vertex
    // count.
    const engine::Vector3 a = v[triangles[t]], b = v[triangles[t + 1]], c = v[triangles[t + 2]];
    // Twice the signed area of the face seen from above. A (0,0,0), B (0,0,1), C (1,0,0) gives 1 *
    // 1 - 0 * 0 = 1, facing up.
    const float up = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
    // One upward face settles it. Values within 1e-5 of zero, from vertical or tiny faces, count
    // for neither side.
    if (up > 1e-5f) return false;
    if (up < -1e-5f) down = true;
  }
  return down;
}

}  // namespace

int TarvelWorkplaceGlb::Prim::Attribute(std::string_view name) const {
  for (const auto& [key, index] : attributes)
    if (key == name) return index;
  return -1;
}

TarvelWorkplaceGlb::Doc TarvelWorkplaceGlb::Parse(Bytes glb, Bytes& bin) {
  // Cleared first, so a throw or a missing chunk cannot leave the caller with a span from an
  // earlier file.
  bin = {};
  // The 12-byte file header and the 8-byte header of the first chunk; the fixed reads below rely
  // on it.
  if (glb.size() < 20) throw std::invalid_argument("empty workplace");
  if (U32At(glb, 0) != Magic) throw GlbError("not a glb");
  std::int32_t jsonLength = 0;
  std::memcpy(&jsonLength, glb.data() + 12, 4);
  // Read as signed, a length of 2^31 or more shows up negative and is refused. The subtraction
  // cannot wrap after the size check above.
  if (jsonLength < 0 || static_cast<std::uint64_t>(jsonLength) > glb.size() - 20)
    throw GlbError("json chunk of " + std::to_string(jsonLength) + " bytes does not fit the file");
  const std::size_t json = static_cast<std::size_t>(jsonLength);
  // The second chunk's header takes 8 bytes after the JSON: with 100 bytes of JSON its data starts
  // at 128, and a file of 140 bytes holds at most 12 of them.
  if (glb.size() >= 28 + json) {
    std::int32_t binLength = 0;
    std::memcpy(&binLength, glb.data() + 20 + json, 4);
    // A negative length is as malformed as a short one: the buffer stays empty.
    if (U32At(glb, 24 + json) == BinChunk && binLength >= 0 &&
        static_cast<std::uint64_t>(binLength) <= glb.size() - 28 - json)
      bin = glb.subspan(28 + json, static_cast<std::size_t>(binLength));
  }

  const JDocument root = MiniJson::Parse(std::string_view(reinterpret_cast<const char*>(glb.data() + 20), json));
  Doc doc;

  // Compressed geometry keeps its real data in the extension's own views; reading the plain
  // accessors would take unrelated bytes for positions.
  for (const J& required : root.Arr("extensionsRequired")) {
    // Only noted here. Parsing goes on, so station nodes still load while BakeNode refuses the
    // mesh nodes.
    const std::string_view name = required.text();
    if (name == "KHR_draco_mesh_compression" || name == "EXT_meshopt_compression" || name == "KHR_meshopt_compression") {
      doc.unreadExtension = name;
      break;
    }
  }

  const std::span<const J> viewsJson = root.Arr("bufferViews");
  // Needed only during parsing: accessors take over the offset and stride, and images take a span.
  std::vector<View> views;
  views.reserve(viewsJson.size());
  // Hot lists are read in one pass over each object's members rather than a lookup per key.
  for (const J& v : viewsJson) {
    View view;
    for (const J::Member& member : v.map()) {
      if (member.key == "byteOffset") view.byteOffset = member.value.AsInt(0);
      else if (member.key == "byteStride") view.byteStride = member.value.AsInt(0);
      else if (member.key == "byteLength") view.byteLength = member.value.AsInt(0);
    }
    views.push_back(view);
  }

  const std::span<const J> accessorsJson = root.Arr("accessors");
  doc.accessors.reserve(accessorsJson.size());
  for (const J& a : accessorsJson) {
    int viewIndex = 0, ownOffset = 0;
    Accessor accessor;
    for (const J::Member& member : a.map()) {
      const J& value = member.value;
      if (member.key == "bufferView") viewIndex = value.AsInt(0);
      else if (member.key == "byteOffset") ownOffset = value.AsInt(0);
      else if (member.key == "count") accessor.count = value.AsInt(0);
      else if (member.key == "componentType") accessor.componentType = value.AsInt(0);
      else if (member.key == "type" && value.isText()) accessor.type = value.text();
    }
    // Looked up after the whole object is read, since the keys may come in any order.
    const View view = viewIndex >= 0 && viewIndex < static_cast<int>(views.size())
                          ? views[static_cast<std::size_t>(viewIndex)]
                          : View{};
    // Added in 64 bits, as two large int offsets could overflow. Fits checks the sum when the
    // accessor is read.
    accessor.byteOffset = static_cast<std::int64_t>(view.byteOffset) + ownOffset;
    accessor.byteStride = view.byteStride;
    doc.accessors.push_back(std::move(accessor));
  }

  for (const J& image : root.Arr("images")) {
    const int viewIndex = image.Int("bufferView", -1);
    // Stays empty for a bad view but is still pushed, so that image indices in the file keep
    // matching positions in this list.
    std::optional<Bytes> bytes;
    if (viewIndex >= 0 && viewIndex < static_cast<int>(views.size())) {
      const View& view = views[static_cast<std::size_t>(viewIndex)];
      // The sign tests come first because the casts to unsigned below would turn a negative number
      // into a huge one.
      if (view.byteOffset >= 0 && view.byteLength >= 1 &&
          static_cast<std::uint64_t>(view.byteOffset) + static_cast<std::uint64_t>(view.byteLength) <= bin.size())
        bytes = bin.subspan(static_cast<std::size_t>(view.byteOffset), static_cast<std::size_t>(view.byteLength));
    }
    doc.images.push_back(bytes);
  }

  // Materials name a texture and the texture names an image; this list resolves the step between,
  // so MatInfo can hold the image index directly.
  std::vector<int> textureSources;
  for (const J& texture : root.Arr("textures")) textureSources.push_back(texture.Int("source", -1));

  for (const J& m : root.Arr("materials")) {
    MatInfo info;
    const auto emissive = m.Floats("emissiveFactor");
    const J& pbr = m.Obj("pbrMetallicRoughness");
    // An emissive colour wins only if some channel is not zero. With [0, 0, 0] the base colour is
    // used, and without either the grey default stays.
    if (emissive && emissive->size() >= 3 && ((*emissive)[0] != 0 || (*emissive)[1] != 0 || (*emissive)[2] != 0)) {
      info.color = *emissive;
    } else if (auto base = pbr.Floats("baseColorFactor"); base && base->size() >= 3) {
      info.color = std::move(*base);
    }
    int texture = m.Obj("emissiveTexture").Int("index", -1);
    // The base texture is tried only when no emissive texture is named; an emissive index outside
    // the list leaves the material without an image.
    if (texture < 0) texture = pbr.Obj("baseColorTexture").Int("index", -1);
    if (texture >= 0 && texture < static_cast<int>(textureSources.size()))
      info.texture = textureSources[static_cast<std::size_t>(texture)];
    doc.materials.push_back(std::move(info));
  }

  for (const J& mesh : root.Arr("meshes")) {
    std::vector<Prim> prims;
    for (const J& p : mesh.Arr("primitives")) {
      Prim prim;
      // A primitive without indices keeps -1 and is skipped by BakeNode.
      prim.indices = p.Int("indices", -1);
      prim.material = p.Int("material", -1);
      for (const J::Member& member : p.Obj("attributes").map())
        prim.attributes.emplace_back(member.key, member.value.AsInt(0));
      prims.push_back(std::move(prim));
    }
    doc.meshes.push_back(std::move(prims));
  }

  const std::span<const J> nodesJson = root.Arr("nodes");
  doc.nodes.reserve(nodesJson.size());
  for (const J& n : nodesJson) {
    Node node;
    for (const J::Member& member : n.map()) {
      const J& value = member.value;
      if (member.key == "name") {
        if (value.isText()) node.name = value.text();
      } else if (member.key == "mesh") {
        node.mesh = value.AsInt(-1);
      } else if (member.key == "matrix") {
        if (value.isList()) {
          // Counted so that Local can tell a short matrix from an absent one: an empty list gives
          // 0, not -1. Numbers past the sixteenth are ignored.
          node.matrixNumbers = static_cast<int>(std::min<std::size_t>(value.list().size(), 16));
          CopyLeading(value, node.matrix.data(), 16);
        }
      } else if (member.key == "translation") {
        CopyLeading(value, node.translation.data(), 3);
      } else if (member.key == "rotation") {
        CopyLeading(value, node.rotation.data(), 4);
      } else if (member.key == "scale") {
        CopyLeading(value, node.scale.data(), 3);
      } else if (member.key == "children" && value.isList()) {
        node.children = IntList(value.list());
      }
    }
    doc.nodes.push_back(std::move(node));
  }

  // A file that names no scene gets the first one.
  doc.scene = root.Int("scene", 0);
  for (const J& scene : root.Arr("scenes")) doc.scenes.push_back(IntList(scene.Arr("nodes")));
  return doc;
}

// The product a * b, which applies b first and a second, hence parent before local in
// WorldMatrices. Element (row, col) sits at col * 4 + row.
TarvelWorkplaceGlb::Matrix TarvelWorkplaceGlb::Mul(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      r[col * 4 + row] = sum;
    }
  return r;
}

TarvelWorkplaceGlb::Matrix TarvelWorkplaceGlb::Local(const Node& node) {
  // A matrix takes precedence over translation, rotation and scale. A short one throws GlbError,
  // which ends the whole load and not just this node.
  if (node.matrixNumbers >= 0) {
    if (node.matrixNumbers < 16)
      throw GlbError("node matrix of " + std::to_string(node.matrixNumbers) + " numbers, 16 needed");
    return node.matrix;
  }
  const auto [x, y, z, w] = node.rotation;
  const auto [sx, sy, sz] = node.scale;
  const auto [tx, ty, tz] = node.translation;
  // Each line is one column: a rotated axis times its scale, then the translation. The rotation is
  // taken as a unit quaternion and not normalised. For (0, 0, 0.7071, 0.7071), a quarter turn
  // about z, the first column is (0, 1, 0).
  return {(1 - 2 * y * y - 2 * z * z) * sx, (2 * x * y + 2 * z * w) * sx, (2 * x * z - 2 * y * w) * sx, 0,
          (2 * x * y - 2 * z * w) * sy, (1 - 2 * x * x - 2 * z * z) * sy, (2 * y * z + 2 * x * w) * sy, 0,
          (2 * x * z + 2 * y * w) * sz, (2 * y * z - 2 * x * w) * sz, (1 - 2 * x * x - 2 * y * y) * sz, 0,
          tx, ty, tz, 1};
}

std::vector<std::optional<TarvelWorkplaceGlb::Matrix>> TarvelWorkplaceGlb::WorldMatrices(const Doc& doc) {
  std::vector<std::optional<Matrix>> world(doc.nodes.size());
  if (doc.scene < 0 || doc.scene >= static_cast<int>(doc.scenes.size())) return world;
  static constexpr Matrix Identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Depth first with an explicit stack (a hostile file may nest without end); the visited test at
  // pop time keeps the order of a recursive walk, so a shared node takes the first parent's pose.
  struct Visit {
    int node;
    int parent;  // -1: a root
  };
  std::vector<Visit> stack;
  for (const int root : doc.scenes[static_cast<std::size_t>(doc.scene)]) {
    stack.push_back({root, -1});
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      // Children are pushed unchecked, so this is where an index outside the node list is dropped.
      if (visit.node < 0 || visit.node >= static_cast<int>(doc.nodes.size())) continue;
      auto& slot = world[static_cast<std::size_t>(visit.node)];
      // Already posed through another path; this also ends cycles.
      if (slot) continue;
      const Node& node = doc.nodes[static_cast<std::size_t>(visit.node)];
      // The parent's slot is filled before its children are pushed, so it holds a value here.
      const Matrix& parent = visit.parent < 0 ? Identity : *world[static_cast<std::size_t>(visit.parent)];
      slot = Mul(parent, Local(node));
      // Pushed in reverse so that the first child is popped first: for children 4 and 7, node 4
      // and all below it come before 7.
      for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
        stack.push_back({*child, visit.node});
    }
  }
  return world;
}

engine::Color TarvelWorkplaceGlb::MaterialOf(const Doc& doc, int material) {
  static const MatInfo fallback;
  const MatInfo& info = material >= 0 && material < static_cast<int>(doc.materials.size())
                            ? doc.materials[static_cast<std::size_t>(material)]
                            : fallback;
  const auto channel = [&](std::size_t i) {
    const float v = i < info.color.size() ? info.color[i] : 0.7f;
    // NaN would pass through clamp, as it compares false with both limits, so it is made 0 first.
    // Infinities end at 0 or 1.
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  };
  return {channel(0), channel(1), channel(2), 1};
}

void TarvelWorkplaceGlb::BakeNode(const Doc& doc, Bytes bin, int nodeIndex, const Matrix& m,
                                  std::vector<BakedPrimitive>& out) {
  const Node& node = doc.nodes.at(static_cast<std::size_t>(nodeIndex));
  // Refused before an accessor is touched, while the message can still name the cause.
  if (!doc.unreadExtension.empty())
    throw NodeFault("the file needs " + doc.unreadExtension + ", which this loader does not read");
  if (node.mesh < 0 || node.mesh >= static_cast<int>(doc.meshes.size()))
    throw NodeFault("mesh " + std::to_string(node.mesh) + " is not in the file");
  for (const Prim& prim : doc.meshes[static_cast<std::size_t>(node.mesh)]) {
    const auto positions = Vec3(doc, bin, prim.Attribute("POSITION"));
    // Skipped without a warning, as is a primitive without usable indices; the node's other
    // primitives go on.
    if (!positions || positions->count == 0) continue;
    const int normalIndex = prim.Attribute("NORMAL");
    const auto normals = normalIndex >= 0 ? Vec3(doc, bin, normalIndex) : std::nullopt;
    const auto indices = Indices(doc, bin, prim.indices);
    if (!indices) continue;

    BakedPrimitive baked;
    baked.node = nodeIndex;
    baked.name = node.name;
    const std::size_t vertexCount = positions->count;
    baked.vertices.resize(vertexCount);
    engine::Vector3* vertex = baked.vertices.data();
    for (std::size_t i = 0; i < vertexCount; ++i) {
      const engine::Vector3 p = Vec3At(*positions, i);
      // The full transform, then the z mirror: a point whose world z is 2 ends at -2.
      vertex[i] = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                   -(m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14])};
    }
    // A file may give fewer normals than vertices; the rest are filled with straight up below.
    const std::size_t given = normals ? std::min(vertexCount, normals->count) : 0;
    baked.normals.reserve(vertexCount);
    for (std::size_t i = 0; i < given; ++i) {
      const engine::Vector3 n = Vec3At(*normals, i);
      // Directions leave out the translation in m[12] to m[14].
      const engine::Vector3 d{m[0] * n.x + m[4] * n.y + m[8] * n.z, m[1] * n.x + m[5] * n.y + m[9] * n.z,
                              m[2] * n.x + m[6] * n.y + m[10] * n.z};
      const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      const float inverse = 1.0f / length;
      // A vector too short to have a direction becomes zero, and the inverse computed from it is
      // not used.
      baked.normals.push_back(length > 1e-5f ? engine::Vector3{d.x * inverse, d.y * inverse, -d.z * inverse}
                                             : engine::Vector3{});
    }
    baked.normals.resize(vertexCount, engine::Vector3{0, 1, 0});

    if (indices->size == 2)
      KeepTriangles<std::uint16_t>(indices->at, indices->count, vertexCount, baked.triangles);
    else if (indices->size == 4)
      KeepTriangles<std::uint32_t>(indices->at, indices->count, vertexCount, baked.triangles);
    else
      KeepTriangles<std::uint8_t>(indices->at, indices->count, vertexCount, baked.triangles);
    // Tested after the filter, since a primitive may lose every triangle to indices outside its
    // vertices.
    if (baked.triangles.size() < 3) continue;
    // Turns a surface over only when no face looks up, such as a floor wound the wrong way; a
    // closed shape has faces of both kinds and is left alone.
    if (EntirelyDown(baked.vertices, baked.triangles)) {
      for (std::size_t t = 0; t + 2 < baked.triangles.size(); t += 3)
        std::swap(baked.triangles[t + 1], baked.triangles[t + 2]);
      baked.flipped = true;
    }

    const int uvIndex = prim.Attribute("TEXCOORD_0");
    if (auto uvs = uvIndex >= 0 ? Vec2(doc, bin, uvIndex, vertexCount) : std::nullopt)
      baked.uvs = std::move(*uvs);
    else
      baked.uvs.assign(vertexCount, engine::Vector2{0, 0});

    // 65000 vertices still use 16-bit indices, 65001 do not.
    baked.indices32 = vertexCount > Max16BitVertices;
    baked.color = MaterialOf(doc, prim.material);
    if (prim.material >= 0 && prim.material < static_cast<int>(doc.materials.size()))
      baked.image = doc.materials[static_cast<std::size_t>(prim.material)].texture;
    // Appended only when complete, so a throw in a later primitive leaves no half-filled entry.
    out.push_back(std::move(baked));
  }
}

TarvelWorkplaceGlb::Station TarvelWorkplaceGlb::StationOf(const Node& node, const Matrix& world) {
  // Mirrored in z like the vertices, so the marker stays in place relative to the meshes. Only the
  // translation is used; rotation and scale are dropped.
  return {node.name, {world[12], world[13], -world[14]}};
}

TarvelWorkplaceGlb::Baked TarvelWorkplaceGlb::Bake(Bytes glb) {
  Bytes bin;
  // This and WorldMatrices stand outside the try, so faults of the whole file reach the caller.
  const Doc doc = Parse(glb, bin);
  Baked baked;
  if (doc.nodes.empty()) return baked;
  const auto world = WorldMatrices(doc);
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    if (!world[i]) continue;
    const Node& node = doc.nodes[i];
    // The mesh test comes first: a node that has both a mesh and the station prefix yields no
    // station.
    if (node.mesh >= 0) {
      try {
        BakeNode(doc, bin, static_cast<int>(i), *world[i], baked.primitives);
      } catch (const std::exception& e) {
        baked.warnings.push_back(std::string(SkipWarning) + e.what());
      }
    } else if (node.name.starts_with(StationPrefix)) {
      baked.stations.push_back(StationOf(node, *world[i]));
    }
  }
  return baked;
}

}  // namespace Tarvel::XR
