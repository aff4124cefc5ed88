#pragma once
// A line through a list of points, drawn as a ribbon that faces the camera: ray lines,
// pens and trails. Width and colour run from the start to the end along its length.
#include <memory>
#include <span>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace engine {

// A camera-facing ribbon through world points seen from `eye`; false when there is nothing to
// draw (fewer than two distinct points, zero width).
bool BuildRibbon(std::span<const Vector3> worldPoints, bool loop, float startWidth, float endWidth, float widthMultiplier,
                 Color startColor, Color endColor, Vector3 eye, Mesh& out);

class LineRenderer final : public Component {
 public:
  // Points in world space, else in the object's own space.
  bool useWorldSpace = true;
  // Joins the last point back to the first.
  bool loop = false;
  float startWidth = 0.1f;
  float endWidth = 0.1f;
  float widthMultiplier = 1;
  Color startColor = Color::white();
  Color endColor = Color::white();
  // Null: an unlit material showing the colours (blended where they are not opaque).
  std::shared_ptr<Material> material;

  int positionCount() const { return static_cast<int>(positions_.size()); }
  void set_positionCount(int count) { positions_.resize(static_cast<std::size_t>(std::max(count, 0))); }
  // Out-of-range indices are ignored (read as zero).
  void SetPosition(int index, Vector3 position);
  Vector3 GetPosition(int index) const;
  void SetPositions(std::span<const Vector3> positions) { positions_.assign(positions.begin(), positions.end()); }
  const std::vector<Vector3>& positions() const { return positions_; }

  // The ribbon seen from a viewer at `eye`, in world space; false when there is nothing
  // to draw (fewer than two points, zero width).
  bool BuildMesh(Vector3 eye, Mesh& out) const;

 private:
  std::vector<Vector3> positions_;
};

}  // namespace engine
