/*
 * Turns a Scene into a glTF JSON document and one binary buffer, then lays both out as the chunks
 * of a .glb. BuildParts walks the scene, and a Builder appends vertex, index and image bytes to
 * the shared Parts while recording the views and accessors that describe them. The pieces refer to
 * each other by array index, so the order of appending decides the numbers written. WriteGlb takes
 * the finished Parts, applies the requested Defects and adds the header and chunk lengths.
 */
#include "tools/glb/GlbWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

namespace glbtool {
namespace {

constexpr int ArrayBuffer = 34962;
constexpr int ElementArrayBuffer = 34963;

// Shifting writes the low byte first whatever the host's byte order, as the format requires:
// 0x46546C67 comes out as 67 6C 54 46, the letters "glTF".
void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutFloat(std::string& out, float value) {
  std::uint32_t bits = 0;
  // Copying the bytes reads the float's bit pattern without breaking aliasing rules; 1.0f gives
  // 0x3F800000.
  std::memcpy(&bits, &value, sizeof bits);
  PutU32(out, bits);
}

// Grows 5 bytes to 8 and leaves a multiple of 4, or an empty string, alone.
void PadTo4(std::string& bytes, char fill) {
  while (bytes.size() % 4 != 0) bytes.push_back(fill);
}

class Builder {
 public:
  explicit Builder(Parts& parts) : parts_(parts) {}

  // Lays `count` elements of `elementBytes` each into a new view, `stride` apart (packed when 0).
  int AddView(std::size_t count, std::size_t elementBytes, int stride, int target,
              const std::function<void(std::string&, std::size_t)>& putElement) {
    if (stride != 0 && static_cast<std::size_t>(stride) < elementBytes)
      throw std::invalid_argument("vertex stride shorter than one element");
    // Padding goes in before the offset is taken, so the view starts on a 4-byte boundary and the
    // gap belongs to no view. Without it, floats following 3 one-byte indices would be misaligned.
    PadTo4(parts_.bin, '\0');
    const std::size_t offset = parts_.bin.size();
    const std::size_t step = stride > 0 ? static_cast<std::size_t>(stride) : elementBytes;
    for (std::size_t i = 0; i < count; ++i) {
      // putElement must append exactly elementBytes bytes, or later elements drift off the stride.
      // With 12-byte positions and a stride of 16, each vertex gets 4 zero bytes, the last
      // included, so 3 vertices make a 48-byte view.
      putElement(parts_.bin, i);
      parts_.bin.append(step - elementBytes, '\0');
    }
    nlohmann::json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", parts_.bin.size() - offset}};
    if (stride > 0) view["byteStride"] = stride;
    if (target != 0) view["target"] = target;
    parts_.json["bufferViews"].push_back(std::move(view));
    return static_cast<int>(parts_.json["bufferViews"].size()) - 1;
  }

  int AddAccessor(nlohmann::json accessor) {
    parts_.json["accessors"].push_back(std::move(accessor));
    return static_cast<int>(parts_.json["accessors"].size()) - 1;
  }

  // A float attribute of `width` components per vertex; positions also carry their bounds.
  int AddFloats(const std::vector<float>& values, int width, int stride, bool withBounds) {
    // Whole vertices only: 7 floats at width 3 count as 2 vertices and the last float is not
    // written.
    const std::size_t count = values.size() / static_cast<std::size_t>(width);
    const int view = AddView(count, 4 * static_cast<std::size_t>(width), stride, ArrayBuffer,
                             [&](std::string& out, std::size_t i) {
                               for (int c = 0; c < width; ++c) PutFloat(out, values[i * width + c]);
                             });
    nlohmann::json accessor = {{"bufferView", view},
                               {"componentType", 5126},
                               {"count", count},
                               {"type", width == 3 ? "VEC3" : "VEC2"}};
    // The count check also guards the seeding below, which reads the first vertex from values.
    if (withBounds && count > 0) {
      std::vector<float> low(values.begin(), values.begin() + width), high = low;
      for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < width; ++c) {
          low[c] = std::min(low[c], values[i * width + c]);
          high[c] = std::max(high[c], values[i * width + c]);
        }
      }
      accessor["min"] = low;
      accessor["max"] = high;
    }
    return AddAccessor(std::move(accessor));
  }

  // Indices are packed and written low byte first. Only the low `bits` bits of each are kept, so
  // 300 at 8 bits is stored as 44.
  int AddIndices(const std::vector<std::uint32_t>& indices, int bits) {
    if (bits != 8 && bits != 16 && bits != 32) throw std::invalid_argument("index bits must be 8, 16 or 32");
    const std::size_t bytes = static_cast<std::size_t>(bits) / 8;
    const int view = AddView(indices.size(), bytes, 0, ElementArrayBuffer, [&](std::string& out, std::size_t i) {
      for (std::size_t b = 0; b < bytes; ++b) out.push_back(static_cast<char>((indices[i] >> (8 * b)) & 0xFF));
    });
    const int componentType = bits == 8 ? 5121 : bits == 16 ? 5123 : 5125;
    return AddAccessor({{"bufferView", view}, {"componentType", componentType}, {"count", indices.size()},
                        {"type", "SCALAR"}});
  }

  int AddImage(const std::string& bytes) {
    const int view = AddView(bytes.size(), 1, 0, 0, [&](std::string& out, std::size_t i) { out.push_back(bytes[i]); });
    // Tells JPEG by its leading FF D8 bytes; anything else, including data shorter than two bytes,
    // is labelled PNG.
    const bool jpeg = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xD8;
    parts_.json["images"].push_back({{"bufferView", view}, {"mimeType", jpeg ? "image/jpeg" : "image/png"}});
    return static_cast<int>(parts_.json["images"].size()) - 1;
  }

 private:
  // Held by reference, so the Parts must outlive the Builder.
  Parts& parts_;
};

nlohmann::json PrimitiveJson(Builder& builder, const Primitive& primitive) {
  // Starts as an empty object, not null, so a primitive with no vertex data still writes
  // "attributes": {}.
  nlohmann::json attributes = nlohmann::json::object();
  if (!primitive.positions.empty())
    attributes["POSITION"] = builder.AddFloats(primitive.positions, 3, primitive.vertexStride, true);
  if (!primitive.normals.empty())
    attributes["NORMAL"] = builder.AddFloats(primitive.normals, 3, primitive.vertexStride, false);
  if (!primitive.uvs.empty())
    attributes["TEXCOORD_0"] = builder.AddFloats(primitive.uvs, 2, primitive.vertexStride, false);
  // Mode 4 is a triangle list.
  nlohmann::json json = {{"attributes", std::move(attributes)}, {"mode", 4}};
  if (!primitive.indices.empty()) json["indices"] = builder.AddIndices(primitive.indices, primitive.indexBits);
  if (primitive.material >= 0) json["material"] = primitive.material;
  return json;
}

nlohmann::json MaterialJson(const Material& material) {
  nlohmann::json pbr = {{"baseColorFactor", material.baseColor}};
  // The image index serves as the texture index because BuildParts adds one texture per image in
  // the same order.
  if (material.image >= 0) pbr["baseColorTexture"] = {{"index", material.image}};
  nlohmann::json json = {{"pbrMetallicRoughness", std::move(pbr)}};
  if (material.emissive) json["emissiveFactor"] = *material.emissive;
  if (material.emissiveImage >= 0) json["emissiveTexture"] = {{"index", material.emissiveImage}};
  return json;
}

nlohmann::json NodeJson(const Node& node) {
  nlohmann::json json = nlohmann::json::object();
  if (!node.name.empty()) json["name"] = node.name;
  if (node.mesh >= 0) json["mesh"] = node.mesh;
  if (!node.children.empty()) json["children"] = node.children;
  // The matrix and the separate transforms are written independently; glTF allows a node only one
  // of the two forms, so the caller picks.
  if (node.matrix) json["matrix"] = *node.matrix;
  if (node.translation) json["translation"] = *node.translation;
  if (node.rotation) json["rotation"] = *node.rotation;
  if (node.scale) json["scale"] = *node.scale;
  return json;
}

// Collects every listed child, then returns the other nodes in ascending order. If node 0 lists 1
// and 2 and node 3 stands alone, the roots are 0 and 3.
std::vector<int> RootsOf(const Scene& scene) {
  if (!scene.sceneRoots.empty()) return scene.sceneRoots;
  std::set<int> children;
  for (const Node& node : scene.nodes) children.insert(node.children.begin(), node.children.end());
  std::vector<int> roots;
  for (int i = 0; i < static_cast<int>(scene.nodes.size()); ++i)
    if (!children.count(i)) roots.push_back(i);
  return roots;
}

std::uint32_t LengthField(std::size_t trueLength, std::int64_t override) {
  return override < 0 ? static_cast<std::uint32_t>(trueLength) : static_cast<std::uint32_t>(override & 0xFFFFFFFF);
}

}  // namespace

Parts BuildParts(const Scene& scene) {
  Parts parts;
  // Assigns the whole document, so it must come before anything is added to it.
  parts.json = {{"asset", {{"version", "2.0"}, {"generator", "tarvel glbtool"}}}};
  Builder builder(parts);

  if (!scene.meshes.empty()) {
    nlohmann::json meshes = nlohmann::json::array();
    for (const auto& primitives : scene.meshes) {
      nlohmann::json list = nlohmann::json::array();
      for (const Primitive& primitive : primitives) list.push_back(PrimitiveJson(builder, primitive));
      meshes.push_back({{"primitives", std::move(list)}});
    }
    parts.json["meshes"] = std::move(meshes);
  }
  for (const std::string& image : scene.images) {
    builder.AddImage(image);
    parts.json["textures"].push_back({{"source", parts.json["images"].size() - 1}});
  }
  for (const Material& material : scene.materials) parts.json["materials"].push_back(MaterialJson(material));
  for (const Node& node : scene.nodes) parts.json["nodes"].push_back(NodeJson(node));
  parts.json["scene"] = 0;
  parts.json["scenes"] = nlohmann::json::array({{{"nodes", RootsOf(scene)}}});
  // Comes after meshes and images, when the buffer has its final size.
  if (!parts.bin.empty()) parts.json["buffers"] = nlohmann::json::array({{{"byteLength", parts.bin.size()}}});
  return parts;
}

std::string WriteGlb(const Scene& scene, const Defects& defects) {
  Parts parts = BuildParts(scene);
  // Edits run before the dump, so the padded JSON and the lengths computed below reflect them.
  if (defects.editJson) defects.editJson(parts.json);

  std::string json = parts.json.dump();
  PadTo4(json, ' ');
  std::string bin = std::move(parts.bin);
  // Decides only whether the chunk is written; with noBinChunk the document still describes its
  // buffer.
  const bool withBin = !bin.empty() && !defects.noBinChunk;
  PadTo4(bin, '\0');
  // The 12-byte header, plus 8 bytes of length and type per chunk: 100 bytes of JSON and 36 of
  // binary total 164. Length overrides and truncation do not change this figure.
  const std::size_t total = 12 + 8 + json.size() + (withBin ? 8 + bin.size() : 0);
  // Checked before the casts below, which would otherwise drop high bits from the lengths.
  if (total > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("glb larger than 4 GiB");

  std::string out;
  out.reserve(total);
  PutU32(out, defects.wrongMagic ? 0x46546C66 /* "flTF" */ : Magic);
  PutU32(out, 2);
  PutU32(out, static_cast<std::uint32_t>(total));
  PutU32(out, LengthField(json.size(), defects.jsonLengthOverride));
  PutU32(out, JsonChunk);
  out += json;
  if (withBin) {
    // The chunk holds the padded buffer; the document's byteLength keeps the true length.
    PutU32(out, LengthField(bin.size(), defects.binLengthOverride));
    PutU32(out, defects.wrongBinType ? 0x004E4943 /* "CIN\0" */ : BinChunk);
    out += bin;
  }
  // Cuts after everything is laid out, so the header still states the full length. A limit at or
  // past the end changes nothing.
  if (defects.truncateTo > 0 && defects.truncateTo < out.size()) out.resize(defects.truncateTo);
  return out;
}

}  // namespace glbtool
