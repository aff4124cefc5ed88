#pragma once
// Raycasters of a canvas's graphics: the screen pointer's (mouse, touch) and the tracked
// devices' rays in the scene.
#include <cstdint>

#include "platform/ui/EventSystem.h"

namespace engine::ui {

class Canvas;
class Graphic;
struct CanvasEntry;

// A screen point through the canvas (over the screen, or through the event camera into a
// world-space canvas).
class GraphicRaycaster : public BaseRaycaster {
 public:
  bool ignoreReversedGraphics = true;
  void Raycast(PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
};

// A tracked device's ray into a world-space canvas.
class TrackedDeviceGraphicRaycaster : public BaseRaycaster {
 public:
  bool ignoreReversedGraphics = false;
  void Raycast(PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
  void FillCull(RayCull& cull) const override;

 private:
  // Its object's canvas, as of one version of the object tree: every ray asks.
  Canvas* OwnCanvas() const;
  mutable std::uint64_t canvasTree_ = ~std::uint64_t{0};
  mutable Canvas* canvas_ = nullptr;
  // What rays through that canvas may meet, as of the same version.
  CanvasEntry& OwnEntry(const Canvas& canvas) const;
  mutable std::uint64_t entryTree_ = ~std::uint64_t{0};
  mutable CanvasEntry* entry_ = nullptr;
};

// The graphics a canvas's raycaster may hit, in draw order (later ones on top): active and
// enabled, raycast targets, not under a canvas group that lets rays through, and belonging
// to this canvas or a nested one without a raycaster of its own.
std::vector<Graphic*> RaycastableGraphics(const Canvas& canvas);

// Whether the ray, up to maxDistance (in units of its direction's length), misses the box
// [lo, hi] of the space toSpace takes it into (with room for rounding at the far end).
bool RayMissesBox(const Matrix4x4& toSpace, Vector3 lo, Vector3 hi, const Ray& ray, float maxDistance);
// The same for a ray already in that space (origin o, direction d).
bool SpaceRayMissesBox(Vector3 o, Vector3 d, Vector3 lo, Vector3 hi, float maxDistance);

// Whether a record still holds as the raycaster's own box check would see it (the matrix is
// taken again when the canvas moved), and then whether the ray misses its box.
enum class CullVerdict { PassBy, Ask, Stale };
CullVerdict CullFor(RayCull& cull, std::uint64_t layoutWrites, const Ray& ray, float maxDistance);

}  // namespace engine::ui
