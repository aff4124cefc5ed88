/*
 * Builds the depot as a scene of shared meshes, materials and nodes, then turns it into glTF
 * binary bytes that are kept for the life of the process. The parts refer to each other by index,
 * so materials come first, then meshes that name a material, then nodes that name a mesh. All
 * nodes but the root hang directly under it. Boxes are one unit cube per material, scaled and
 * moved by their nodes; the sign has its own flat mesh and a picture drawn here pixel by pixel.
 */
#include "devserver/lib/WorkplaceModel.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "devserver/lib/Png.h"
#include "tools/glb/GlbWriter.h"

namespace devserver {
namespace {

// Positions here are written the way the worker sees the depot: +z straight ahead. The file's frame
// is right-handed with -z ahead, so z changes sign on the way in (and the loader turns it back).
std::array<float, 3> Ahead(float x, float y, float z) { return {x, y, -z}; }

// A unit cube, faces wound counter-clockwise seen from outside, with normals and texture coordinates.
glbtool::Primitive Cube(int material) {
  glbtool::Primitive cube;
  struct Face {
    std::array<float, 3> n, u, v;
  };
  // For each face u x v equals n, which is what makes the corner order below counter-clockwise
  // from outside. Swapping u and v in a row would turn that face inside out.
  const Face faces[] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  for (const Face& f : faces) {
    // Faces share no vertices, since each corner needs its own face's normal: 24 vertices and 36
    // indices in all. The second face has base 4, so its triangles are 4, 5, 6 and 4, 6, 7.
    const auto base = static_cast<std::uint32_t>(cube.positions.size() / 3);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      // Start at the face's centre, half a unit out along n, and step half a unit along u and v.
      // For the first face, corner (-1, -1) gives (0.5, -0.5, -0.5).
      for (int i = 0; i < 3; ++i) cube.positions.push_back(0.5f * (f.n[i] + c[0] * f.u[i] + c[1] * f.v[i]));
      cube.normals.insert(cube.normals.end(), f.n.begin(), f.n.end());
      cube.uvs.insert(cube.uvs.end(), {(c[0] + 1) / 2, (1 - c[1]) / 2});
    }
    cube.indices.insert(cube.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  cube.material = material;
  return cube;
}

// A 2 x 1 board standing upright, its front toward the worker, the picture the right way up.
glbtool::Primitive Board(int material) {
  glbtool::Primitive board;
  board.positions = {-1, -0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0, -1, 0.5f, 0};
  board.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  board.uvs = {0, 1, 1, 1, 1, 0, 0, 0};  // the file's texture coordinates start at the picture's top
  board.indices = {0, 1, 2, 0, 2, 3};
  board.material = material;
  return board;
}

// Yellow with black chevrons along both edges and an exclamation mark in the middle.
std::string HazardPicture() {
  const int w = 128, h = 64;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool edge = y < 10 || y >= h - 10;
      // Diagonal bands 8 pixels wide: x + y from 0 to 7 is black, 8 to 15 yellow, and so on,
      // within the outer 10 rows only.
      const bool stripe = edge && ((x + y) / 8) % 2 == 0;
      const bool bar = x >= 58 && x < 70 && y >= 16 && y < 38;
      const bool dot = x >= 58 && x < 70 && y >= 42 && y < 50;
      const bool black = stripe || bar || dot;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = black ? 20 : 245;
      p[1] = black ? 20 : 196;
      p[2] = black ? 20 : 24;
      p[3] = 255;
    }
  return EncodePng(w, h, rgba);
}

std::string Build() {
  glbtool::Scene scene;
  // Appends a material and returns its index, which is how meshes refer to it.
  const auto material = [&](std::array<float, 4> color) {
    glbtool::Material m;
    m.baseColor = color;
    scene.materials.push_back(m);
    return static_cast<int>(scene.materials.size()) - 1;
  };
  const int concrete = material({0.46f, 0.47f, 0.48f, 1}), wall = material({0.78f, 0.79f, 0.76f, 1});
  const int walkway = material({0.95f, 0.78f, 0.12f, 1}), rackBlue = material({0.14f, 0.32f, 0.62f, 1});
  const int rackOrange = material({0.92f, 0.45f, 0.10f, 1}), timber = material({0.58f, 0.42f, 0.25f, 1});
  const int machine = material({0.90f, 0.72f, 0.10f, 1}), steel = material({0.25f, 0.27f, 0.30f, 1});
  const int forklift = material({0.86f, 0.30f, 0.12f, 1});
  glbtool::Material sign;
  // Index into scene.images, whose single entry is set just below.
  sign.image = 0;
  scene.materials.push_back(sign);
  const int signMaterial = static_cast<int>(scene.materials.size()) - 1;
  scene.images = {HazardPicture()};

  // One cube mesh per colour; nodes scale and place them.
  std::vector<int> cubeOf(scene.materials.size(), -1);
  // Makes a material's cube on first use and returns the same mesh index afterwards. The table was
  // sized from the materials present at that point, so a material added later would index past its
  // end.
  const auto cubeMesh = [&](int m) {
    if (cubeOf[static_cast<std::size_t>(m)] < 0) {
      scene.meshes.push_back({Cube(m)});
      cubeOf[static_cast<std::size_t>(m)] = static_cast<int>(scene.meshes.size()) - 1;
    }
    return cubeOf[static_cast<std::size_t>(m)];
  };
  glbtool::Node root;
  root.name = "Depot";
  // The root has to be node 0, because add attaches every later node to scene.nodes[0].
  scene.nodes.push_back(root);
  const auto add = [&](glbtool::Node node) {
    // The size before the push is the index the new node is about to get: 1 for the first one
    // added.
    scene.nodes[0].children.push_back(static_cast<int>(scene.nodes.size()));
    scene.nodes.push_back(std::move(node));
  };
  const auto box = [&](const std::string& name, int m, std::array<float, 3> at, std::array<float, 3> size, float yaw = 0) {
    glbtool::Node node;
    node.name = name;
    node.mesh = cubeMesh(m);
    // Only the position needs its z turned; the cube is centred and symmetric, so its size is the
    // same in both frames.
    node.translation = Ahead(at[0], at[1], at[2]);
    node.scale = size;
    if (yaw != 0) {
      // A quaternion takes half the angle, hence degrees times pi / 360. A yaw of 25 gives about
      // 0.218 radians and the rotation (0, 0.216, 0, 0.976), in x, y, z, w order.
      const float half = yaw * 3.14159265f / 360;
      node.rotation = std::array<float, 4>{0, std::sin(half), 0, std::cos(half)};
    }
    add(std::move(node));
  };

  // Positions are box centres, so the slab's top lies at y = 0, the floor everything else stands
  // on. The walkway lines reach from -0.005 to 0.015, keeping their tops clear of the slab's
  // surface.
  box("Slab", concrete, {0, -0.05f, 7}, {16, 0.1f, 22});
  box("WalkwayL", walkway, {-1.2f, 0.005f, 7}, {0.12f, 0.02f, 18});
  box("WalkwayR", walkway, {1.2f, 0.005f, 7}, {0.12f, 0.02f, 18});
  box("BackWall", wall, {0, 2, 18}, {16, 4, 0.2f});
  box("WallL", wall, {-8, 2, 7}, {0.2f, 4, 22});
  box("WallR", wall, {8, 2, 7}, {0.2f, 4, 22});
  for (int i = 0; i < 3; ++i) {
    // Racks stand at z = 5, 9 and 13. Posts sit 1.1 either side, and shelves 2.3 deep end flush
    // with the posts' outer faces; shelf heights are 0.4, 1.3 and 2.2, under the 2.5 post tops.
    const float z = 5 + 4.0f * static_cast<float>(i);
    const std::string n = std::to_string(i + 1);
    const int colour = i % 2 ? rackOrange : rackBlue;
    box("RackPostFront" + n, colour, {-5.2f, 1.25f, z - 1.1f}, {0.1f, 2.5f, 0.1f});
    box("RackPostBack" + n, colour, {-5.2f, 1.25f, z + 1.1f}, {0.1f, 2.5f, 0.1f});
    for (int level = 0; level < 3; ++level)
      box("RackShelf" + n + "_" + std::to_string(level), timber, {-5.2f, 0.4f + 0.9f * static_cast<float>(level), z},
          {1.0f, 0.08f, 2.3f});
  }
  box("Workbench", timber, {4.2f, 0.45f, 4.5f}, {1.0f, 0.9f, 2.4f});
  // Rests on the bench: the bench top is at 0.9 and the vice spans 0.9 to 1.1. The press head
  // likewise starts at the press's top, 2.0.
  box("Vice", steel, {4.2f, 1.0f, 4.0f}, {0.3f, 0.2f, 0.25f});
  box("Press", machine, {4.6f, 1.0f, 10.5f}, {1.6f, 2.0f, 1.4f});
  box("PressHead", steel, {4.6f, 2.2f, 10.5f}, {0.6f, 0.4f, 0.6f});
  // Each box turns about its own centre, so body and mast need the same yaw, and the mast's
  // position must be moved by hand if the angle changes.
  box("ForkliftBody", forklift, {-1.8f, 0.7f, 13.5f}, {1.1f, 1.0f, 1.9f}, 25);
  box("ForkliftMast", steel, {-1.4f, 1.4f, 12.4f}, {0.9f, 2.4f, 0.12f}, 25);

  glbtool::Node board;
  board.name = "HazardSign";
  scene.meshes.push_back({Board(signMaterial)});
  // No rotation or scale: the board's front already faces +z in the file's frame, back toward the
  // worker, and it spans heights 1.2 to 2.2.
  board.mesh = static_cast<int>(scene.meshes.size()) - 1;
  board.translation = Ahead(1.9f, 1.7f, 3.2f);
  add(std::move(board));

  const std::array<std::array<float, 3>, 5> stations{{{0, 0, 2}, {-3, 0, 5}, {3, 0, 5.5f}, {0, 0, 9}, {1.5f, 0, 13}}};
  for (std::size_t i = 0; i < stations.size(); ++i) {
    // Stations carry no mesh, only a name and a place on the floor. Numbering starts at 1, so the
    // first entry becomes TQ_Station_1 at (0, 0, -2) in the file.
    glbtool::Node station;
    station.name = "TQ_Station_" + std::to_string(i + 1);
    station.translation = Ahead(stations[i][0], stations[i][1], stations[i][2]);
    add(std::move(station));
  }
  return glbtool::WriteGlb(scene);
}

}  // namespace

const std::string& WorkplaceModel() {
  // The first call builds the model; concurrent first callers wait for it, and if building throws,
  // the next call tries again.
  static const std::string bytes = Build();
  return bytes;
}

}  // namespace devserver
