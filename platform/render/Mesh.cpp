/*
 * Holds the vertex streams and per-submesh index lists of a mesh and checks them as they are set.
 * Each setter validates against the current vertices before it moves anything in, so a refused
 * call leaves the old data in place and writes a message starting with the mesh's name. Vertices
 * therefore go in first, then the other streams and the triangles. Bounds and normals are derived
 * from the stored data on request, and SetTriangles also refreshes the bounds unless told not to.
 */
#include "platform/render/Mesh.h"

namespace engine {

namespace {

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string Label(const std::string& name) { return "mesh '" + name + "': "; }

}  // namespace

bool Mesh::set_indexFormat(IndexFormat format, std::string* error) {
  // Only narrowing to 16 bits can fail; switching to 32 bits is accepted at any vertex count.
  if (format == IndexFormat::UInt16 && vertices_.size() > kMaxVertices16)
    return Fail(error, Label(name) + std::to_string(vertices_.size()) +
                           " vertices cannot be addressed with 16-bit indices (at most 65535)");
  indexFormat_ = format;
  return true;
}

bool Mesh::SetVertices(std::vector<Vector3> vertices, std::string* error) {
  // 65535 vertices pass and 65536 do not. A bigger mesh needs set_indexFormat called with UInt32
  // beforehand.
  if (indexFormat_ == IndexFormat::UInt16 && vertices.size() > kMaxVertices16)
    return Fail(error, Label(name) + std::to_string(vertices.size()) +
                           " vertices exceed the 65535 that 16-bit indices can address; use 32-bit indices");
  vertices_ = std::move(vertices);
  return true;
}

// Shared by the normal, uv and colour setters: count is the vertex count at the time of the call,
// and an empty list is accepted and removes the stream.
template <class T>
static bool SetStream(std::vector<T>& stream, std::vector<T> values, std::size_t count, const std::string& name,
                      const char* what, std::string* error) {
  if (!values.empty() && values.size() != count)
    return Fail(error, Label(name) + std::to_string(values.size()) + " " + what + " for " + std::to_string(count) +
                           " vertices");
  stream = std::move(values);
  return true;
}

bool Mesh::SetNormals(std::vector<Vector3> normals, std::string* error) {
  return SetStream(normals_, std::move(normals), vertices_.size(), name, "normals", error);
}

bool Mesh::SetUVs(std::vector<Vector2> uv, std::string* error) {
  return SetStream(uv_, std::move(uv), vertices_.size(), name, "uvs", error);
}

bool Mesh::SetColors(std::vector<Color> colors, std::string* error) {
  return SetStream(colors_, std::move(colors), vertices_.size(), name, "colours", error);
}

// At least one submesh remains, so 0 or a negative count gives 1. Growing adds empty lists, and
// shrinking drops the last ones with their indices.
void Mesh::set_subMeshCount(int count) { submeshes_.resize(static_cast<std::size_t>(std::max(count, 1))); }

bool Mesh::SetTriangles(std::vector<std::uint32_t> indices, int submesh, bool calculateBounds, std::string* error) {
  if (submesh < 0 || submesh >= subMeshCount())
    return Fail(error, Label(name) + "no submesh " + std::to_string(submesh));
  // Seven indices are refused; none at all passes and empties the submesh.
  if (indices.size() % 3 != 0)
    return Fail(error, Label(name) + std::to_string(indices.size()) + " indices are not whole triangles");
  // With 4 vertices the highest index allowed is 3. The whole list is checked before the old one
  // is replaced.
  for (std::uint32_t i : indices)
    if (i >= vertices_.size())
      return Fail(error, Label(name) + "index " + std::to_string(i) + " is past the " +
                             std::to_string(vertices_.size()) + " vertices");
  submeshes_[static_cast<std::size_t>(submesh)] = std::move(indices);
  // The bounds cover all vertices of the mesh, not just those this submesh uses.
  if (calculateBounds) RecalculateBounds();
  return true;
}

std::span<const std::uint32_t> Mesh::GetTriangles(int submesh) const {
  // An unknown submesh gives an empty span. Otherwise the span views the mesh's own list, so
  // replacing that list or changing the submesh count can leave it dangling.
  if (submesh < 0 || submesh >= subMeshCount()) return {};
  return submeshes_[static_cast<std::size_t>(submesh)];
}

std::vector<std::uint32_t> Mesh::triangles() const {
  std::vector<std::uint32_t> out;
  for (const auto& s : submeshes_) out.insert(out.end(), s.begin(), s.end());
  return out;
}

void Mesh::RecalculateBounds() {
  // Returns early because the code below starts from vertex 0, which must exist.
  if (vertices_.empty()) {
    bounds_ = {};
    return;
  }
  Vector3 lo = vertices_[0], hi = vertices_[0];
  for (const Vector3& v : vertices_) {
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
  }
  // Stored as centre and half size: x from -1 to 3 becomes centre 1 and extent 2.
  bounds_ = Bounds::FromMinMax(lo, hi);
}

void Mesh::RecalculateNormals() {
  std::vector<Vector3> sum(vertices_.size());
  for (const auto& s : submeshes_)
    for (std::size_t t = 0; t + 2 < s.size(); t += 3) {
      std::uint32_t a = s[t], b = s[t + 1], c = s[t + 2];
      // SetTriangles checked these indices against the vertices of that time; SetVertices may have
      // put in a shorter list since.
      if (a >= vertices_.size() || b >= vertices_.size() || c >= vertices_.size()) continue;
      // Left unnormalized on purpose of weighting: the cross product's length is twice the
      // triangle's area. A right triangle with legs 2 and 3 adds a vector of length 6, one with
      // legs 1 and 1 a vector of length 1, so larger faces count for more.
      Vector3 n = Vector3::Cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
      sum[a] += n;
      sum[b] += n;
      sum[c] += n;
    }
  for (Vector3& n : sum) n = n.normalized();
  normals_ = std::move(sum);
}

void Mesh::Clear() {
  vertices_.clear();
  normals_.clear();
  uv_.clear();
  colors_.clear();
  // Empties each index list but keeps the number of submeshes; the index format and name stay as
  // well.
  for (auto& s : submeshes_) s.clear();
  bounds_ = {};
}

}  // namespace engine
