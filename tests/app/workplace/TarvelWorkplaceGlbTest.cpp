// The pure loader: bytes from the project's writer in, baked arrays, stations and warnings out.
#include "app/workplace/TarvelWorkplaceGlb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/glb/GlbWriter.h"

namespace Tarvel::XR {
namespace {

using Glb = TarvelWorkplaceGlb;
using engine::Vector3;
using ::testing::HasSubstr;

// Borrows the string's memory, so the result is valid only while the string lives and is not
// changed.
std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Writes the scene, with any defects applied, and reads it straight back. The file bytes are gone
// when this returns, so the tests count on the baked result owning its arrays.
Glb::Baked Bake(const glbtool::Scene& scene, const glbtool::Defects& defects = {}) {
  const std::string bytes = glbtool::WriteGlb(scene, defects);
  return Glb::Bake(Span(bytes));
}

// A 2 x 2 quad in the y = 0 plane; `up` winds it to face +y in the file's right-handed frame.
glbtool::Primitive Quad(bool up, float y = 0) {
  glbtool::Primitive quad;
  quad.positions = {-1, y, -1, 1, y, -1, 1, y, 1, -1, y, 1};
  // The last corner has v = 0.25 where a plain quad would have 1. It bakes to 0.75, which the
  // texture coordinate test can tell from a zeroed entry.
  quad.uvs = {0, 0, 1, 0, 1, 1, 0, 0.25f};
  // For 0, 2, 1 the edges (2, 0, 2) and (2, 0, 0) have the cross product (0, 4, 0), which points
  // up; the other order points down.
  quad.indices = up ? std::vector<std::uint32_t>{0, 2, 1, 0, 3, 2} : std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3};
  return quad;
}

glbtool::Node MeshNode(std::string name, int mesh) {
  glbtool::Node node;
  node.name = std::move(name);
  node.mesh = mesh;
  return node;
}

// Only the name makes this a station, so the same helper also builds plain parent nodes under
// other names.
glbtool::Node StationNode(std::string name, std::array<float, 3> at) {
  glbtool::Node node;
  node.name = std::move(name);
  node.translation = at;
  return node;
}

// A floor mesh node and one station: the smallest workplace.
glbtool::Scene Workplace() {
  glbtool::Scene scene;
  scene.meshes = {{Quad(true)}};
  scene.nodes = {MeshNode("Floor", 0), StationNode("TQ_Station_1", {1, 2, 3})};
  return scene;
}

TEST(TarvelWorkplaceGlb, FileFaultsEndWithTheirText) {
  const std::string whole = glbtool::WriteGlb(Workplace());
  // The outer check covers the exception type and the inner one its text; the rethrow is what lets
  // the outer one see it.
  EXPECT_THROW(
      {
        try {
          // The temporary string lives to the end of this full expression, so the span stays valid
          // throughout the call.
          Glb::Bake(Span(whole.substr(0, 19)));
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "empty workplace");
          throw;
        }
      },
      std::invalid_argument);

  struct Case {
    const char* name;
    glbtool::Defects defects;
    const char* text;
  };
  glbtool::Defects wrongMagic;
  wrongMagic.wrongMagic = true;
  // 20 bytes is the shortest input that passes the length check, so the fault reported has to be
  // the magic.
  wrongMagic.truncateTo = 20;
  glbtool::Defects jsonTooLong;
  // A JSON chunk as long as the whole file cannot fit, since the headers in front of it take 20
  // bytes.
  jsonTooLong.jsonLengthOverride = static_cast<std::int64_t>(whole.size());
  glbtool::Defects jsonNegative;
  // As a signed 32-bit number this is -1, which a check against the upper end alone would let
  // through.
  jsonNegative.jsonLengthOverride = 0xFFFFFFFF;
  glbtool::Defects cutInJson;
  // The two headers fill 20 bytes, so 20 bytes of JSON remain while the chunk still states its
  // full length.
  cutInJson.truncateTo = 40;
  glbtool::Defects shortMatrix;
  // One number short of a 4 x 4 matrix. Unlike a bad accessor, this ends the whole load and does
  // not skip the node.
  shortMatrix.editJson = [](nlohmann::json& doc) { doc["nodes"][0]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}; };
  const Case cases[] = {
      {"20 bytes of another magic", wrongMagic, "not a glb"},
      {"json length past the file", jsonTooLong, "does not fit the file"},
      {"json length -1", jsonNegative, "does not fit the file"},
      {"file cut inside the json", cutInJson, "does not fit the file"},
      {"matrix of 15 numbers", shortMatrix, "16 needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Bake(Workplace(), c.defects);
      // Reached only when Bake returns normally. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const GlbError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.text));
    }
  }
}

TEST(TarvelWorkplaceGlb, BadBinaryChunkSkipsMeshNodesButKeepsStations) {
  // The size of the intact file serves to build a length that cannot fit and a cut that falls
  // inside the buffer.
  const std::size_t whole = glbtool::WriteGlb(Workplace()).size();
  struct Case {
    const char* name;
    glbtool::Defects defects;
  };
  Case cases[5];
  cases[0] = {"no binary chunk", {}};
  cases[0].defects.noBinChunk = true;
  cases[1] = {"wrong chunk type", {}};
  cases[1].defects.wrongBinType = true;
  cases[2] = {"length past the file", {}};
  // The chunk claims as many bytes as the whole file has, though it starts well after the
  // beginning.
  cases[2].defects.binLengthOverride = static_cast<std::int64_t>(whole);
  cases[3] = {"negative length", {}};
  // Read as a signed 32-bit number this is -16.
  cases[3].defects.binLengthOverride = 0xFFFFFFF0;
  cases[4] = {"file cut inside the buffer", {}};
  // Dropping the last 4 bytes leaves the stated chunk length running past the end of the file.
  cases[4].defects.truncateTo = whole - 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Glb::Baked baked = Bake(Workplace(), c.defects);
    EXPECT_TRUE(baked.primitives.empty());
    ASSERT_EQ(baked.warnings.size(), 1u);
    // All five faults give the same text: the buffer counts as absent, and the positions, accessor
    // 0, are the first thing the mesh node reads from it.
    EXPECT_EQ(baked.warnings[0], "[Tarvel] workplace mesh skipped: accessor 0 reaches past the binary buffer");
    // A station takes its name and place from the JSON alone, so it does not depend on the buffer.
    ASSERT_EQ(baked.stations.size(), 1u);
    EXPECT_EQ(baked.stations[0].name, "TQ_Station_1");
    EXPECT_EQ(baked.stations[0].position, (Vector3{1, 2, -3}));
  }
}

// A compressed file keeps its geometry in the extension's own views; its plain accessors point at
// other bytes (a compressed file's accessors usually have no view at all, which reads view 0).
TEST(TarvelWorkplaceGlb, RequiredCompressionIsRefusedPerMeshNode) {
  // The last case keeps the test honest: being listed as required must not be enough for a
  // refusal.
  struct Case {
    const char* extension;
    bool refused;
  };
  const Case cases[] = {
      {"KHR_draco_mesh_compression", true},
      {"EXT_meshopt_compression", true},
      {"KHR_meshopt_compression", true},
      {"KHR_materials_unlit", false},  // required, but changes nothing the loader reads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    glbtool::Defects compressed;
    compressed.editJson = [&](nlohmann::json& doc) {
      doc["extensionsUsed"] = {c.extension};
      doc["extensionsRequired"] = {c.extension};
      // Without a view the accessor falls back to view 0, where the positions really are. The
      // plain data thus still reads well, and only the extension's name can decide the outcome.
      doc["accessors"][0].erase("bufferView");
      doc["accessors"][0]["byteOffset"] = 0;
    };
    const Glb::Baked baked = Bake(Workplace(), compressed);
    ASSERT_EQ(baked.stations.size(), 1u);
    if (c.refused) {
      EXPECT_TRUE(baked.primitives.empty());
      // The text names the extension, so a reader of the log can tell which kind of compression to
      // turn off in the export.
      EXPECT_THAT(baked.warnings, ::testing::ElementsAre(std::string("[Tarvel] workplace mesh skipped: the file needs ") +
                                                         c.extension + ", which this loader does not read"));
    } else {
      EXPECT_EQ(baked.primitives.size(), 1u);
      EXPECT_TRUE(baked.warnings.empty());
    }
  }
}

TEST(TarvelWorkplaceGlb, MirrorsZAndReversesEachTriangle) {
  glbtool::Scene scene;
  glbtool::Primitive wall;
  wall.positions = {0, 0, 1, 1, 0, 1, 0, 1, 1};
  // The normals have length 2 so that the unit length expected below proves they are normalised
  // after the node's transform.
  wall.normals = {0, 0, 2, 0, 0, 2, 0, 0, 2};
  wall.uvs = {0, 0, 1, 0, 0, 1};
  wall.indices = {0, 1, 2};
  wall.indexBits = 8;
  // Positions take 12 bytes, so a stride of 16 leaves a 4-byte gap after each; a reader that
  // ignored the stride would go wrong from the second vertex on.
  wall.vertexStride = 16;
  scene.meshes = {{wall}};
  glbtool::Node node = MeshNode("", 0);
  node.translation = std::array<float, 3>{10, 0, 0};
  // The scale acts before the shift and the mirror: the first vertex (0, 0, 1) becomes (0, 0, 3),
  // then (10, 0, 3), then (10, 0, -3).
  node.scale = std::array<float, 3>{1, 1, 3};
  scene.nodes = {node};

  const Glb::Baked baked = Bake(scene);
  ASSERT_EQ(baked.primitives.size(), 1u);
  const Glb::BakedPrimitive& p = baked.primitives[0];
  EXPECT_EQ(p.vertices, (std::vector<Vector3>{{10, 0, -3}, {11, 0, -3}, {10, 1, -3}}));
  EXPECT_EQ(p.normals, (std::vector<Vector3>{{0, 0, -1}, {0, 0, -1}, {0, 0, -1}}));
  // Mirroring one axis turns each triangle inside out, so its last two indices are swapped to keep
  // the visible side.
  EXPECT_EQ(p.triangles, (std::vector<std::uint32_t>{0, 2, 1}));
  // v is turned over as 1 - v, so (0, 0) becomes (0, 1) and (0, 1) becomes (0, 0).
  EXPECT_EQ(p.uvs, (std::vector<engine::Vector2>{{0, 1}, {1, 1}, {0, 0}}));
  EXPECT_FALSE(p.flipped);
  // Without a material the primitive gets this grey and an image index of -1.
  EXPECT_EQ(p.color, (engine::Color{0.7f, 0.7f, 0.7f, 1}));
  EXPECT_EQ(p.image, -1);
}

TEST(TarvelWorkplaceGlb, MatrixWinsOverTranslationAndRotationIsApplied) {
  glbtool::Scene scene;
  scene.meshes = {{Quad(true)}};
  glbtool::Node byMatrix = MeshNode("ByMatrix", 0);
  // The matrix is stored column by column, so its last four numbers carry the shift (5, 6, 7).
  byMatrix.matrix = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  byMatrix.translation = std::array<float, 3>{100, 100, 100};
  // A quarter turn about y: +x goes to -z.
  glbtool::Node turned = StationNode("TQ_Station_2", {0, 0, 0});
  glbtool::Node parent;
  parent.rotation = std::array<float, 4>{0, 0.70710678f, 0, 0.70710678f};
  // Children are named by their index in the node list, so 3 is the station defined next.
  parent.children = {3};
  glbtool::Node child = StationNode("TQ_Station_3", {2, 0, 0});
  scene.nodes = {byMatrix, turned, parent, child};
  const Glb::Baked baked = Bake(scene);
  ASSERT_EQ(baked.primitives.size(), 1u);
  // The corner (-1, 0, -1) plus (5, 6, 7) is (4, 6, 6), and z is then negated. Had the translation
  // been used or added, x would be near 100.
  EXPECT_EQ(baked.primitives[0].vertices[0], (Vector3{4, 6, -6}));
  ASSERT_EQ(baked.stations.size(), 2u);
  EXPECT_EQ(baked.stations[1].name, "TQ_Station_3");
  // The quaternion is rounded to float, so the turned position is compared with a tolerance.
  EXPECT_NEAR(baked.stations[1].position.x, 0, 1e-5);
  EXPECT_NEAR(baked.stations[1].position.z, 2, 1e-5);  // -z in the file, mirrored
}

TEST(TarvelWorkplaceGlb, SharedNodeTakesFirstParentAndCyclesEnd) {
  glbtool::Scene scene;
  glbtool::Node a = StationNode("A", {10, 0, 0});
  a.children = {2};
  glbtool::Node b = StationNode("B", {20, 0, 0});
  b.children = {2};
  glbtool::Node shared = StationNode("TQ_Station_7", {1, 0, 0});
  // This closes a loop from A to the shared node and back, so the walk ends only if visited nodes
  // are left alone.
  shared.children = {0};  // back to its first parent
  scene.nodes = {a, b, shared};
  scene.sceneRoots = {0, 1};
  const Glb::Baked baked = Bake(scene);
  ASSERT_EQ(baked.stations.size(), 1u);
  // 11 is A's 10 plus the node's own 1. Going through B would give 21, and building the node twice
  // would give two stations.
  EXPECT_EQ(baked.stations[0].position, (Vector3{11, 0, 0}));
}

TEST(TarvelWorkplaceGlb, UnreachedNodesAndUnusableSceneBuildNothing) {
  // The file has one scene, so both -1 and 1 name none; index 0 is not taken as a substitute.
  for (const int sceneIndex : {-1, 1}) {
    glbtool::Defects defects;
    defects.editJson = [sceneIndex](nlohmann::json& doc) { doc["scene"] = sceneIndex; };
    const Glb::Baked baked = Bake(Workplace(), defects);
    EXPECT_TRUE(baked.primitives.empty() && baked.stations.empty() && baked.warnings.empty());
  }
  glbtool::Scene scene = Workplace();
  // Only the station is a root now. The floor is still in the file, but nothing reaches it, and
  // that is no fault.
  scene.sceneRoots = {1};
  const Glb::Baked baked = Bake(scene);
  EXPECT_TRUE(baked.primitives.empty());
  EXPECT_EQ(baked.stations.size(), 1u);
}

TEST(TarvelWorkplaceGlb, IndexWidthSwitchesAbove65000Vertices) {
  // Tests both sides of the limit: 65000 vertices stay with 16-bit indices and one more switches.
  for (const std::size_t count : {std::size_t{65000}, std::size_t{65001}}) {
    glbtool::Primitive strip;
    for (std::size_t i = 0; i < count; ++i) strip.positions.insert(strip.positions.end(), {float(i % 300), float(i / 300), 0});
    // The second triangle uses the last two vertices, so the top of the range is read too. Even
    // index 65000 would fit 16 bits; the limit sits below what the width allows.
    strip.indices = {0, 1, 300, static_cast<std::uint32_t>(count - 1), static_cast<std::uint32_t>(count - 2), 0};
    // The file stores 32-bit indices in both cases, so the result can depend only on the vertex
    // count.
    strip.indexBits = 32;
    glbtool::Scene scene;
    scene.meshes = {{strip}};
    scene.nodes = {MeshNode("Strip", 0)};
    const Glb::Baked baked = Bake(scene);
    ASSERT_EQ(baked.primitives.size(), 1u);
    EXPECT_EQ(baked.primitives[0].vertices.size(), count);
    EXPECT_EQ(baked.primitives[0].indices32, count > 65000) << count;
  }
}

TEST(TarvelWorkplaceGlb, FloorAuthoredUpsideDownIsTurnedUpButABoxIsNot) {
  // The box is reduced to its top and bottom: the top faces up at y = 1 and the bottom faces down
  // at y = -1, so its downward triangles are right as they are.
  glbtool::Primitive box = Quad(true, 1);
  const glbtool::Primitive bottom = Quad(false, -1);
  for (std::size_t i = 0; i < bottom.positions.size(); ++i) box.positions.push_back(bottom.positions[i]);
  // The bottom's vertices follow the four of the top, so its indices move up by 4.
  for (const std::uint32_t i : bottom.indices) box.indices.push_back(i + 4);
  // Only four uvs exist for eight vertices by now, so they are dropped altogether.
  box.uvs.clear();
  glbtool::Scene scene;
  scene.meshes = {{Quad(false)}, {Quad(true)}, {box}};
  scene.nodes = {MeshNode("Down", 0), MeshNode("Up", 1), MeshNode("Box", 2)};
  const Glb::Baked baked = Bake(scene);
  ASSERT_EQ(baked.primitives.size(), 3u);
  // t is an offset into the index array, so triangles start at 0, 3, 6 and so on.
  const auto facesUp = [](const Glb::BakedPrimitive& p, std::size_t t) {
    const Vector3 a = p.vertices[p.triangles[t]], b = p.vertices[p.triangles[t + 1]], c = p.vertices[p.triangles[t + 2]];
    // This is the y part of the cross product of the edges ab and ac in the baked frame. For the
    // upright quad, triangle 0, 1, 2 at (-1, 1), (1, 1), (1, -1) in x and z gives 0 * 2 - 2 * -2 =
    // 4.
    return (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z) > 0;
  };
  EXPECT_TRUE(baked.primitives[0].flipped);
  // Both triangles are checked, because turning only one would leave half of the floor facing
  // down.
  EXPECT_TRUE(facesUp(baked.primitives[0], 0) && facesUp(baked.primitives[0], 3));
  EXPECT_FALSE(baked.primitives[1].flipped);
  EXPECT_TRUE(facesUp(baked.primitives[1], 0));
  EXPECT_FALSE(baked.primitives[2].flipped);
  EXPECT_TRUE(facesUp(baked.primitives[2], 0));
  // Offset 6 is the first triangle of the bottom, which must keep facing down.
  EXPECT_FALSE(facesUp(baked.primitives[2], 6));
}

TEST(TarvelWorkplaceGlb, TrianglesNamingMissingVerticesAreDropped) {
  glbtool::Primitive quad = Quad(true);
  quad.indices = {0, 2, 1, 0, 4, 2, 0, 3};  // 4 = the vertex count; a trailing pair
  glbtool::Primitive onlyBad = Quad(true);
  // Index 9 is out of range, so no triangle is left and the whole primitive goes, without a
  // warning.
  onlyBad.indices = {0, 2, 9};
  glbtool::Scene scene;
  scene.meshes = {{quad, onlyBad}};
  scene.nodes = {MeshNode("Floor", 0)};
  const Glb::Baked baked = Bake(scene);
  ASSERT_EQ(baked.primitives.size(), 1u);
  // The good triangle 0, 2, 1 stays and comes out reversed as 0, 1, 2. The one naming vertex 4 and
  // the leftover pair are gone.
  EXPECT_EQ(baked.primitives[0].triangles, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(baked.warnings.empty());
}

TEST(TarvelWorkplaceGlb, MaterialColours) {
  // Each case writes only the material keys it is about, and the expected colour is what reaches
  // the baked primitive.
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> material;
    engine::Color expected;
  };
  // Black emission counts as none, so the base colour shows. A factor with too few numbers is
  // ignored whole and gives the default grey, while a full one is clamped: 1.5 to 1, -0.2 to 0,
  // and its alpha of 0.1 is replaced by 1.
  const Case cases[] = {
      {"black emissive falls to base colour",
       [](nlohmann::json& m) {
         m["emissiveFactor"] = {0, 0, 0};
         m["pbrMetallicRoughness"]["baseColorFactor"] = {0.2, 0.4, 0.6, 1};
       },
       {0.2f, 0.4f, 0.6f, 1}},
      {"emissive wins",
       [](nlohmann::json& m) {
         m["emissiveFactor"] = {1, 0.5, 0};
         m["pbrMetallicRoughness"]["baseColorFactor"] = {0.2, 0.4, 0.6, 1};
       },
       {1, 0.5f, 0, 1}},
      {"two-number base colour ignored", [](nlohmann::json& m) { m["pbrMetallicRoughness"]["baseColorFactor"] = {1.5, -0.2}; },
       {0.7f, 0.7f, 0.7f, 1}},
      {"clamped, alpha 1", [](nlohmann::json& m) { m["pbrMetallicRoughness"]["baseColorFactor"] = {1.5, -0.2, 0.5, 0.1}; },
       {1, 0, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glbtool::Scene scene = Workplace();
    scene.meshes[0][0].material = 0;
    // One material must exist, so that index 0 on the primitive is valid and the edit below has an
    // entry to replace.
    scene.materials = {glbtool::Material{}};
    glbtool::Defects defects;
    defects.editJson = [&](nlohmann::json& doc) {
      // Clears whatever the writer put there, so that only the keys set by the case can influence
      // the colour.
      doc["materials"][0] = nlohmann::json::object();
      c.material(doc["materials"][0]);
    };
    const Glb::Baked baked = Bake(scene, defects);
    ASSERT_EQ(baked.primitives.size(), 1u);
    EXPECT_EQ(baked.primitives[0].color, c.expected);
  }
}

TEST(TarvelWorkplaceGlb, StationNameOnAMeshNodeGivesOnlyTheMesh) {
  glbtool::Scene scene = Workplace();
  // A node with a mesh is treated as a mesh whatever it is called, so the only station left is the
  // one from the second node.
  scene.nodes[0].name = "TQ_Station_9";
  const Glb::Baked baked = Bake(scene);
  ASSERT_EQ(baked.primitives.size(), 1u);
  EXPECT_EQ(baked.primitives[0].name, "TQ_Station_9");
  ASSERT_EQ(baked.stations.size(), 1u);
  EXPECT_EQ(baked.stations[0].name, "TQ_Station_1");
}

// Numbers of a hostile file that would read out of bounds: each spoils the first mesh node, whose
// warning names the fault; the second mesh node and the station are still baked.
TEST(TarvelWorkplaceGlb, HostileNumbersSkipOnlyTheirNode) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    const char* warning;  // empty: the primitive is dropped silently
  };
  // 4294967300 is 2^32 + 4, which would wrap to the correct count of 4 if cut to 32 bits.
  // Likewise, 2147483647 items of 12 bytes exceed 32 bits, so the bounds have to be worked out in
  // a wider type.
  const Case cases[] = {
      {"negative count", [](nlohmann::json& d) { d["accessors"][0]["count"] = -1; }, "accessor 0 reaches past"},
      {"count past the buffer", [](nlohmann::json& d) { d["accessors"][0]["count"] = 1000; }, "accessor 0 reaches past"},
      {"count near 2^31", [](nlohmann::json& d) { d["accessors"][0]["count"] = 2147483647; }, "accessor 0 reaches past"},
      {"count beyond int", [](nlohmann::json& d) { d["accessors"][0]["count"] = 4294967300.0; }, ""},
      {"negative offset", [](nlohmann::json& d) { d["accessors"][0]["byteOffset"] = -8; }, "accessor 0 reaches past"},
      {"offset past the end", [](nlohmann::json& d) { d["bufferViews"][0]["byteOffset"] = 2147483647; },
       "accessor 0 reaches past"},
      {"stride past the end", [](nlohmann::json& d) { d["bufferViews"][0]["byteStride"] = 2147483647; },
       "accessor 0 reaches past"},
      {"overlapping items", [](nlohmann::json& d) { d["bufferViews"][0]["byteStride"] = 1; },
       "accessor 0 has a stride shorter than its items"},
      {"index count past the buffer", [](nlohmann::json& d) { d["accessors"][2]["count"] = 1 << 30; },
       "accessor 2 reaches past"},
      {"normal accessor past the buffer", [](nlohmann::json& d) { d["accessors"][1]["byteOffset"] = 1 << 20; },
       "accessor 1 reaches past"},
      {"mesh not in the file", [](nlohmann::json& d) { d["nodes"][0]["mesh"] = 7; }, "mesh 7 is not in the file"},
      {"position accessor not in the file", [](nlohmann::json& d) { d["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 99; },
       ""},
      {"indices accessor not in the file", [](nlohmann::json& d) { d["meshes"][0]["primitives"][0]["indices"] = -3; }, ""},
      {"positions of another type", [](nlohmann::json& d) { d["accessors"][0]["type"] = "VEC4"; }, ""},
  };
  glbtool::Scene scene;
  glbtool::Primitive first = Quad(true);
  // With normals and no uvs, the first mesh's accessors are 0 for positions, 1 for normals and 2
  // for indices, which are the numbers the edits use.
  first.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  first.uvs.clear();
  scene.meshes = {{first}, {Quad(true)}};
  scene.nodes = {MeshNode("Bad", 0), MeshNode("Good", 1), StationNode("TQ_Station_1", {0, 0, 0})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glbtool::Defects defects;
    defects.editJson = c.edit;
    const Glb::Baked baked = Bake(scene, defects);
    ASSERT_EQ(baked.primitives.size(), 1u);
    // Checking the name shows that the survivor is the second node and not a partly read first
    // one.
    EXPECT_EQ(baked.primitives[0].name, "Good");
    EXPECT_EQ(baked.stations.size(), 1u);
    // An empty text means the case expects no warning, so the log is checked for silence and not
    // skipped.
    if (*c.warning == '\0') {
      EXPECT_TRUE(baked.warnings.empty());
    } else {
      ASSERT_EQ(baked.warnings.size(), 1u);
      EXPECT_THAT(baked.warnings[0], HasSubstr(std::string("[Tarvel] workplace mesh skipped: ") + c.warning));
    }
  }
}

// Bad texture coordinates cost neither the primitive nor a warning, unlike bad positions or
// normals; the mesh is kept with zeros in their place.
TEST(TarvelWorkplaceGlb, TextureCoordinatesNeedOnePerVertex) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    bool kept;
  };
  // Accessor 1 is TEXCOORD_0 of the quad.
  const Case cases[] = {
      {"whole", [](nlohmann::json&) {}, true},
      {"fewer than the vertices", [](nlohmann::json& d) { d["accessors"][1]["count"] = 3; }, false},
      {"past the buffer", [](nlohmann::json& d) { d["accessors"][1]["count"] = 1000; }, false},
      {"stride under 8", [](nlohmann::json& d) { d["bufferViews"][1]["byteStride"] = 4; }, false},
      {"of another type", [](nlohmann::json& d) { d["accessors"][1]["type"] = "VEC3"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glbtool::Defects defects;
    defects.editJson = c.edit;
    const Glb::Baked baked = Bake(Workplace(), defects);
    ASSERT_EQ(baked.primitives.size(), 1u);
    EXPECT_TRUE(baked.warnings.empty());
    const auto& uvs = baked.primitives[0].uvs;
    // There is still one entry per vertex after a fault, so the array matches the vertices in each
    // case.
    ASSERT_EQ(uvs.size(), 4u);
    // The fourth corner has v = 0.25 in the file, which becomes 0.75 when its uvs are used. Zero
    // in v therefore means they were replaced.
    EXPECT_EQ(uvs[3], (c.kept ? engine::Vector2{0, 0.75f} : engine::Vector2{0, 0}));
  }
}

TEST(TarvelWorkplaceGlb, ImagesAreTakenOnlyFromInsideTheBuffer) {
  glbtool::Scene scene = Workplace();
  scene.meshes[0][0].material = 0;
  glbtool::Material textured;
  textured.image = 0;
  scene.materials = {textured};
  // Sixteen filler bytes are no picture, which is fine here: the loader only locates the image's
  // bytes at this stage and does not decode them.
  scene.images = {std::string(16, 'x')};
  // Runs only the parsing step on an edited file. The file's bytes end with this lambda, so
  // callers look at the presence and size of the images and not at their contents.
  const auto imagesOf = [&](std::function<void(nlohmann::json&)> edit) {
    glbtool::Defects defects;
    defects.editJson = std::move(edit);
    const std::string bytes = glbtool::WriteGlb(scene, defects);
    std::span<const std::uint8_t> bin;
    // Parse also hands back the binary buffer through its second argument, which this test does
    // not need.
    return Glb::Parse(Span(bytes), bin).images;
  };
  // The image's view is the last one.
  const auto lastView = [](nlohmann::json& d) -> nlohmann::json& { return d["bufferViews"][d["bufferViews"].size() - 1]; };
  const auto whole = imagesOf([](nlohmann::json&) {});
  ASSERT_EQ(whole.size(), 1u);
  ASSERT_TRUE(whole[0].has_value());
  EXPECT_EQ(whole[0]->size(), 16u);
  // An empty view counts as no image. These edits take effect because lastView returns a
  // reference; a copy would leave the document as it was.
  EXPECT_FALSE(imagesOf([&](nlohmann::json& d) { lastView(d)["byteLength"] = 0; })[0]);
  EXPECT_FALSE(imagesOf([&](nlohmann::json& d) { lastView(d)["byteLength"] = -16; })[0]);
  EXPECT_FALSE(imagesOf([&](nlohmann::json& d) { lastView(d)["byteOffset"] = -1; })[0]);
  // The largest signed 32-bit length: adding any offset above zero to it in that type would
  // overflow, so the end of the view needs wider arithmetic.
  EXPECT_FALSE(imagesOf([&](nlohmann::json& d) { lastView(d)["byteLength"] = 2147483647; })[0]);
  // A view that does not exist leaves the image's slot empty but in place, so the image indices of
  // the materials stay right.
  EXPECT_FALSE(imagesOf([](nlohmann::json& d) { d["images"][0]["bufferView"] = 42; })[0]);

  const Glb::Baked baked = Bake(scene);
  ASSERT_EQ(baked.primitives.size(), 1u);
  // The primitive carries the index of its image and not the picture, so many primitives can share
  // one.
  EXPECT_EQ(baked.primitives[0].image, 0);
}

}  // namespace
}  // namespace Tarvel::XR
