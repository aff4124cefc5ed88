/*
 * Checks the GLB writer from two sides: tinygltf, an independent reader, loads its output, and the
 * raw bytes are compared at fixed offsets. MultiNodeScene supplies a small scene that mixes index
 * widths, strides, materials and ways to place a node, and most checks compare against its values.
 * The last test writes the same scene with one deliberate defect at a time and holds it against
 * the valid bytes, so that other tests can rely on a damaged file being damaged in just the
 * intended way.
 */
#include "tools/glb/GlbWriter.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace glbtool {
namespace {

// Encodes a plain picture with each colour channel at 200. Only its size matters: the reader test
// expects 4 by 2 back.
std::string Png(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), 200);
  std::string out;
  // stb takes a plain function pointer, so the lambda cannot capture and reaches the string
  // through the context argument. It appends, so the output may arrive in several pieces.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
      &out, width, height, 3, pixels.data(), width * 3);
  return out;
}

// Reads four bytes as little-endian, highest byte first: 02 00 00 00 gives 2. The cast keeps bytes
// above 127 from being sign-extended, and at() throws when the offset runs past the end.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
  return value;
}

// A floor quad under a translated root, a strided triangle with 8-bit indices and material-less, a
// 32-bit-index strip, and a station marker placed by matrix.
Scene MultiNodeScene() {
  Scene scene;
  Primitive quad;
  quad.positions = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
  quad.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  quad.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  // The winding agrees with the upward normals: for the first triangle, (2,0,2) × (2,0,0) =
  // (0,4,0).
  quad.indices = {0, 2, 1, 0, 3, 2};
  quad.material = 0;
  Primitive triangle;
  triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  triangle.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  triangle.indices = {0, 1, 2};
  triangle.indexBits = 8;
  // Twelve bytes of floats in a 16-byte step leave four unused bytes after each vertex, which a
  // reader that ignores the stride would take for data.
  triangle.vertexStride = 16;
  Primitive strip;
  // The points run from (0,2,0) to (4,2,0), which the reader test expects back as the accessor's
  // bounds.
  for (int i = 0; i < 5; ++i) strip.positions.insert(strip.positions.end(), {float(i), 2, 0});
  strip.indices = {0, 1, 2, 1, 2, 3, 2, 3, 4};
  strip.indexBits = 32;
  strip.material = 1;
  // The order is fixed by the tests: quad, triangle, strip is also the order of the expected index
  // types.
  scene.meshes = {{quad}, {triangle, strip}};

  Material textured;
  textured.image = 0;
  Material coloured;
  coloured.baseColor = {0.2f, 0.4f, 0.6f, 1};
  coloured.emissive = std::array<float, 3>{1, 0.5f, 0};
  scene.materials = {textured, coloured};
  scene.images = {Png(4, 2)};

  Node root;
  root.name = "Root";
  root.translation = std::array<float, 3>{0, 0, 5};
  // Children are positions in scene.nodes, so these numbers depend on the order of the list at the
  // end.
  root.children = {1, 2, 3};
  Node floor;
  floor.name = "Floor";
  floor.mesh = 0;
  Node parts;
  parts.mesh = 1;
  // A quarter turn about Y, written x, y, z, w: both values are the sine and cosine of 45 degrees.
  parts.rotation = std::array<float, 4>{0, 0.7071068f, 0, 0.7071068f};
  parts.scale = std::array<float, 3>{2, 2, 2};
  Node station;
  station.name = "TQ_Station_1";
  // Stored column by column as glTF requires, so elements 12 to 14 hold the translation (3, 0, 4).
  std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 4, 1};
  station.matrix = matrix;
  scene.nodes = {root, floor, parts, station};
  return scene;
}

struct Loaded {
  bool ok = false;
  std::string err, warn;
  tinygltf::Model model;
};

Loaded LoadReference(const std::string& glb) {
  Loaded loaded;
  tinygltf::TinyGLTF loader;
  loaded.ok = loader.LoadBinaryFromMemory(&loaded.model, &loaded.err, &loaded.warn,
                                          reinterpret_cast<const unsigned char*>(glb.data()),
                                          static_cast<unsigned int>(glb.size()));
  return loaded;
}

// The floats of a float accessor as the reference reader lays them out, stride included.
std::vector<float> FloatsOf(const tinygltf::Model& model, int accessorIndex, int width) {
  const auto& accessor = model.accessors.at(accessorIndex);
  const auto& view = model.bufferViews.at(accessor.bufferView);
  const auto& data = model.buffers.at(view.buffer).data;
  // A stride of 0 means tightly packed. With the triangle's stride of 16, the z of vertex 1 lies
  // at 16 + 8 = 24; tight packing would put it at 20.
  const std::size_t stride = view.byteStride ? view.byteStride : 4u * width;
  std::vector<float> out;
  for (std::size_t i = 0; i < accessor.count; ++i) {
    for (int c = 0; c < width; ++c) {
      float value = 0;
      // Copying the bytes avoids reading a float through a pointer that may not be aligned.
      std::memcpy(&value, data.data() + view.byteOffset + accessor.byteOffset + i * stride + 4u * c, 4);
      out.push_back(value);
    }
  }
  return out;
}

TEST(GlbWriter, ValidFileLoadsInTheReferenceReader) {
  const Scene scene = MultiNodeScene();
  const Loaded loaded = LoadReference(WriteGlb(scene));
  ASSERT_TRUE(loaded.ok) << loaded.err;
  EXPECT_EQ(loaded.err, "");
  // Warnings count as failures too, so the writer's output must be accepted without remarks.
  EXPECT_EQ(loaded.warn, "");
  const tinygltf::Model& model = loaded.model;

  ASSERT_EQ(model.nodes.size(), 4u);
  EXPECT_EQ(model.nodes[0].children, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(model.nodes[3].name, "TQ_Station_1");
  EXPECT_EQ(model.nodes[3].matrix[12], 3.0);
  EXPECT_EQ(model.nodes[2].scale, (std::vector<double>{2, 2, 2}));
  ASSERT_EQ(model.scenes.size(), 1u);
  EXPECT_EQ(model.scenes[0].nodes, (std::vector<int>{0}));

  std::size_t vertices = 0, indices = 0;
  ASSERT_EQ(model.meshes.size(), scene.meshes.size());
  // glTF's component types for 16-, 8- and 32-bit unsigned indices. The quad sets no width, so its
  // entry also pins the default of 16 bits.
  const int indexTypes[] = {5123, 5121, 5125};
  int primitiveNumber = 0;
  for (std::size_t m = 0; m < scene.meshes.size(); ++m) {
    ASSERT_EQ(model.meshes[m].primitives.size(), scene.meshes[m].size());
    // primitiveNumber is not reset for each mesh, so the strip, second in mesh 1, is number 2.
    for (std::size_t p = 0; p < scene.meshes[m].size(); ++p, ++primitiveNumber) {
      const Primitive& written = scene.meshes[m][p];
      const auto& read = model.meshes[m].primitives[p];
      const int position = read.attributes.at("POSITION");
      // Exact equality is right here, since the floats should come back bit for bit.
      EXPECT_EQ(FloatsOf(model, position, 3), written.positions);
      if (!written.normals.empty()) {
        EXPECT_EQ(FloatsOf(model, read.attributes.at("NORMAL"), 3), written.normals);
      }
      if (!written.uvs.empty()) {
        EXPECT_EQ(FloatsOf(model, read.attributes.at("TEXCOORD_0"), 2), written.uvs);
      }
      EXPECT_EQ(model.accessors[read.indices].componentType, indexTypes[primitiveNumber]);
      // tinygltf reports a missing material as -1, so the triangle passes only if its unset
      // material has that value as well.
      EXPECT_EQ(read.material, written.material);
      vertices += model.accessors[position].count;
      indices += model.accessors[read.indices].count;
    }
  }
  EXPECT_EQ(vertices, 4u + 3u + 5u);
  EXPECT_EQ(indices, 6u + 3u + 9u);

  const auto& strip = model.accessors[model.meshes[1].primitives[1].attributes.at("POSITION")];
  EXPECT_EQ(strip.minValues, (std::vector<double>{0, 2, 0}));
  EXPECT_EQ(strip.maxValues, (std::vector<double>{4, 2, 0}));

  ASSERT_EQ(model.materials.size(), 2u);
  EXPECT_EQ(model.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);
  // tinygltf keeps factors as doubles read from JSON text, hence the cast back to float and the
  // comparison with a tolerance.
  EXPECT_FLOAT_EQ(float(model.materials[1].pbrMetallicRoughness.baseColorFactor[1]), 0.4f);
  EXPECT_FLOAT_EQ(float(model.materials[1].emissiveFactor[1]), 0.5f);
  ASSERT_EQ(model.textures.size(), 1u);
  EXPECT_EQ(model.textures[0].source, 0);
  ASSERT_EQ(model.images.size(), 1u);
  EXPECT_EQ(model.images[0].mimeType, "image/png");
  EXPECT_EQ(model.images[0].width, 4);
  EXPECT_EQ(model.images[0].height, 2);
}

TEST(GlbWriter, LaysOutHeaderAndPaddedChunks) {
  const std::string glb = WriteGlb(MultiNodeScene());
  EXPECT_EQ(glb.substr(0, 4), "glTF");
  EXPECT_EQ(U32At(glb, 4), 2u);
  EXPECT_EQ(U32At(glb, 8), glb.size());
  // After the 12-byte file header come the chunk's length at 12, its type at 16 and its data at
  // 20.
  const std::uint32_t jsonLength = U32At(glb, 12);
  EXPECT_EQ(U32At(glb, 16), JsonChunk);
  EXPECT_EQ(jsonLength % 4, 0u);
  const std::string json = glb.substr(20, jsonLength);
  EXPECT_EQ(json.find_last_not_of(' '), json.rfind('}'));  // padded with spaces only

  const std::uint32_t binLength = U32At(glb, 20 + jsonLength);
  EXPECT_EQ(U32At(glb, 24 + jsonLength), BinChunk);
  EXPECT_EQ(binLength % 4, 0u);
  // 28 is the file header plus two 8-byte chunk headers; nothing may follow the binary chunk.
  EXPECT_EQ(28 + jsonLength + binLength, glb.size());

  // The document keeps the true length; the chunk's padding after it is zeros.
  const std::size_t trueLength = nlohmann::json::parse(json)["buffers"][0]["byteLength"];
  // Must hold before the subtraction below, which is unsigned and would wrap round to a huge
  // length.
  ASSERT_LE(trueLength, binLength);
  // At most three bytes of padding: a fourth would mean a whole needless word.
  EXPECT_GT(trueLength + 4, binLength);
  EXPECT_EQ(glb.substr(28 + jsonLength + trueLength), std::string(binLength - trueLength, '\0'));

  // A scene without geometry or images has no buffer and no binary chunk.
  Scene markersOnly;
  markersOnly.nodes.push_back({.name = "TQ_Station_1"});
  const std::string small = WriteGlb(markersOnly);
  // Twelve bytes of file header, eight of chunk header and the JSON fill the file, so no room is
  // left for a binary chunk.
  EXPECT_EQ(small.size(), 20 + U32At(small, 12));
  EXPECT_TRUE(LoadReference(small).ok);
}

TEST(GlbWriter, EachDefectSpoilsWhatItNames) {
  const Scene scene = MultiNodeScene();
  // The undamaged bytes are the baseline; the checks compare with them to show that the rest of
  // the file stayed as it was.
  const std::string valid = WriteGlb(scene);
  const std::uint32_t jsonLength = U32At(valid, 12);

  struct Case {
    const char* name;
    Defects defects;
    std::function<void(const std::string&)> check;
    bool referenceLoads;
  };
  const Case cases[] = {
      {"wrong magic", {.wrongMagic = true},
       [&](const std::string& glb) {
         EXPECT_NE(U32At(glb, 0), Magic);
         EXPECT_EQ(glb.substr(4), valid.substr(4));
       },
       false},
      {"truncated", {.truncateTo = 30},
       [&](const std::string& glb) { EXPECT_EQ(glb, valid.substr(0, 30)); }, false},
      {"truncated to 19 bytes", {.truncateTo = 19},
       [&](const std::string& glb) { EXPECT_EQ(glb.size(), 19u); }, false},
      {"no binary chunk", {.noBinChunk = true},
       [&](const std::string& glb) {
         EXPECT_EQ(glb.size(), 20 + jsonLength);
         // The total in the file header shrinks with the file, so the missing chunk is the only
         // defect. The comparison below starts at 12 to leave that changed total out.
         EXPECT_EQ(U32At(glb, 8), glb.size());
         EXPECT_EQ(glb.substr(12), valid.substr(12, 8 + jsonLength));
       },
       false},
      {"wrong binary chunk type", {.wrongBinType = true},
       [&](const std::string& glb) {
         EXPECT_NE(U32At(glb, 24 + jsonLength), BinChunk);
         EXPECT_EQ(glb.size(), valid.size());
       },
       false},
      {"JSON length past the file", {.jsonLengthOverride = 0xFFFFFFFF},
       [&](const std::string& glb) {
         EXPECT_EQ(U32At(glb, 12), 0xFFFFFFFFu);
         // Starts after the overridden length field; all that follows it is untouched.
         EXPECT_EQ(glb.substr(16), valid.substr(16));
       },
       false},
      {"binary length past the file", {.binLengthOverride = 1 << 30},
       [&](const std::string& glb) {
         EXPECT_EQ(U32At(glb, 20 + jsonLength), 1u << 30);
         // The header claims 2^30 bytes, but no data is added to match the claim.
         EXPECT_EQ(glb.size(), valid.size());
       },
       false},
      {"edited document",
       {.editJson =
            [](nlohmann::json& json) {
              json["bufferViews"][0]["byteLength"] = -4;
              // 4294967296 is 2^32, one more than an unsigned 32-bit count can hold.
              json["accessors"][0]["count"] = 4294967296;
            }},
       [&](const std::string& glb) {
         // Uses the length in the file rather than jsonLength, because the edit changes the size
         // of the text; the padding to four bytes must still hold.
         const auto json = nlohmann::json::parse(glb.substr(20, U32At(glb, 12)));
         EXPECT_EQ(json["bufferViews"][0]["byteLength"], -4);
         EXPECT_EQ(json["accessors"][0]["count"], 4294967296);
         EXPECT_EQ(U32At(glb, 12) % 4, 0u);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string glb = WriteGlb(scene, c.defects);
    c.check(glb);
    // tinygltf has to agree that the file is unusable, as each listed case expects false.
    EXPECT_EQ(LoadReference(glb).ok, c.referenceLoads);
  }
}

}  // namespace
}  // namespace glbtool
