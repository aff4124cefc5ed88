/*
 * Keeps a time-stamped list of world positions and turns it into a ribbon mesh on request. Start
 * lays the first point; LateUpdate drops old points, then may append the current one. Both mesh
 * builders work on a copy of the positions.
 */
#include "platform/graphics/TrailRenderer.h"

#include <cmath>

#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/graphics/LineRenderer.h"

namespace engine {

double TrailRenderer::Now() const { return player().frameTime().time; }

Vector3 TrailRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount()) return {};
  return points_[static_cast<std::size_t>(index)].position;
}

std::vector<Vector3> TrailRenderer::positions() const {
  std::vector<Vector3> out;
  out.reserve(points_.size());
  for (const Point& p : points_) out.push_back(p.position);
  return out;
}

void TrailRenderer::AddPosition(Vector3 position) { points_.push_back({position, Now()}); }

void TrailRenderer::Start() {
  if (emitting && points_.empty()) AddPosition(transform().position());
}

void TrailRenderer::Expire() {
  if (!std::isfinite(time)) return;
  const double now = Now();
  std::size_t drop = 0;
  while (drop < points_.size() && now - points_[drop].born > time) ++drop;
  points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(drop));
}

void TrailRenderer::LateUpdate() {
  // Runs before the emitting check, so a trail that stopped emitting still fades.
  Expire();
  if (!emitting) return;
  const Vector3 here = transform().position();
  // Measured from the last stored point, not last frame's position, so slow steps add up.
  if (points_.empty() || Vector3::Distance(points_.back().position, here) >= minVertexDistance) AddPosition(here);
}

bool TrailRenderer::BuildMesh(Vector3 eye, Mesh& out) const {
  std::vector<Vector3> points = positions();
  return BuildRibbon(points, false, startWidth, endWidth, widthMultiplier, startColor, endColor, eye, out);
}

bool TrailRenderer::BakeMesh(Mesh& out, bool useTransform) const {
  std::vector<Vector3> points = positions();
  if (points.empty()) return false;
  Vector3 centre;
  for (const Vector3& p : points) centre += p;
  centre = centre / static_cast<float>(points.size());
  // The eye sits 10 units above the average of the points.
  if (!BuildRibbon(points, false, startWidth, endWidth, widthMultiplier, startColor, endColor, centre + Vector3::up() * 10.0f,
                   out))
    return false;
  if (!useTransform) {
    const Matrix4x4 toLocal = transform().worldToLocalMatrix();
    std::vector<Vector3> vertices = out.vertices();
    for (Vector3& v : vertices) v = toLocal.MultiplyPoint(v);
    out.SetVertices(std::move(vertices));
    // The vertices have just moved to another space, so the bounds must follow.
    out.RecalculateBounds();
  }
  return true;
}

}  // namespace engine
