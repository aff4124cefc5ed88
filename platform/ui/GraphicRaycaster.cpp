#include "platform/ui/GraphicRaycaster.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/physics/LayerMask.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace engine::ui {

namespace {

Canvas* NearestCanvas(const GameObject& go) {
  for (Transform* t = &go.transform(); t; t = t->parent())
    if (auto* c = t->GetComponent<Canvas>()) return c;
  return nullptr;
}

// A canvas group between the graphic and its root canvas that lets rays through.
bool RaysPassThrough(const GameObject& go) {
  for (Transform* t = &go.transform(); t; t = t->parent())
    for (CanvasGroup* g : t->gameObject().GetComponents<CanvasGroup>())
      if (g->enabled() && !g->blocksRaycasts) return true;
  return false;
}

int SortingOrderOf(const Canvas& canvas) {
  const Canvas* c = &canvas;
  // A nested canvas sorts with its root unless it overrides the sorting.
  if (!c->isRootCanvas() && !c->overrideSorting) c = c->rootCanvas();
  return c->sortingOrder;
}

struct Candidate {
  Graphic* graphic;
  int depth;
};

// The graphics under a canvas that rays may meet, as the object tree stands: kept per canvas
// until the tree changes, since every ray of every pointer asks each frame. What can change
// without a change of the tree (enabled flags, raycastTarget, a canvas group's blocksRaycasts)
// is checked on every ask.
struct CandidateSlot {
  Graphic* graphic;
  int depth;
  bool underGroup;  // a canvas group sits between it and the root: pass-through is asked each time
};
struct CandidateCache {
  std::uint64_t tree = ~std::uint64_t{0};
  std::unordered_map<const Canvas*, std::vector<CandidateSlot>> byCanvas;
};

bool UnderCanvasGroup(const GameObject& go) {
  for (Transform* t = &go.transform(); t; t = t->parent())
    if (t->GetComponent<CanvasGroup>()) return true;
  return false;
}

const std::vector<CandidateSlot>& CandidateSlots(const Canvas& canvas) {
  Player& player = canvas.player();
  CandidateCache& cache = player.Statics<CandidateCache>();
  if (cache.tree != player.treeVersion()) {
    cache.byCanvas.clear();
    cache.tree = player.treeVersion();
  }
  auto [it, fresh] = cache.byCanvas.try_emplace(&canvas);
  if (!fresh) return it->second;
  std::vector<CandidateSlot>& slots = it->second;
  int depth = 0;
  canvas.gameObject().VisitSubtree(false, [&](const GameObject& go) {
    for (Graphic* g : go.GetComponents<Graphic>()) {
      ++depth;
      Canvas* own = NearestCanvas(go);
      if (own != &canvas && own->GetComponent<BaseRaycaster>()) continue;  // the nested canvas casts for itself
      slots.push_back({g, depth, UnderCanvasGroup(go)});
    }
    return true;
  });
  return slots;
}

// Calls f(candidate) for each graphic rays may meet now, in draw order.
template <class F>
void ForEachCandidate(const Canvas& canvas, F&& f) {
  for (const CandidateSlot& slot : CandidateSlots(canvas)) {
    Graphic* g = slot.graphic;
    if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
    if (slot.underGroup && RaysPassThrough(g->gameObject())) continue;
    f(Candidate{g, slot.depth});
  }
}

std::vector<Candidate> Candidates(const Canvas& canvas) {
  std::vector<Candidate> out;
  ForEachCandidate(canvas, [&](const Candidate& c) { out.push_back(c); });
  return out;
}

RaycastResult ResultFor(BaseRaycaster* module, const Graphic& graphic, int depth, const Ray& ray, float distance) {
  RaycastResult r;
  r.gameObject = Ref<GameObject>(&graphic.gameObject());
  r.module = Ref<BaseRaycaster>(module);
  r.distance = distance;
  Canvas* own = NearestCanvas(graphic.gameObject());
  r.sortingOrder = own ? SortingOrderOf(*own) : 0;
  r.depth = depth;
  r.worldPosition = ray.GetPoint(distance);
  r.worldNormal = -graphic.transform().forward();
  return r;
}

bool FacesAway(const Graphic& graphic, Vector3 viewDirection) {
  return Vector3::Dot(graphic.transform().forward(), viewDirection) <= 0;
}

}  // namespace

std::vector<Graphic*> RaycastableGraphics(const Canvas& canvas) {
  std::vector<Graphic*> out;
  for (const Candidate& c : Candidates(canvas)) out.push_back(c.graphic);
  return out;
}

Camera* GraphicRaycaster::eventCamera() const {
  Canvas* canvas = GetComponent<Canvas>();
  if (!canvas) return nullptr;
  Canvas* root = canvas->rootCanvas();
  if (root->renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
  if (root->renderMode == RenderMode::ScreenSpaceCamera) return root->drawingCamera();
  if (Camera* c = canvas->worldCamera.get()) return c;
  if (Camera* c = root->worldCamera.get()) return c;
  return Camera::main();
}

void GraphicRaycaster::Raycast(PointerEventData& eventData, std::vector<RaycastResult>& results) {
  if (eventData.isTrackedDevice) return;
  Canvas* canvas = GetComponent<Canvas>();
  if (!canvas || !canvas->isActiveAndEnabled()) return;
  const Graphics& g = Graphics::Of(player());
  Camera* camera = eventCamera();
  const bool overlay = canvas->rootCanvas()->renderMode == RenderMode::ScreenSpaceOverlay || !camera;
  Ray ray;
  if (!overlay) ray = camera->ScreenPointToRay(eventData.position, g.screenWidth, g.screenHeight);
  for (const Candidate& c : Candidates(*canvas)) {
    const RectTransform& rect = c.graphic->rectTransform();
    if (overlay) {
      if (!ScreenPointInRect(rect, eventData.position, nullptr, g.screenWidth, g.screenHeight)) continue;
      RaycastResult r = ResultFor(this, *c.graphic, c.depth, ray, 0);
      r.worldPosition = {eventData.position.x, eventData.position.y, 0};
      r.screenPosition = eventData.position;
      results.push_back(r);
      continue;
    }
    if (ignoreReversedGraphics && FacesAway(*c.graphic, camera->transform().forward())) continue;
    float distance = 0;
    if (!RaycastRect(rect, ray, &distance)) continue;
    if (distance > camera->farClipPlane) continue;
    RaycastResult r = ResultFor(this, *c.graphic, c.depth, ray, distance);
    r.screenPosition = eventData.position;
    results.push_back(r);
  }
}

Camera* TrackedDeviceGraphicRaycaster::eventCamera() const {
  Canvas* canvas = OwnCanvas();
  if (!canvas) return nullptr;
  if (Camera* c = canvas->worldCamera.get()) return c;
  return canvas->rootCanvas()->worldCamera.get();
}

Canvas* TrackedDeviceGraphicRaycaster::OwnCanvas() const {
  if (canvasTree_ != player().treeVersion()) {
    canvas_ = GetComponent<Canvas>();
    canvasTree_ = player().treeVersion();
  }
  return canvas_;
}

void TrackedDeviceGraphicRaycaster::Raycast(PointerEventData& eventData, std::vector<RaycastResult>& results) {
  if (!eventData.isTrackedDevice) return;
  Canvas* canvas = OwnCanvas();
  if (!canvas || !canvas->isActiveAndEnabled()) return;
  // Rays point into the scene: overlays have no place there.
  if (canvas->rootCanvas()->renderMode == RenderMode::ScreenSpaceOverlay) return;
  ForEachCandidate(*canvas, [&](const Candidate& c) {
    if (!LayerMask::Contains(eventData.raycastMask, c.graphic->gameObject().layer)) return;
    if (ignoreReversedGraphics && FacesAway(*c.graphic, eventData.ray.direction)) return;
    float distance = 0;
    if (!RaycastRect(c.graphic->rectTransform(), eventData.ray, &distance)) return;
    if (distance > eventData.maxDistance) return;
    results.push_back(ResultFor(this, *c.graphic, c.depth, eventData.ray, distance));
  });
}

}  // namespace engine::ui
