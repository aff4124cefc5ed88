/*
 * Chooses cameras, converts between world points and pixels, and renders a player's scene from a
 * camera's pose. RenderTo gathers meshes, then lines and trails as ribbons built for this eye
 * position, then lights and UI, and passes them all to RenderView in one call. Draw items hold raw
 * pointers, so the meshes and materials behind them must live until that call returns. The static
 * lookups search the current player, while the other methods use the camera's own player.
 */
#include "platform/graphics/Camera.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/core/Player.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/LineRenderer.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/TrailRenderer.h"

namespace engine {

namespace {

// The range test comes first because shifting a 32-bit value by 32 or more, or by a negative
// count, is undefined. A mask of 5 has bits 0 and 2 set, so it accepts layers 0 and 2.
bool InMask(int mask, int layer) {
  return layer >= 0 && layer < 32 && (static_cast<unsigned>(mask) >> static_cast<unsigned>(layer) & 1u) != 0;
}

}  // namespace

Camera* Camera::main() {
  for (Camera* camera : Player::Current().FindObjectsOfType<Camera>())
    if (camera->enabled() && camera->gameObject().tag == "MainCamera") return camera;
  return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> out;
  for (Camera* camera : Player::Current().FindObjectsOfType<Camera>())
    if (camera->enabled()) out.push_back(camera);
  return out;
}

ViewParams Camera::view() const {
  ViewParams v;
  v.SetPose(transform().localToWorldMatrix());
  v.fieldOfView = fieldOfView;
  v.nearClipPlane = nearClipPlane;
  v.farClipPlane = farClipPlane;
  v.clearFlags = clearFlags;
  v.backgroundColor = backgroundColor;
  return v;
}

int Camera::pixelWidth() const {
  // At least 1, so a screen size of zero still gives a usable picture size.
  return targetTexture ? targetTexture->width() : std::max(1, Graphics::Of(player()).screenWidth);
}
int Camera::pixelHeight() const {
  return targetTexture ? targetTexture->height() : std::max(1, Graphics::Of(player()).screenHeight);
}

namespace {

// Half extents of the view at depth 1.
Vector2 ViewSlope(float fieldOfView, int width, int height) {
  // The tangent grows without bound towards 180 degrees, and a slope of zero would make
  // WorldToScreenPoint divide by zero. At 90 degrees and 200x100 the result is (2, 1).
  float fov = std::clamp(fieldOfView, 0.01f, 179.0f);
  float ty = std::tan(0.5f * fov * kDeg2Rad);
  float aspect = static_cast<float>(std::max(width, 1)) / static_cast<float>(std::max(height, 1));
  return {ty * aspect, ty};
}

}  // namespace

Vector3 Camera::WorldToScreenPoint(Vector3 world, int width, int height) const {
  const Transform& t = transform();
  // Only rotation and position are undone, so the object's scale does not affect the projection.
  Vector3 local = t.rotation().inverse() * (world - t.position());
  Vector2 slope = ViewSlope(fieldOfView, width, height);
  float z = local.z;
  // A point level with the camera would divide by zero, so a tiny depth stands in for the division
  // while the true z is returned. Behind the camera the negative depth mirrors x and y, so callers
  // need to check the sign of z.
  float depth = std::fabs(z) > 1e-6f ? z : 1e-6f;
  // With slope (2, 1) and a 200x100 picture, the local point (1, 0, 2) gives x = (1/4 + 1) * 0.5 *
  // 200 = 125 and y = 50.
  float x = (local.x / (depth * slope.x) + 1.0f) * 0.5f * static_cast<float>(width);
  float y = (local.y / (depth * slope.y) + 1.0f) * 0.5f * static_cast<float>(height);
  return {x, y, z};
}

Ray Camera::ScreenPointToRay(Vector2 screen, int width, int height) const {
  const Transform& t = transform();
  Vector2 slope = ViewSlope(fieldOfView, width, height);
  // Reverses the mapping of WorldToScreenPoint: pixel 150 of 200 becomes 0.5, on a scale from -1
  // at the left edge to 1 at the right.
  float nx = screen.x / static_cast<float>(std::max(width, 1)) * 2.0f - 1.0f;
  float ny = screen.y / static_cast<float>(std::max(height, 1)) * 2.0f - 1.0f;
  Vector3 dir = Vector3{nx * slope.x, ny * slope.y, 1.0f};
  Quaternion r = t.rotation();
  // dir still has z = 1 here, so scaling it by nearClipPlane lands exactly on the near plane;
  // normalizing it earlier would put off-centre origins short of the plane.
  Vector3 origin = t.position() + r * (dir * nearClipPlane);
  return {origin, (r * dir).normalized()};
}

RenderStats Camera::Render() {
  if (!targetTexture) return {};
  return RenderTo(*targetTexture);
}

RenderStats Camera::RenderTo(RenderTexture& out) const {
  Player& owner = player();
  Graphics& graphics = Graphics::Of(owner);

  std::vector<DrawItem> items;
  for (MeshRenderer* renderer : owner.FindObjectsOfType<MeshRenderer>()) {
    if (!renderer->enabled() || renderer->shadowCastingMode == ShadowCastingMode::ShadowsOnly) continue;
    if (!InMask(cullingMask, renderer->gameObject().layer)) continue;
    const MeshFilter* filter = renderer->GetComponent<MeshFilter>();
    if (!filter || !filter->sharedMesh()) continue;
    const Mesh* mesh = filter->sharedMesh().get();
    const Matrix4x4 localToWorld = renderer->transform().localToWorldMatrix();
    const auto& materials = renderer->sharedMaterials();
    // Materials beyond the submesh count draw the last submesh again: three materials on two
    // submeshes draw 0, 1 and 1. Submeshes beyond the material count are not drawn.
    const int last = std::max(mesh->subMeshCount() - 1, 0);
    for (std::size_t i = 0; i < materials.size(); ++i) {
      if (!materials[i]) continue;
      DrawItem item;
      item.mesh = mesh;
      item.material = materials[i].get();
      item.localToWorld = localToWorld;
      item.submesh = std::min(static_cast<int>(i), last);
      item.properties = renderer->propertyBlock();
      items.push_back(item);
    }
  }

  // Lines are ribbons turned to this camera, made for this picture.
  std::deque<Mesh> lineMeshes;
  const Vector3 eye = transform().position();
  for (LineRenderer* line : owner.FindObjectsOfType<LineRenderer>()) {
    if (!line->enabled() || !InMask(cullingMask, line->gameObject().layer)) continue;
    // Items keep the address of their mesh, and a deque leaves its other elements in place when
    // one is added or removed at the end; a vector could move them.
    Mesh& mesh = lineMeshes.emplace_back();
    if (!line->BuildMesh(eye, mesh)) {
      lineMeshes.pop_back();
      continue;
    }
    // One translucent end is enough to need blending, since the colour is interpolated along the
    // whole line.
    bool blended = line->startColor.a < 0.999f || line->endColor.a < 0.999f;
    DrawItem item;
    // localToWorld is left at its default because the ribbon's vertices are already in world
    // space.
    item.mesh = &mesh;
    item.material = line->material ? line->material.get() : graphics.LineMaterial(blended).get();
    items.push_back(item);
  }
  for (TrailRenderer* trail : owner.FindObjectsOfType<TrailRenderer>()) {
    if (!trail->isActiveAndEnabled() || !InMask(cullingMask, trail->gameObject().layer)) continue;
    Mesh& mesh = lineMeshes.emplace_back();
    if (!trail->BuildMesh(eye, mesh)) {
      lineMeshes.pop_back();
      continue;
    }
    bool blended = trail->startColor.a < 0.999f || trail->endColor.a < 0.999f;
    DrawItem item;
    item.mesh = &mesh;
    // The raw pointer stays valid because the material is kept alive by the trail or by the slot
    // in Graphics.
    item.material = trail->material ? trail->material.get() : graphics.LineMaterial(blended).get();
    items.push_back(item);
  }

  std::vector<LightItem> lights;
  for (Light* light : owner.FindObjectsOfType<Light>())
    if (light->enabled()) lights.push_back(light->ToItem());

  UiDrawList ui;
  // The UI is laid out for the size of this output, which can differ from the screen and from
  // targetTexture.
  if (graphics.collectUi) graphics.collectUi(*this, out.width(), out.height(), ui);
  return RenderView(view(), items, lights, graphics.renderSettings, graphics.globals, out, graphics.renderOptions,
                    ui.empty() ? nullptr : &ui);
}

}  // namespace engine
