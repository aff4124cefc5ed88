/*
 * Generates six simple shapes as indexed triangle meshes with normals and texture coordinates.
 * CreatePrimitiveMesh picks a shape function, which fills a local Builder, mostly by handing Grid
 * a formula from (u, v) to a position and normal, and ends with Finish. Triangle settles the
 * winding from an outward direction, so shape code need not care about corner order. The round
 * shapes share Around, so u runs the same way on them.
 */
#include "platform/render/Primitives.h"

#include <cmath>

namespace engine {

namespace {

struct Builder {
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
  std::vector<Vector2> uvs;
  std::vector<std::uint32_t> indices;

  std::uint32_t Vertex(Vector3 p, Vector3 n, Vector2 uv) {
    positions.push_back(p);
    normals.push_back(n);
    uvs.push_back(uv);
    return static_cast<std::uint32_t>(positions.size() - 1);
  }
  // Adds a, b, c flipped if needed so the face points along `outward`.
  void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, Vector3 outward) {
    // The cross product of two edges points along outward when the corner order is right; swapping
    // b and c reverses it. A zero-area triangle gives 0 and is added as it stands.
    Vector3 n = Vector3::Cross(positions[b] - positions[a], positions[c] - positions[a]);
    if (Vector3::Dot(n, outward) < 0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
  }
  // A grid of (columns + 1) x (rows + 1) vertices from a point function; faces point along normals.
  template <class F>
  void Grid(int columns, int rows, F&& point) {
    // Offsets the indices past vertices already present, so a grid can follow other geometry in
    // one builder.
    std::uint32_t base = static_cast<std::uint32_t>(positions.size());
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c <= columns; ++c) {
        float u = static_cast<float>(c) / static_cast<float>(columns);
        float v = static_cast<float>(r) / static_cast<float>(rows);
        auto [p, n] = point(u, v);
        Vertex(p, n, {u, v});
      }
    auto at = [&](int c, int r) { return base + static_cast<std::uint32_t>(r * (columns + 1) + c); };
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        std::uint32_t a = at(c, r), b = at(c + 1, r), d = at(c, r + 1), e = at(c + 1, r + 1);
        Vector3 out = normals[a] + normals[b] + normals[d] + normals[e];
        // Skip the zero-area halves at the poles.
        if ((positions[a] - positions[b]).sqrMagnitude() > 1e-12f) Triangle(a, b, e, out);
        // The limit is on squared length, so edges under about 1e-6 count as zero. A test for
        // exactly 0 could fail, because the float cosine at a pole is not quite 0.
        if ((positions[d] - positions[e]).sqrMagnitude() > 1e-12f) Triangle(a, e, d, out);
      }
  }
  // Moves the arrays out, so it must be the last call on a builder.
  Mesh Finish(const char* name) {
    Mesh mesh;
    mesh.name = name;
    mesh.SetVertices(std::move(positions));
    mesh.SetNormals(std::move(normals));
    mesh.SetUVs(std::move(uvs));
    mesh.SetTriangles(std::move(indices));
    return mesh;
  }
};

// Longitude angle a runs so that, seen from outside at -z, u grows to the right;
// the seam sits at +z.
Vector3 Around(float u) {
  // u = 0 gives +z, 0.25 gives -x, 0.5 gives -z and 0.75 gives +x. u = 1 comes back to +z but gets
  // its own vertices, because the texture coordinate differs there.
  float a = u * 2.0f * kPi;
  return {-std::sin(a), 0, std::cos(a)};
}

Mesh Sphere() {
  Builder b;
  b.Grid(24, 16, [](float u, float v) {
    float lat = (v - 0.5f) * kPi;
    Vector3 ring = Around(u);
    Vector3 n{ring.x * std::cos(lat), std::sin(lat), ring.z * std::cos(lat)};
    return std::pair{n * 0.5f, n};
  });
  return b.Finish("Sphere");
}

// A disc of radius 0.5 at height y facing `facing` (+y or -y).
void Cap(Builder& b, float y, float facing, int segments) {
  // The rim is not shared with the cylinder's side: the positions match, but the flat normal here
  // differs from the side's outward one.
  Vector3 n{0, facing, 0};
  std::uint32_t centre = b.Vertex({0, y, 0}, n, {0.5f, 0.5f});
  std::uint32_t first = static_cast<std::uint32_t>(b.positions.size());
  for (int i = 0; i <= segments; ++i) {
    Vector3 r = Around(static_cast<float>(i) / static_cast<float>(segments));
    b.Vertex({r.x * 0.5f, y, r.z * 0.5f}, n, {0.5f + r.x * 0.5f, 0.5f + r.z * 0.5f});
  }
  for (int i = 0; i < segments; ++i)
    b.Triangle(centre, first + static_cast<std::uint32_t>(i), first + static_cast<std::uint32_t>(i + 1), n);
}

Mesh Cylinder() {
  Builder b;
  const int segments = 20;
  b.Grid(segments, 1, [](float u, float v) {
    Vector3 ring = Around(u);
    return std::pair{Vector3{ring.x * 0.5f, v * 2.0f - 1.0f, ring.z * 0.5f}, ring};
  });
  Cap(b, 1, 1, segments);
  Cap(b, -1, -1, segments);
  return b.Finish("Cylinder");
}

Mesh Capsule() {
  Builder b;
  // One surface: the lower hemisphere, the 1 m side, the upper hemisphere; v runs bottom to top.
  const int hemisphereRows = 8;
  // 17 rows of cells, so vertex rows 0 to 17. Rows 0 to 8 climb from -90 to 0 degrees around y =
  // -0.5, rows 9 to 17 from 0 to 90 around y = 0.5. Rows 8 and 9 both have latitude 0, and the
  // cells between them form the straight side.
  const int rows = 2 * hemisphereRows + 1;
  b.Grid(24, rows, [&](float u, float v) {
    int row = static_cast<int>(std::lround(v * static_cast<float>(rows)));
    float lat, centreY;
    if (row <= hemisphereRows) {
      lat = (static_cast<float>(row) / static_cast<float>(hemisphereRows) - 1.0f) * 0.5f * kPi;
      centreY = -0.5f;
    } else {
      lat = static_cast<float>(row - hemisphereRows - 1) / static_cast<float>(hemisphereRows) * 0.5f * kPi;
      centreY = 0.5f;
    }
    Vector3 ring = Around(u);
    Vector3 n{ring.x * std::cos(lat), std::sin(lat), ring.z * std::cos(lat)};
    return std::pair{Vector3{n.x * 0.5f, centreY + n.y * 0.5f, n.z * 0.5f}, n};
  });
  return b.Finish("Capsule");
}

Mesh Cube() {
  Builder b;
  // Each face: its normal and the axes that u and v run along as seen from outside.
  struct Face {
    Vector3 n, right, up;
  };
  const Face faces[] = {
      {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  // Faces share no vertices, so each keeps its flat normal and full 0 to 1 texture square: 24
  // vertices in all.
  for (const Face& f : faces) {
    auto corner = [&](float u, float v) {
      return b.Vertex(f.n * 0.5f + f.right * (u - 0.5f) + f.up * (v - 0.5f), f.n, {u, v});
    };
    std::uint32_t a = corner(0, 0), c = corner(1, 0), d = corner(0, 1), e = corner(1, 1);
    b.Triangle(a, d, e, f.n);
    b.Triangle(a, e, c, f.n);
  }
  return b.Finish("Cube");
}

Mesh Plane() {
  Builder b;
  b.Grid(10, 10, [](float u, float v) {
    return std::pair{Vector3{(u - 0.5f) * 10.0f, 0, (v - 0.5f) * 10.0f}, Vector3{0, 1, 0}};
  });
  return b.Finish("Plane");
}

Mesh Quad() {
  Builder b;
  b.Grid(1, 1, [](float u, float v) { return std::pair{Vector3{u - 0.5f, v - 0.5f, 0}, Vector3{0, 0, -1}}; });
  return b.Finish("Quad");
}

}  // namespace

Mesh CreatePrimitiveMesh(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::Sphere: return Sphere();
    case PrimitiveType::Capsule: return Capsule();
    case PrimitiveType::Cylinder: return Cylinder();
    case PrimitiveType::Cube: return Cube();
    case PrimitiveType::Plane: return Plane();
    case PrimitiveType::Quad: return Quad();
  }
  // Reached only when type holds a value outside the enum.
  return Cube();
}

}  // namespace engine
