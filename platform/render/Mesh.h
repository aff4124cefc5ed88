#pragma once
// Triangle meshes: vertex streams plus one index list per submesh.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/math/Math.h"

namespace engine {

struct Bounds {
  Vector3 center;
  Vector3 extents;
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  Vector3 size() const { return extents * 2.0f; }
  static Bounds FromMinMax(Vector3 lo, Vector3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }
  bool operator==(const Bounds&) const = default;
};

enum class IndexFormat { UInt16, UInt32 };

// Front faces wind so that Cross(b - a, c - a) points out of the surface
// (clockwise as seen from the front, in this left-handed space).
class Mesh {
 public:
  static constexpr std::size_t kMaxVertices16 = 65535;

  std::string name;

  std::size_t vertexCount() const { return vertices_.size(); }
  IndexFormat indexFormat() const { return indexFormat_; }
  // False (nothing changed) when 16-bit indices cannot address the current vertices.
  bool set_indexFormat(IndexFormat format, std::string* error = nullptr);

  // False (nothing changed) when the count exceeds the index format's reach.
  bool SetVertices(std::vector<Vector3> vertices, std::string* error = nullptr);
  // Other streams are empty or have one entry per vertex; false otherwise.
  bool SetNormals(std::vector<Vector3> normals, std::string* error = nullptr);
  bool SetUVs(std::vector<Vector2> uv, std::string* error = nullptr);
  bool SetColors(std::vector<Color> colors, std::string* error = nullptr);

  const std::vector<Vector3>& vertices() const { return vertices_; }
  const std::vector<Vector3>& normals() const { return normals_; }
  const std::vector<Vector2>& uv() const { return uv_; }
  const std::vector<Color>& colors() const { return colors_; }

  int subMeshCount() const { return static_cast<int>(submeshes_.size()); }
  void set_subMeshCount(int count);
  // Indices come in threes and name existing vertices; false (nothing changed) otherwise.
  bool SetTriangles(std::vector<std::uint32_t> indices, int submesh = 0, bool calculateBounds = true,
                    std::string* error = nullptr);
  std::span<const std::uint32_t> GetTriangles(int submesh) const;
  // Every submesh's indices, in submesh order.
  std::vector<std::uint32_t> triangles() const;

  const Bounds& bounds() const { return bounds_; }
  void set_bounds(Bounds b) { bounds_ = b; }
  void RecalculateBounds();
  // Area-weighted average of the faces around each vertex (vertices are not merged).
  void RecalculateNormals();
  void Clear();

 private:
  std::vector<Vector3> vertices_;
  std::vector<Vector3> normals_;
  std::vector<Vector2> uv_;
  std::vector<Color> colors_;
  std::vector<std::vector<std::uint32_t>> submeshes_ = {{}};
  IndexFormat indexFormat_ = IndexFormat::UInt16;
  Bounds bounds_;
};

}  // namespace engine
