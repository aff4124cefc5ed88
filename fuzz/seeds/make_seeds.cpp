// Writes the fuzz seed folders: OUT/minijson/ holds model documents from the project's own file
// writer and a few hand-made texts near the reader's edges; OUT/glb/ holds whole model files, valid
// and spoiled. Run by fuzz/run.sh; nothing is committed.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/glb/GlbWriter.h"

namespace {

// Node 0 is the root, node 1 the ground, and the stations follow from 2; the child indices below
// rely on this push order.
glbtool::Scene Workplace(int stations, bool textured) {
  glbtool::Scene scene;
  glbtool::Primitive floor;
  floor.positions = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
  floor.normals = {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0};
  floor.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
  floor.indices = {0, 1, 2, 0, 2, 3};
  floor.material = 0;
  scene.meshes = {{floor}};
  glbtool::Material material;
  material.baseColor = {0.2f, 0.4f, 0.6f, 1};
  material.emissive = std::array<float, 3>{1, 0.5f, 0};
  if (textured) {
    material.image = 0;
    // Just the eight-byte PNG signature, so the model carries an image entry with no picture data
    // behind it.
    scene.images = {std::string("\x89PNG\r\n\x1a\n", 8)};
  }
  scene.materials = {material};
  glbtool::Node root;
  root.name = "Site";
  // A quarter turn about Y in x, y, z, w order: the sine and cosine of 45 degrees are both
  // 0.7071068.
  root.rotation = std::array<float, 4>{0, 0.7071068f, 0, 0.7071068f};
  glbtool::Node ground;
  ground.name = "Ground";
  ground.mesh = 0;
  // Stored column by column, so the last four numbers move the ground by (0, -0.5, 2).
  ground.matrix = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.5f, 2, 1};
  scene.nodes = {root, ground};
  scene.nodes[0].children.push_back(1);
  for (int i = 1; i <= stations; ++i) {
    glbtool::Node station;
    station.name = "TQ_Station_" + std::to_string(i);
    station.translation = std::array<float, 3>{float(i), 0, -float(i) * 1.5f};
    // The size before push_back is the index this station is about to get: 2 for the first one,
    // then 3.
    scene.nodes[0].children.push_back(static_cast<int>(scene.nodes.size()));
    scene.nodes.push_back(station);
  }
  return scene;
}

// Index widths, strides, a shared child and a matrix node beside the plain workplace.
glbtool::Scene Varied() {
  glbtool::Scene scene = Workplace(2, false);
  glbtool::Primitive strip;
  // Six vertices in a zigzag, x from 0 to 5 and y 0 or 1 in turn; their 18 floats match the 18
  // zeros of the normals.
  for (int i = 0; i < 6; ++i) strip.positions.insert(strip.positions.end(), {float(i), float(i % 2), 0});
  strip.normals.assign(18, 0);
  strip.indices = {0, 1, 2, 2, 1, 3, 3, 4, 5, 5, 6, 0};
  strip.indexBits = 8;
  strip.vertexStride = 20;
  // Copied so that the two primitives share their geometry and differ just in index width and
  // stride.
  glbtool::Primitive wide = strip;
  wide.indexBits = 32;
  wide.vertexStride = 0;
  scene.meshes.push_back({strip, wide});
  glbtool::Node parts;
  parts.name = "Parts";
  parts.mesh = 1;
  parts.scale = std::array<float, 3>{2, 2, 2};
  // Node 1, the ground, is already a child of the root, so it now has two parents.
  parts.children = {1};
  scene.nodes.push_back(parts);
  return scene;
}

void Write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds OUT_DIR\n";
    return 2;
  }
  const std::filesystem::path minijson = std::filesystem::path(argv[1]) / "minijson";
  std::filesystem::create_directories(minijson);

  Write(minijson / "workplace.json", glbtool::BuildParts(Workplace(3, false)).json.dump());
  Write(minijson / "textured.json", glbtool::BuildParts(Workplace(1, true)).json.dump(2));
  Write(minijson / "stations.json", glbtool::BuildParts(Workplace(40, false)).json.dump());
  // Malformed and extreme numbers, a repeated key with a trailing comma, an open string ending in
  // a backslash, mismatched brackets, and arrays nested 80 deep.
  const std::vector<std::string> texts = {
      R"([1, 2.5e3, -0.25, 1.2.3, 1-2, 1e400, -1e-400, +5, .5, 1.])",
      R"({"a":1,"a":[true,false,null],"b":"x\ny\"z\r\u0041","c":{},"d":[],})",
      "\xC2\xA0{\"k\"\xE3\x80\x80:\xD9\xA1\xD9\xA2,\"e\":\"\\",
      R"({a:1 ] "b" 2 [1,} {"c":)",
      std::string(80, '[') + "\"]\"" + std::string(80, ']'),
  };
  for (std::size_t i = 0; i < texts.size(); ++i) Write(minijson / ("edge" + std::to_string(i) + ".json"), texts[i]);

  const std::filesystem::path glb = std::filesystem::path(argv[1]) / "glb";
  std::filesystem::create_directories(glb);
  Write(glb / "workplace.glb", glbtool::WriteGlb(Workplace(3, false)));
  Write(glb / "textured.glb", glbtool::WriteGlb(Workplace(1, true)));
  Write(glb / "varied.glb", glbtool::WriteGlb(Varied()));
  glbtool::Defects noBin;
  noBin.noBinChunk = true;
  Write(glb / "no-bin.glb", glbtool::WriteGlb(Varied(), noBin));
  glbtool::Defects binTooLong;
  binTooLong.binLengthOverride = 0x7FFFFFFF;
  Write(glb / "bin-too-long.glb", glbtool::WriteGlb(Varied(), binTooLong));
  glbtool::Defects hostile;
  // Node 1 gets its own parent 0, itself, and the indices -1 and 99 outside the five nodes as
  // children, so an unchecked walk would loop or read out of range. The texture index 5 points
  // into a scene without images.
  hostile.editJson = [](nlohmann::json& doc) {
    doc["accessors"][0]["count"] = 2147483647;
    doc["bufferViews"][1]["byteStride"] = -4;
    doc["nodes"][1]["children"] = {0, 1, -1, 99};
    doc["materials"][0]["emissiveTexture"] = {{"index", 5}};
  };
  Write(glb / "hostile.glb", glbtool::WriteGlb(Varied(), hostile));
  return 0;
}
