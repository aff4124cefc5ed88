/*
 * Checks that a mesh refuses vertices, streams and indices that do not fit together, and that the
 * built-in shapes have the right size and face outward. Vertices go in first, because streams and
 * triangle indices are tested against their count. Setters report a refusal by returning false,
 * with an optional error text.
 */
#include <gtest/gtest.h>

#include "platform/render/Mesh.h"
#include "platform/render/Primitives.h"

namespace engine {
namespace {

TEST(MeshTest, SixteenBitIndicesAddressAtMost65535Vertices) {
  Mesh mesh;
  mesh.name = "big";
  std::string error;
  EXPECT_TRUE(mesh.SetVertices(std::vector<Vector3>(65535), &error));
  // The limit stops one short of what 16 bits can number: 65535 vertices have indices 0 to 65534,
  // and index 65535 stays unused.
  EXPECT_FALSE(mesh.SetVertices(std::vector<Vector3>(65536), &error));
  EXPECT_NE(error.find("65535"), std::string::npos);
  EXPECT_NE(error.find("big"), std::string::npos);
  EXPECT_EQ(mesh.vertexCount(), 65535u) << "a refused set changes nothing";

  ASSERT_TRUE(mesh.set_indexFormat(IndexFormat::UInt32));
  EXPECT_TRUE(mesh.SetVertices(std::vector<Vector3>(70000)));
  // With 70000 vertices, 69999 is the last valid index. It does not fit in 16 bits, which is why
  // going back to UInt16 is refused.
  EXPECT_TRUE(mesh.SetTriangles({0, 1, 69999}));
  EXPECT_FALSE(mesh.set_indexFormat(IndexFormat::UInt16, &error)) << "would truncate indices";
  EXPECT_EQ(mesh.indexFormat(), IndexFormat::UInt32);
}

TEST(MeshTest, RejectsBadStreamsAndIndices) {
  Mesh mesh;
  ASSERT_TRUE(mesh.SetVertices({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}));
  EXPECT_FALSE(mesh.SetNormals(std::vector<Vector3>(2)));
  EXPECT_FALSE(mesh.SetUVs(std::vector<Vector2>(4)));
  EXPECT_TRUE(mesh.SetColors({}));
  // Three vertices allow indices 0 to 2.
  EXPECT_FALSE(mesh.SetTriangles({0, 1, 3}));
  EXPECT_FALSE(mesh.SetTriangles({0, 1}));
  EXPECT_FALSE(mesh.SetTriangles({0, 1, 2}, 1)) << "no such submesh";
  mesh.set_subMeshCount(2);
  EXPECT_TRUE(mesh.SetTriangles({0, 1, 2}, 1));
  // Submesh 0 is still empty, so the whole list is what submesh 1 was given.
  EXPECT_EQ(mesh.triangles(), (std::vector<std::uint32_t>{0, 1, 2}));

  mesh.RecalculateNormals();
  ASSERT_EQ(mesh.normals().size(), 3u);
  // Cross(b - a, c - a) = Cross(up, right) = back: the face points at a camera behind it.
  EXPECT_EQ(mesh.normals()[0], (Vector3{0, 0, -1}));
  EXPECT_EQ(mesh.bounds(), Bounds::FromMinMax({0, 0, 0}, {1, 1, 0}));
}

TEST(PrimitivesTest, SizesAndOutwardWinding) {
  struct Case {
    PrimitiveType type;
    Vector3 size;
  };
  const Case cases[] = {
      {PrimitiveType::Cube, {1, 1, 1}},     {PrimitiveType::Sphere, {1, 1, 1}}, {PrimitiveType::Plane, {10, 0, 10}},
      {PrimitiveType::Quad, {1, 1, 0}},     {PrimitiveType::Cylinder, {1, 2, 1}},
      {PrimitiveType::Capsule, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    Mesh mesh = CreatePrimitiveMesh(c.type);
    SCOPED_TRACE(mesh.name);
    Vector3 size = mesh.bounds().size();
    EXPECT_NEAR(size.x, c.size.x, 1e-4f);
    EXPECT_NEAR(size.y, c.size.y, 1e-4f);
    EXPECT_NEAR(size.z, c.size.z, 1e-4f);
    EXPECT_EQ(mesh.normals().size(), mesh.vertexCount());
    EXPECT_EQ(mesh.uv().size(), mesh.vertexCount());
    auto tris = mesh.triangles();
    ASSERT_FALSE(tris.empty());
    // Every face winds toward its vertex normals (the side the renderer treats as front).
    for (std::size_t t = 0; t < tris.size(); t += 3) {
      const auto& v = mesh.vertices();
      Vector3 face = Vector3::Cross(v[tris[t + 1]] - v[tris[t]], v[tris[t + 2]] - v[tris[t]]);
      Vector3 n = mesh.normals()[tris[t]] + mesh.normals()[tris[t + 1]] + mesh.normals()[tris[t + 2]];
      // The sign alone matters, so neither vector is normalised. A triangle without area has a
      // zero cross product and fails as well.
      ASSERT_GT(Vector3::Dot(face, n), 0) << "triangle " << t / 3;
    }
  }
  EXPECT_EQ(CreatePrimitiveMesh(PrimitiveType::Quad).normals()[0], (Vector3{0, 0, -1}));
  EXPECT_EQ(CreatePrimitiveMesh(PrimitiveType::Plane).normals()[0], (Vector3{0, 1, 0}));
}

}  // namespace
}  // namespace engine
