#pragma once
// A ribbon left behind a moving object: each frame after the updates the object's position is
// added when it moved far enough from the last point, and points older than `time` drop off.
// Drawn like a line (facing the camera), from the oldest point (start) to the newest (end).
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace engine {

class TrailRenderer final : public Behaviour {
 public:
  // Seconds a point lasts (infinity: for as long as the trail exists).
  float time = 5;
  float minVertexDistance = 0.005f;
  bool emitting = true;
  float startWidth = 0.01f;
  float endWidth = 0.01f;
  float widthMultiplier = 1;
  Color startColor = Color::white();
  Color endColor = Color::white();
  // Null: an unlit material showing the colours (blended where they are not opaque).
  std::shared_ptr<Material> material;

  int positionCount() const { return static_cast<int>(points_.size()); }
  Vector3 GetPosition(int index) const;
  std::vector<Vector3> positions() const;
  void AddPosition(Vector3 position);
  void Clear() { points_.clear(); }

  // The ribbon seen from `eye`, in world space.
  bool BuildMesh(Vector3 eye, Mesh& out) const;
  // The ribbon as it stands, seen from above its points: with `useTransform`, in world space
  // (where the trail lies, for an object at the world origin); without, in the object's space.
  bool BakeMesh(Mesh& out, bool useTransform) const;

 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  struct Point {
    Vector3 position;
    double born = 0;
  };
  double Now() const;
  void Expire();
  std::vector<Point> points_;
};

}  // namespace engine
