#include "platform/ui/GraphicRaycaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Player.h"
#include "platform/core/Transform.h"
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

// Where a world-space canvas's graphics lie, in the canvas's own space: a ray that misses this box
// meets none of them. It holds while the canvas's tree, the layout values below it and the local
// poses below it stay as they were; the canvas itself may move (the ray is taken into its space).
// The poses below are one count on the canvas's transform; whether any rectangle of the process
// was edited is asked first, so the rectangles' edit counts are compared only then.
struct CanvasBounds {
  struct Edits {
    const RectTransform* rect;
    std::uint64_t edits;
  };
  bool known = false;
  bool usable = false;  // finite: the box may cull
  std::uint64_t layoutWrites = 0;
  std::uint64_t changesBelow = 0;  // the canvas transform's, as the box was worked out
  Rect canvasRect;
  std::uint64_t canvasEdits = 0;
  // A nested canvas's own local pose counts too (its space is its layout's, not its transform's).
  std::uint64_t ownPoseVersion = 0;
  Vector3 ownPosition, ownScale;
  Quaternion ownRotation;
  std::vector<Edits> rects;  // every rectangle below the canvas, as the box was worked out
  Vector3 min, max;
  // Each candidate's own box, padded alike (one per slot): a ray through the canvas's box is
  // tried only on the graphics whose box it crosses.
  std::vector<std::pair<Vector3, Vector3>> slotBoxes;
};

}  // namespace

struct CanvasEntry {
  std::vector<CandidateSlot> slots;
  const RectTransform* rect = nullptr;  // the canvas's own
  CanvasBounds bounds;
};

namespace {

struct CandidateCache {
  std::uint64_t tree = ~std::uint64_t{0};
  std::unordered_map<const Canvas*, CanvasEntry> byCanvas;
};

bool UnderCanvasGroup(const GameObject& go) {
  for (Transform* t = &go.transform(); t; t = t->parent())
    if (t->GetComponent<CanvasGroup>()) return true;
  return false;
}

CanvasEntry& EntryOf(const Canvas& canvas) {
  Player& player = canvas.player();
  CandidateCache& cache = player.Statics<CandidateCache>();
  if (cache.tree != player.treeVersion()) {
    cache.byCanvas.clear();
    cache.tree = player.treeVersion();
  }
  auto [it, fresh] = cache.byCanvas.try_emplace(&canvas);
  if (!fresh) return it->second;
  it->second.rect = canvas.GetComponent<RectTransform>();
  std::vector<CandidateSlot>& slots = it->second.slots;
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
  return it->second;
}

const std::vector<CandidateSlot>& CandidateSlots(const Canvas& canvas) { return EntryOf(canvas).slots; }

// rectsEdited: whether any rectangle of the process was edited since the box was last checked.
bool SameInputs(CanvasBounds& b, const Canvas& canvas, bool isRoot, bool rectsEdited) {
  const Transform& t = canvas.transform();
  if (t.changesBelow() != b.changesBelow) return false;
  if (!isRoot && t.poseVersion() != b.ownPoseVersion) {
    if (!(t.localPosition() == b.ownPosition) || !(t.localRotation() == b.ownRotation) || !(t.localScale() == b.ownScale))
      return false;
    b.ownPoseVersion = t.poseVersion();  // only a parent moved
  }
  if (rectsEdited)
    for (const CanvasBounds::Edits& r : b.rects)
      if (r.rect->layoutEdits() != r.edits) return false;
  return true;
}

void WorkOutBounds(const Canvas& canvas, CanvasEntry& entry, const RectTransform& canvasRect) {
  CanvasBounds& b = entry.bounds;
  b.known = true;
  b.usable = false;
  b.canvasRect = canvasRect.rect();
  b.canvasEdits = canvasRect.layoutEdits();
  const Transform& own = canvas.transform();
  b.changesBelow = own.changesBelow();
  b.ownPoseVersion = own.poseVersion();
  b.ownPosition = own.localPosition();
  b.ownRotation = own.localRotation();
  b.ownScale = own.localScale();
  b.rects.clear();
  canvas.gameObject().VisitSubtree(false, [&](const GameObject& go) {
    // A root canvas's space is its transform's: its own pose moves the box with it. A nested one's
    // space is its layout's, which its transform may be off from until the next layout pass.
    if (&go == &canvas.gameObject() && canvas.isRootCanvas()) return true;
    if (const RectTransform* rect = go.GetComponent<RectTransform>()) b.rects.push_back({rect, rect->layoutEdits()});
    return true;
  });
  const Matrix4x4 toCanvas = canvasRect.worldToLocalMatrix();
  Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  b.slotBoxes.clear();
  for (const CandidateSlot& slot : entry.slots) {
    const RectTransform& r = slot.graphic->rectTransform();
    const Matrix4x4 m = toCanvas * r.localToWorldMatrix();
    Vector3 slo{1e30f, 1e30f, 1e30f}, shi{-1e30f, -1e30f, -1e30f};
    for (const Vector3& c : r.GetLocalCorners()) {
      const Vector3 p = m.MultiplyPoint(c);
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
      slo = {std::min(slo.x, p.x), std::min(slo.y, p.y), std::min(slo.z, p.z)};
      shi = {std::max(shi.x, p.x), std::max(shi.y, p.y), std::max(shi.z, p.z)};
    }
    lo = {std::min(lo.x, slo.x), std::min(lo.y, slo.y), std::min(lo.z, slo.z)};
    hi = {std::max(hi.x, shi.x), std::max(hi.y, shi.y), std::max(hi.z, shi.z)};
    b.slotBoxes.emplace_back(slo, shi);
  }
  // Room for the rounding of the ray's trip into each graphic's space.
  const float pad = 1e-3f + 1e-4f * std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 0.0f});
  const Vector3 room{pad, pad, pad};
  b.min = lo - room;
  b.max = hi + room;
  for (auto& [slo, shi] : b.slotBoxes) {
    slo = slo - room;
    shi = shi + room;
  }
  b.usable = true;
}

// Brings the box of a world-space canvas's graphics up to date; false when it cannot cull.
bool FreshBounds(const Canvas& canvas, CanvasEntry& entry, bool isRoot) {
  const RectTransform* canvasRect = entry.rect;
  CanvasBounds& b = entry.bounds;
  const std::uint64_t writes = rectLayoutWrites.load(std::memory_order_relaxed);
  // A root's rectangle follows its own values alone; a nested one's follows those above it too.
  const bool rectsEdited = b.layoutWrites != writes;
  auto sameCanvasRect = [&] {
    if (isRoot) return !rectsEdited || canvasRect->layoutEdits() == b.canvasEdits;
    return canvasRect->rect() == b.canvasRect;
  };
  if (!b.known || !(sameCanvasRect() && SameInputs(b, canvas, isRoot, rectsEdited)))
    WorkOutBounds(canvas, entry, *canvasRect);
  b.layoutWrites = writes;
  return b.usable;
}

// The ray in the canvas's space, where the canvas's boxes may cull it.
struct CanvasSpaceRay {
  bool cull = false;
  Vector3 o, d;
};

// Whether the ray, up to maxDistance (in units of its direction's length), may meet a graphic of
// the canvas: false only when it misses the box of them all.
bool MayMeetGraphics(const Canvas& canvas, CanvasEntry& entry, const Ray& ray, float maxDistance,
                     CanvasSpaceRay* inSpace = nullptr) {
  const Canvas* root = canvas.rootCanvas();
  if (!root || root->renderMode != RenderMode::WorldSpace) return true;
  const RectTransform* canvasRect = entry.rect;
  if (!canvasRect) return true;
  if (entry.slots.empty()) return false;
  const bool isRoot = root == &canvas;
  if (!FreshBounds(canvas, entry, isRoot)) return true;
  // A world-space root's space is its transform's (which keeps its inverse while it stays put).
  const Matrix4x4 toCanvas = isRoot ? canvas.transform().worldToLocalMatrix() : canvasRect->worldToLocalMatrix();
  const Vector3 o = toCanvas.MultiplyPoint(ray.origin), d = toCanvas.MultiplyVector(ray.direction);
  if (SpaceRayMissesBox(o, d, entry.bounds.min, entry.bounds.max, maxDistance)) return false;
  if (inSpace) *inSpace = {true, o, d};
  return true;
}

// Calls f(candidate) for each graphic rays may meet now, in draw order.
bool RaysMayMeet(const CandidateSlot& slot) {
  const Graphic* g = slot.graphic;
  if (!g->raycastTarget || !g->isActiveAndEnabled()) return false;
  return !(slot.underGroup && RaysPassThrough(g->gameObject()));
}

template <class F>
void ForEachCandidate(const std::vector<CandidateSlot>& slots, F&& f) {
  for (const CandidateSlot& slot : slots)
    if (RaysMayMeet(slot)) f(Candidate{slot.graphic, slot.depth});
}

std::vector<Candidate> Candidates(const Canvas& canvas) {
  std::vector<Candidate> out;
  ForEachCandidate(CandidateSlots(canvas), [&](const Candidate& c) { out.push_back(c); });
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

bool RayMissesBox(const Matrix4x4& toSpace, Vector3 lo, Vector3 hi, const Ray& ray, float maxDistance) {
  return SpaceRayMissesBox(toSpace.MultiplyPoint(ray.origin), toSpace.MultiplyVector(ray.direction), lo, hi,
                           maxDistance);
}

bool SpaceRayMissesBox(Vector3 o, Vector3 d, Vector3 lo, Vector3 hi, float maxDistance) {
  float t0 = 0, t1 = maxDistance * (1 + 1e-4f) + 1e-4f;
  const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
  const float los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(ds[k]) < 1e-12f) {
      if (os[k] < los[k] || os[k] > his[k]) return true;
      continue;
    }
    float a = (los[k] - os[k]) / ds[k], c = (his[k] - os[k]) / ds[k];
    if (a > c) std::swap(a, c);
    t0 = std::max(t0, a);
    t1 = std::min(t1, c);
    if (t0 > t1) return true;
  }
  return false;
}

CullVerdict CullFor(RayCull& cull, std::uint64_t layoutWrites, const Ray& ray, float maxDistance) {
  if (cull.canvas->renderMode != RenderMode::WorldSpace) return CullVerdict::Stale;
  if (cull.meetsNothing) return CullVerdict::PassBy;
  if (cull.layoutWrites != layoutWrites || cull.space->changesBelow() != cull.below) return CullVerdict::Stale;
  if (cull.space->poseVersion() != cull.pose) {
    cull.toSpace = cull.space->worldToLocalMatrix();
    cull.pose = cull.space->poseVersion();  // read after the pose was worked out: the next move grows it
  }
  return RayMissesBox(cull.toSpace, cull.min, cull.max, ray, maxDistance) ? CullVerdict::PassBy : CullVerdict::Ask;
}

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
  if (!overlay) {
    ray = camera->ScreenPointToRay(eventData.position, g.screenWidth, g.screenHeight);
    if (!MayMeetGraphics(*canvas, EntryOf(*canvas), ray, camera->farClipPlane)) return;
  }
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

CanvasEntry& TrackedDeviceGraphicRaycaster::OwnEntry(const Canvas& canvas) const {
  // The entry stays where it is until the tree changes (the cache is emptied then).
  if (entryTree_ != player().treeVersion() || !entry_) {
    entry_ = &EntryOf(canvas);
    entryTree_ = player().treeVersion();
  }
  return *entry_;
}

Canvas* TrackedDeviceGraphicRaycaster::OwnCanvas() const {
  if (canvasTree_ != player().treeVersion()) {
    canvas_ = GetComponent<Canvas>();
    canvasTree_ = player().treeVersion();
  }
  return canvas_;
}

void TrackedDeviceGraphicRaycaster::FillCull(RayCull& cull) const {
  cull = {};
  Canvas* canvas = OwnCanvas();
  // Only a world-space root: a nested canvas's space is its layout's, which moves with the passes.
  if (!canvas || canvas->rootCanvas() != canvas || canvas->renderMode != RenderMode::WorldSpace) return;
  CanvasEntry& entry = OwnEntry(*canvas);
  if (!entry.rect) return;
  const Transform& space = canvas->transform();
  if (entry.slots.empty()) {
    cull.canvas = canvas;
    cull.space = &space;
    cull.meetsNothing = true;
    return;
  }
  if (!FreshBounds(*canvas, entry, true)) return;
  cull.canvas = canvas;
  cull.space = &space;
  cull.below = entry.bounds.changesBelow;
  cull.layoutWrites = entry.bounds.layoutWrites;
  cull.toSpace = space.worldToLocalMatrix();
  cull.pose = space.poseVersion();
  cull.min = entry.bounds.min;
  cull.max = entry.bounds.max;
}

void TrackedDeviceGraphicRaycaster::Raycast(PointerEventData& eventData, std::vector<RaycastResult>& results) {
  if (!eventData.isTrackedDevice) return;
  Canvas* canvas = OwnCanvas();
  if (!canvas || !canvas->isActiveAndEnabled()) return;
  // Rays point into the scene: overlays have no place there.
  if (canvas->rootCanvas()->renderMode == RenderMode::ScreenSpaceOverlay) return;
  CanvasEntry& entry = OwnEntry(*canvas);
  CanvasSpaceRay inSpace;
  if (!MayMeetGraphics(*canvas, entry, eventData.ray, eventData.maxDistance, &inSpace)) return;
  const auto& boxes = entry.bounds.slotBoxes;
  for (std::size_t k = 0; k < entry.slots.size(); ++k) {
    const CandidateSlot& slot = entry.slots[k];
    // A graphic whose own box the ray misses is not read at all.
    if (inSpace.cull &&
        SpaceRayMissesBox(inSpace.o, inSpace.d, boxes[k].first, boxes[k].second, eventData.maxDistance))
      continue;
    if (!RaysMayMeet(slot)) continue;
    Graphic& g = *slot.graphic;
    if (!LayerMask::Contains(eventData.raycastMask, g.gameObject().layer)) continue;
    if (ignoreReversedGraphics && FacesAway(g, eventData.ray.direction)) continue;
    float distance = 0;
    if (!RaycastRect(g.rectTransform(), eventData.ray, &distance)) continue;
    if (distance > eventData.maxDistance) continue;
    results.push_back(ResultFor(this, g, slot.depth, eventData.ray, distance));
  }
}

}  // namespace engine::ui
