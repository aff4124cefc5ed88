// Differential check against a reference glTF reader: on every valid file, both see the same
// primitives, in node order, with the same vertex and index counts, and the same station nodes.
#include <random>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "app/workplace/TarvelWorkplaceGlb.h"
#include "tools/glb/GlbWriter.h"

namespace Tarvel::XR {
namespace {

using Glb = TarvelWorkplaceGlb;

// The defaulted comparison goes element by element, so the two readers must agree on the order of
// the primitives and not just on the totals.
struct Counts {
  std::vector<std::pair<std::size_t, std::size_t>> primitives;  // vertices, indices
  std::size_t stations = 0;
  bool operator==(const Counts&) const = default;
};

// Reports success without decoding, so picture data cannot make the reference load fail; only
// counts are compared.
bool SkipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  return true;
}

// Loads the file, marks the nodes that the scene reaches, then counts over the marked nodes in
// index order.
Counts Reference(const std::string& glb) {
  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&SkipImage, nullptr);
  std::string err, warn;
  const bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn, reinterpret_cast<const unsigned char*>(glb.data()),
                                              static_cast<unsigned int>(glb.size()));
  // ASSERT cannot be used in a function that returns a value, so a failed load is recorded and the
  // code runs on; the checked at() below then throws if there is no scene.
  EXPECT_TRUE(ok) << err;
  // Which nodes the default scene reaches, depth first, first visit wins.
  std::vector<bool> reached(model.nodes.size());
  std::vector<int> stack;
  // The library gives -1 when the file names no default scene, and the first scene is used then.
  const auto& roots = model.scenes.at(model.defaultScene < 0 ? 0 : model.defaultScene).nodes;
  // Pushed in reverse, so that the stack pops the first root first; children are handled the same
  // way.
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.push_back(*root);
  while (!stack.empty()) {
    const int node = stack.back();
    stack.pop_back();
    // Skipping visited nodes also ends the walk if the hierarchy should contain a cycle.
    if (reached[node]) continue;
    reached[node] = true;
    for (auto child = model.nodes[node].children.rbegin(); child != model.nodes[node].children.rend(); ++child)
      stack.push_back(*child);
  }
  Counts counts;
  // Goes by node index and not by visiting order, because the primitives are compared in that
  // order.
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    if (!reached[n]) continue;
    const tinygltf::Node& node = model.nodes[n];
    if (node.mesh < 0) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test,
      // and its true adds 1. Mesh nodes do not come here, whatever their name.
      counts.stations += node.name.rfind("TQ_Station_", 0) == 0;
      continue;
    }
    for (const tinygltf::Primitive& p : model.meshes[node.mesh].primitives) {
      const std::size_t vertices = model.accessors[p.attributes.at("POSITION")].count;
      // Integer division drops a trailing partial triangle: 8 indices become 6. A primitive
      // without indices counts as 0 and is left out below.
      const std::size_t indices = p.indices < 0 ? 0 : model.accessors[p.indices].count / 3 * 3;
      if (vertices > 0 && indices >= 3) counts.primitives.emplace_back(vertices, indices);
    }
  }
  return counts;
}

Counts Ours(const std::string& glb) {
  const Glb::Baked baked = Glb::Bake({reinterpret_cast<const std::uint8_t*>(glb.data()), glb.size()});
  // The generated files are valid, so a skipped node is a failure in itself and not merely a lower
  // count.
  EXPECT_TRUE(baked.warnings.empty());
  Counts counts;
  // The triangles array holds three indices per triangle, so its size compares directly with the
  // index count of the reference.
  for (const Glb::BakedPrimitive& p : baked.primitives) counts.primitives.emplace_back(p.vertices.size(), p.triangles.size());
  counts.stations = baked.stations.size();
  return counts;
}

// A random valid workplace: a hierarchy of mesh and station nodes, meshes of several primitives
// with every index width, strides, optional normals and uvs, materials with and without images.
glbtool::Scene RandomScene(unsigned seed) {
  // The standard fixes this generator's sequence, so a seed shown in a failure rebuilds the same
  // scene.
  std::mt19937 random(seed);
  // Gives 0 to n - 1, so n must be at least 1.
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  glbtool::Scene scene;
  const int meshes = 1 + below(4);
  for (int m = 0; m < meshes; ++m) {
    std::vector<glbtool::Primitive> primitives;
    for (int p = 0, count = 1 + below(3); p < count; ++p) {
      glbtool::Primitive primitive;
      const int vertices = 3 + below(300);
      for (int v = 0; v < vertices; ++v) {
        primitive.positions.insert(primitive.positions.end(), {float(below(100)), float(below(100)), float(below(100))});
        // The second primitive of a mesh goes without normals and the third without uvs, so both
        // gaps occur beside complete primitives.
        if (p != 1) primitive.normals.insert(primitive.normals.end(), {0, 1, 0});
        if (p != 2) primitive.uvs.insert(primitive.uvs.end(), {0.5f, 0.25f});
      }
      // Indices come in whole triangles and stay below the vertex count, so the loader has no
      // reason to drop one and the counts can match exactly.
      for (int t = 0, triangles = 1 + below(200); t < triangles * 3; ++t)
        primitive.indices.push_back(static_cast<std::uint32_t>(below(vertices)));
      // 8 bits are offered only up to 255 vertices, whose highest index is 254.
      primitive.indexBits = vertices < 256 && below(2) ? 8 : below(2) ? 16 : 32;
      primitive.vertexStride = below(3) == 0 ? 32 : 0;
      // Gives -1 for no material, or one of the two materials below.
      primitive.material = below(3) - 1;
      primitives.push_back(std::move(primitive));
    }
    scene.meshes.push_back(std::move(primitives));
  }
  glbtool::Material plain;
  plain.baseColor = {0.2f, 0.4f, 0.6f, 1};
  glbtool::Material glowing;
  glowing.emissive = std::array<float, 3>{1, 0.5f, 0};
  scene.materials = {plain, glowing};
  const int nodes = 2 + below(30);
  for (int n = 0; n < nodes; ++n) {
    glbtool::Node node;
    if (below(3) == 0) {
      node.name = "TQ_Station_" + std::to_string(n);
    } else {
      node.name = "Part" + std::to_string(n);
      node.mesh = below(meshes);
    }
    if (below(2)) node.translation = std::array<float, 3>{float(below(9)), 0, float(below(9))};
    if (below(4) == 0) node.matrix = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    // Children only point forward, so the hierarchy is a forest as the format requires.
    if (n > 0 && below(2)) scene.nodes[static_cast<std::size_t>(below(n))].children.push_back(n);
    scene.nodes.push_back(node);
  }
  return scene;
}

TEST(TarvelWorkplaceGlbReference, CountsAgreeOnValidFiles) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const std::string glb = glbtool::WriteGlb(RandomScene(seed));
    const Counts reference = Reference(glb);
    // Two empty results would agree without proving anything, so each seed must yield at least one
    // primitive or station.
    EXPECT_FALSE(reference.primitives.empty() && reference.stations == 0);
    EXPECT_EQ(Ours(glb), reference);
  }
}

}  // namespace
}  // namespace Tarvel::XR
