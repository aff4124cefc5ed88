/*
 * Stores a line's points and turns them into a flat ribbon facing the eye. BuildMesh brings the
 * points into world space and BuildRibbon does the geometry, giving each point a left and right
 * vertex and each segment two triangles. The result suits only the eye position it was built for,
 * so it has to be rebuilt when the viewer moves.
 */
#include "platform/graphics/LineRenderer.h"

#include <algorithm>

#include "platform/core/Transform.h"

namespace engine {

void LineRenderer::SetPosition(int index, Vector3 position) {
  // Writing never grows the list; set_positionCount or SetPositions must make room first.
  if (index >= 0 && index < positionCount()) positions_[static_cast<std::size_t>(index)] = position;
}

Vector3 LineRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount()) return {};
  return positions_[static_cast<std::size_t>(index)];
}

bool LineRenderer::BuildMesh(Vector3 eye, Mesh& out) const {
  std::vector<Vector3> points;
  points.reserve(positions_.size());
  Matrix4x4 toWorld = useWorldSpace ? Matrix4x4::identity() : transform().localToWorldMatrix();
  for (const Vector3& p : positions_) points.push_back(useWorldSpace ? p : toWorld.MultiplyPoint(p));
  return BuildRibbon(points, loop, startWidth, endWidth, widthMultiplier, startColor, endColor, eye, out);
}

bool BuildRibbon(std::span<const Vector3> worldPoints, bool loop, float startWidth, float endWidth, float widthMultiplier,
                 Color startColor, Color endColor, Vector3 eye, Mesh& out) {
  std::vector<Vector3> points;
  points.reserve(worldPoints.size() + 1);
  for (const Vector3& w : worldPoints) {
    // Repeated points would give no direction.
    if (points.empty() || (w - points.back()).sqrMagnitude() > 1e-12f) points.push_back(w);
  }
  // Closing needs three distinct points; with two, the line stays open.
  if (loop && points.size() > 2) points.push_back(points.front());
  if (points.size() < 2 || (startWidth <= 0 && endWidth <= 0) || widthMultiplier <= 0) return false;

  std::vector<float> along(points.size(), 0.0f);
  // Distance travelled up to each point, so width and colour change evenly by length however
  // unevenly the points are spaced.
  for (std::size_t i = 1; i < points.size(); ++i) along[i] = along[i - 1] + Vector3::Distance(points[i - 1], points[i]);
  const float total = std::max(along.back(), 1e-6f);

  std::vector<Vector3> vertices;
  std::vector<Color> colors;
  std::vector<std::uint32_t> triangles;
  vertices.reserve(points.size() * 2);
  colors.reserve(points.size() * 2);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // A closed line A, B, C, A takes C and B as the neighbours of both its first and last point,
    // so the two ends of the ribbon meet at the same angle.
    Vector3 prev = points[i == 0 ? (loop && points.size() > 2 ? points.size() - 2 : 0) : i - 1];
    Vector3 next = points[i + 1 < points.size() ? i + 1 : (loop && points.size() > 2 ? 1 : i)];
    Vector3 tangent = (next - prev).normalized();
    // Where the line doubles back, as at B in A, B, A, the neighbours coincide and the following
    // segment gives the direction.
    if (tangent.sqrMagnitude() == 0) tangent = (points[std::min(i + 1, points.size() - 1)] - points[i]).normalized();
    Vector3 side = Vector3::Cross(tangent, eye - points[i]).normalized();
    // A segment pointing straight at the eye has no sideways direction, so world up is tried, then
    // a fixed axis.
    if (side.sqrMagnitude() == 0) side = Vector3::Cross(tangent, Vector3::up()).normalized();
    if (side.sqrMagnitude() == 0) side = Vector3::right();
    float t = along[i] / total;
    // Widths 0.1 to 0.3 with a multiplier of 2 give, at t = 0.5, a half width of 0.5 * 2 * 0.2 =
    // 0.2.
    float half = 0.5f * widthMultiplier * (startWidth + (endWidth - startWidth) * t);
    vertices.push_back(points[i] - side * half);
    vertices.push_back(points[i] + side * half);
    Color c = Color::Lerp(startColor, endColor, t);
    colors.push_back(c);
    colors.push_back(c);
    if (i > 0) {
      // Point i owns vertices 2i and 2i + 1. For i = 2, a is 2 and the triangles are 2, 3, 5 and
      // 2, 5, 4.
      auto a = static_cast<std::uint32_t>(2 * (i - 1));
      triangles.insert(triangles.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
    }
  }
  // The checks that return false come earlier, so a failed build leaves out unchanged.
  out.Clear();
  out.SetVertices(std::move(vertices));
  out.SetColors(std::move(colors));
  out.SetTriangles(std::move(triangles));
  return true;
}

}  // namespace engine
