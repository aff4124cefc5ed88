/*
 * Finds a renderer's world-space box by putting the corners of the mesh's local box through the
 * object's matrix and growing lo and hi around the results.
 */
#include "platform/graphics/MeshRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/MeshFilter.h"
#include "platform/core/Transform.h"

namespace engine {

Bounds MeshRenderer::bounds() const {
  const Matrix4x4 m = transform().localToWorldMatrix();
  const MeshFilter* filter = GetComponent<MeshFilter>();
  if (!filter || !filter->sharedMesh()) return {m.MultiplyPoint({}), {}};
  const Bounds local = filter->sharedMesh()->bounds();
  Vector3 lo = m.MultiplyPoint(local.center), hi = lo;
  for (int corner = 0; corner < 8; ++corner) {
    Vector3 e = local.extents;
    // Bits 0, 1 and 2 of corner choose the signs of x, y and z: corner 5 gives +x, -y, +z.
    Vector3 p = local.center + Vector3{corner & 1 ? e.x : -e.x, corner & 2 ? e.y : -e.y, corner & 4 ? e.z : -e.z};
    Vector3 w = m.MultiplyPoint(p);
    lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
    hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
  }
  return Bounds::FromMinMax(lo, hi);
}

}  // namespace engine
