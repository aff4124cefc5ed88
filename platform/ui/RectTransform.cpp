/*
 * Works out where UI rectangles lie from anchors, offsets and pivots, and answers screen bounds
 * and hit tests from the result. The queries go through layout(), which asks the parent for its
 * layout first, up to a root that is placed by its canvas, a camera or its own transform. Each
 * stored layout has a serial, and a child recomputes when its parent's serial or one of its own
 * inputs differs. ApplyLayout() is the step that writes results back into the transforms. Hit
 * tests then work in the element's own space, where the pivot is the origin and the rectangle lies
 * in the plane z = 0.
 */
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/ui/Canvas.h"

namespace engine::ui {

namespace {

// A camera canvas that has no camera to draw with counts as an overlay, so it is laid out in
// pixels. A null canvas is not screen space.
bool IsScreenSpace(const Canvas* c) {
  return c && (c->renderMode == RenderMode::ScreenSpaceOverlay ||
               (c->renderMode == RenderMode::ScreenSpaceCamera && c->drawingCamera() == nullptr));
}

Canvas* RootCanvasHere(const RectTransform& r) { return r.rootCanvasHere(); }

Vector2 ScreenSize(const Player& player) {
  const Graphics& g = Graphics::Of(const_cast<Player&>(player));
  // At least one pixel each way, so a root sized from the screen never gets a zero width or
  // height.
  return {static_cast<float>(std::max(1, g.screenWidth)), static_cast<float>(std::max(1, g.screenHeight))};
}

}  // namespace

// With anchoredPosition 0, sizeDelta 100 and pivot 0.5 the offsets are -50 and +50.
Vector2 RectTransform::offsetMin() const { return anchoredPosition - Vector2::Scale(sizeDelta, pivot); }
Vector2 RectTransform::offsetMax() const {
  return anchoredPosition + Vector2::Scale(sizeDelta, Vector2::one() - pivot);
}

void RectTransform::set_offsetMin(Vector2 value) {
  Vector2 d = value - offsetMin();
  sizeDelta -= d;
  anchoredPosition += Vector2::Scale(d, Vector2::one() - pivot);
}

// The mirror case: growing by d moves the pivot by d times its fraction, which holds offsetMin
// still.
void RectTransform::set_offsetMax(Vector2 value) {
  Vector2 d = value - offsetMax();
  sizeDelta += d;
  anchoredPosition += Vector2::Scale(d, pivot);
}

// Takes off the part of the size that the anchors already give: 200 wide in a parent of 400 with
// anchors 0 to 1 needs sizeDelta.x = -200. Without a parent rectangle that part is zero and
// sizeDelta is the size itself.
void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  Vector2 parentSize = parentRect() ? parentRect()->rect().size() : Vector2{};
  if (axis == Axis::Horizontal)
    sizeDelta.set_x(size - parentSize.x * (anchorMax->x - anchorMin->x));
  else
    sizeDelta.set_y(size - parentSize.y * (anchorMax->y - anchorMin->y));
}

void RectTransform::Stretch(Vector2 min, Vector2 max) {
  anchorMin = min;
  anchorMax = max;
  sizeDelta = {0, 0};
  anchoredPosition = {0, 0};
  // Zero offsets win over a direct move of the transform made before.
  SetLastLayout(transform().localPosition());
}

void RectTransform::SetLastLayout(Vector3 at) {
  // The same position again must not count as an edit, or each layout pass would throw away the
  // stored layouts. An empty lastLayout_ equals no position, so the first write counts.
  if (lastLayout_ == at) return;
  lastLayout_ = at;
  ++lastLayoutWrites_;
  rectLayoutWrites.fetch_add(1, std::memory_order_relaxed);
}

const RectTransform::Links& RectTransform::links() const {
  const std::uint64_t tree = player().treeVersion();
  // The pointers hold for one tree version only; the starting value of all ones forces the first
  // lookup.
  if (links_.tree == tree) return links_;
  Canvas* here = GetComponent<Canvas>();
  links_.rootCanvasHere = here && here->isRootCanvas() ? here : nullptr;
  Transform* parent = transform().parent();
  // A root canvas cuts the chain even when the object above has a rectangle. Only the direct
  // parent is asked, so an element under a plain object is a root too.
  links_.parentRect = !parent || links_.rootCanvasHere ? nullptr : parent->GetComponent<RectTransform>();
  links_.canvas = GetComponentInParent<Canvas>(true);
  links_.tree = tree;
  return links_;
}

Canvas* RectTransform::rootCanvasHere() const { return links().rootCanvasHere; }

RectTransform* RectTransform::parentRect() const { return links().parentRect; }

namespace {
// Starts at 1, so the parentSerial of 0 in a fresh Layout matches no serial handed out.
struct LayoutSerials {
  std::uint64_t next = 1;
};
// Exact comparison; a NaN equals nothing, so a matrix holding one counts as changed.
bool SameMatrix(const Matrix4x4& a, const Matrix4x4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!(a.m[c][r] == b.m[c][r])) return false;
  return true;
}
}  // namespace

// Under a parent 400 wide, anchors 0.25 to 0.75 and sizeDelta 20 give 200 + 20 = 220, and pivot
// 0.5 puts the left edge at -110. A root starts from sizeDelta alone.
Rect RectTransform::ComputeRect(const RectTransform* parent) const {
  Vector2 size = sizeDelta;
  if (parent) {
    Vector2 p = parent->rect().size();
    size = Vector2::Scale(p, anchorMax - anchorMin) + sizeDelta;
  } else if (Canvas* c = RootCanvasHere(*this); c && c->renderMode != RenderMode::WorldSpace) {
    Vector2 screen = ScreenSize(player());
    float s = c->scaleFactor();
    // The screen in UI units: 1920 pixels at scale 2 are 960 units, and sizeDelta is ignored. A
    // scale of zero or nearly so counts as 1 to avoid the division.
    size = screen * (1.0f / (s > 1e-6f ? s : 1.0f));
  }
  return {-pivot->x * size.x, -pivot->y * size.y, size.x, size.y};
}

const RectTransform::Layout& RectTransform::layout() const {
  const RectTransform* parent = parentRect();
  const Transform& t = transform();
  Layout& l = layout_;
  if (parent) {
    // Brings the whole chain above up to date before the comparison, so a change in any ancestor's
    // layout arrives here as a new parent serial.
    const std::uint64_t parentSerial = parent->layout().serial;
    const std::uint64_t edits = layoutEdits();
    if (l.valid && l.parent == parent && l.parentSerial == parentSerial && l.edits == edits &&
        l.localPosition == t.localPosition() && l.localRotation == t.localRotation() && l.localScale == t.localScale())
      return l;
    l.parent = parent;
    l.parentSerial = parentSerial;
    l.edits = edits;
    l.localPosition = t.localPosition();
    l.localRotation = t.localRotation();
    l.localScale = t.localScale();
    l.rect = ComputeRect(parent);
    l.toWorld = ComputeToWorld(parent, l.rect);
  } else {
    // A root hangs on its canvas, its camera or its transform: worked out each time, except
    // that one without a canvas or with a world-space one hangs only on its own values and its
    // transform's pose (whose version the world query below brings up to date).
    Canvas* here = RootCanvasHere(*this);
    const bool inScene = !here || here->renderMode == RenderMode::WorldSpace;
    const std::uint64_t edits = layoutEdits();
    if (inScene && l.valid && l.parent == nullptr && l.sceneRoot && l.edits == edits && l.pose == t.poseVersion())
      return l;
    Rect r = ComputeRect(nullptr);
    Matrix4x4 m = ComputeToWorld(nullptr, r);
    l.sceneRoot = inScene;
    l.edits = edits;
    // Read after ComputeToWorld(), because the world query in there brings the version up to date.
    l.pose = t.poseVersion();
    // Same outcome, same serial: the elements below keep their layouts, and the stored inverse
    // stays usable.
    if (l.valid && l.parent == nullptr && l.rect == r && SameMatrix(l.toWorld, m)) return l;
    l.parent = nullptr;
    l.rect = r;
    l.toWorld = m;
  }
  l.valid = true;
  l.inverseValid = false;
  // The new number is what makes the children recompute at their next query.
  l.serial = player().Statics<LayoutSerials>().next++;
  return l;
}

Rect RectTransform::rect() const { return layout().rect; }

// If the last layout wrote x = 10 and the transform is now at 15, the result is anchoredPosition
// plus 5. Before any layout there is nothing to compare with.
Vector2 RectTransform::effectiveAnchoredPosition() const {
  if (!lastLayout_) return anchoredPosition;
  Vector3 now = transform().localPosition();
  return anchoredPosition + Vector2{now.x - lastLayout_->x, now.y - lastLayout_->y};
}

Vector3 RectTransform::layoutLocalPosition() const {
  Vector3 local = transform().localPosition();
  RectTransform* parent = parentRect();
  if (!parent) return local;
  Rect p = parent->rect();
  // The anchor reference point in the parent's space, whose origin is the parent's pivot. For a
  // parent 400 wide with pivot 0.5, p.x is -200, so both anchors at 1 give 200 and both at 0.5
  // give 0.
  Vector2 ref{p.x + p.width * (anchorMin->x + (anchorMax->x - anchorMin->x) * pivot->x),
              p.y + p.height * (anchorMin->y + (anchorMax->y - anchorMin->y) * pivot->y)};
  Vector2 at = ref + effectiveAnchoredPosition();
  return {at.x, at.y, local.z};
}

Matrix4x4 RectTransform::localToWorldMatrix() const { return layout().toWorld; }

Matrix4x4 RectTransform::worldToLocalMatrix() const {
  const Layout& l = layout();
  // Inverted on first demand and kept until layout() stores a new matrix. l refers to layout_, so
  // the return below sees the value just written.
  if (!l.inverseValid) {
    layout_.toLocal = l.toWorld.inverse();
    layout_.inverseValid = true;
  }
  return l.toLocal;
}

// The rectangle comes in as an argument because calling rect() here would enter layout() again
// before it has finished.
Matrix4x4 RectTransform::ComputeToWorld(const RectTransform* parent, const Rect& own) const {
  const Transform& t = transform();
  if (parent)
    return parent->localToWorldMatrix() * Matrix4x4::TRS(layoutLocalPosition(), t.localRotation(), t.localScale());
  if (Canvas* c = RootCanvasHere(*this)) {
    const Rect& r = own;
    float s = c->scaleFactor();
    if (IsScreenSpace(c)) {
      // The screen is the overlay's world: the rectangle covers it from pixel (0, 0).
      Vector3 at{-r.x * s, -r.y * s, 0};
      // With r.x = -480 and s = 2 the pivot lands at pixel 960 and the left edge at 960 - 480 x 2
      // = 0.
      return Matrix4x4::TRS(at, Quaternion::identity(), Vector3{s, s, s});
    }
    if (Camera* cam = c->drawingCamera()) {
      const Transform& ct = cam->transform();
      float d = c->planeDistance;
      // The height the camera sees at distance d. A field of view of 90 degrees and d = 5 give 10
      // world units, so a rectangle 500 units high gets k = 0.02. The clamp keeps the tangent
      // finite and above zero.
      float worldHeight = 2.0f * d * std::tan(0.5f * std::clamp(cam->fieldOfView, 0.01f, 179.0f) * kDeg2Rad);
      float k = worldHeight / std::max(r.height, 1e-6f);
      Quaternion q = ct.rotation();
      Vector3 centre = ct.position() + q * Vector3{0, 0, d};
      // The pivot sits off the centre by the rectangle's offset.
      Vector3 at = centre + q * Vector3{(r.x + r.width * 0.5f) * -k, (r.y + r.height * 0.5f) * -k, 0};
      return Matrix4x4::TRS(at, q, Vector3{k, k, k});
    }
  }
  // A root without a canvas, or with one that is not in screen space and gives no drawing camera,
  // stays where its transform puts it.
  return t.localToWorldMatrix();
}

std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
  Rect r = rect();
  return {Vector3{r.xMin(), r.yMin(), 0}, Vector3{r.xMin(), r.yMax(), 0}, Vector3{r.xMax(), r.yMax(), 0},
          Vector3{r.xMax(), r.yMin(), 0}};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
  Matrix4x4 m = localToWorldMatrix();
  auto corners = GetLocalCorners();
  for (Vector3& c : corners) c = m.MultiplyPoint(c);
  return corners;
}

Vector3 RectTransform::worldCenter() const {
  Vector2 c = rect().center();
  return localToWorldMatrix().MultiplyPoint({c.x, c.y, 0});
}

Canvas* RectTransform::canvas() const { return links().canvas; }

Canvas* RectTransform::rootCanvas() const {
  Canvas* c = canvas();
  return c ? c->rootCanvas() : nullptr;
}

void RectTransform::ApplyLayout() {
  if (parentRect()) {
    // Both values are worked out before anything is written, since both depend on how far the
    // transform has moved from the last layout. Storing anchoredPosition first would add a direct
    // move twice.
    Vector2 settled = effectiveAnchoredPosition();
    Vector3 at = layoutLocalPosition();
    anchoredPosition = settled;
    transform().set_localPosition(at);
    // From here the difference is zero again, as the move now lives in anchoredPosition.
    SetLastLayout(at);
  } else if (Canvas* c = RootCanvasHere(*this); c && c->renderMode != RenderMode::WorldSpace) {
    // Lets readers of sizeDelta see the size taken from the screen; ComputeRect() does not use it
    // for such a root.
    sizeDelta = rect().size();
  }
  Transform& t = transform();
  for (std::size_t i = 0; i < t.childCount(); ++i)
    if (auto* child = t.GetChild(i)->GetComponent<RectTransform>()) child->ApplyLayout();
}

void RectTransform::OnAttach() {
  // Taking over a plain transform keeps where it was put (the parent's centre is the
  // anchor reference point of the default anchors).
  Vector3 local = transform().localPosition();
  anchoredPosition = Vector2{local.x, local.y};
  // Gives later direct moves a starting point, so one made before the first layout is counted as
  // well.
  SetLastLayout(local);
}

RectTransform* RectOf(const GameObject& object) { return object.GetComponent<RectTransform>(); }

namespace {

// The camera that sees an element: overlay canvases need none.
const Camera* ViewerOf(const RectTransform& element, const Camera* camera, bool& overlay) {
  Canvas* root = element.rootCanvas();
  // Tells the two null results apart: an overlay needs no camera, while otherwise null means that
  // none is available.
  overlay = IsScreenSpace(root);
  if (overlay) return nullptr;
  // A camera canvas is seen by its own camera, whatever the caller passed.
  if (root && root->renderMode == RenderMode::ScreenSpaceCamera) return root->drawingCamera();
  return camera;
}

}  // namespace

std::optional<Rect> ScreenRect(const RectTransform& element, const Camera* camera, int width, int height) {
  bool overlay = false;
  const Camera* viewer = ViewerOf(element, camera, overlay);
  if (!overlay && !viewer) return std::nullopt;
  auto corners = element.GetWorldCorners();
  // Inverted bounds, so the first corner taken replaces all four.
  float xMin = 1e30f, yMin = 1e30f, xMax = -1e30f, yMax = -1e30f;
  int inFront = 0;
  for (const Vector3& w : corners) {
    Vector3 s = w;
    if (!overlay) {
      s = viewer->WorldToScreenPoint(w, width, height);
      // Corners behind the camera or too near it have no usable projection and are left out.
      if (s.z <= viewer->nearClipPlane * 0.5f) continue;
    }
    ++inFront;
    xMin = std::min(xMin, s.x);
    yMin = std::min(yMin, s.y);
    xMax = std::max(xMax, s.x);
    yMax = std::max(yMax, s.y);
  }
  if (inFront == 0) return std::nullopt;
  if (inFront < 4) {
    // Corners behind the camera: the part in front reaches off the picture.
    xMin = std::min(xMin, 0.0f);
    yMin = std::min(yMin, 0.0f);
    xMax = std::max(xMax, static_cast<float>(width));
    yMax = std::max(yMax, static_cast<float>(height));
  }
  xMin = std::max(xMin, 0.0f);
  yMin = std::max(yMin, 0.0f);
  xMax = std::min(xMax, static_cast<float>(width));
  yMax = std::min(yMax, static_cast<float>(height));
  // Corners from 850 to 900 in a picture 800 wide end up with xMin 850 and xMax 800, which means
  // nothing is visible.
  if (xMin >= xMax || yMin >= yMax) return std::nullopt;
  return Rect::MinMax(xMin, yMin, xMax, yMax);
}

bool RaycastRect(const RectTransform& element, const Ray& ray, float* distance, Vector2* localPoint) {
  Matrix4x4 toLocal = element.worldToLocalMatrix();
  Vector3 o = toLocal.MultiplyPoint(ray.origin);
  // The direction is not normalized after the transformation, so t means the same distance along
  // the ray in both spaces.
  Vector3 d = toLocal.MultiplyVector(ray.direction);
  if (std::fabs(d.z) < 1e-9f) return false;
  // Solves o.z + d.z * t = 0: from o.z = -10 with d.z = 2, the ray meets the plane at t = 5. Rays
  // nearly parallel to it were turned away above.
  float t = -o.z / d.z;
  // Written as a negation so that NaN fails too, along with planes behind the origin.
  if (!(t >= 0)) return false;
  Vector2 p{o.x + d.x * t, o.y + d.y * t};
  if (!element.rect().Contains(p)) return false;
  if (distance) *distance = t;
  if (localPoint) *localPoint = p;
  return true;
}

bool ScreenPointInRect(const RectTransform& element, Vector2 screenPoint, const Camera* camera, int width, int height,
                       Vector2* localPoint) {
  bool overlay = false;
  const Camera* viewer = ViewerOf(element, camera, overlay);
  if (overlay) {
    // An overlay's world is measured in pixels, so the screen point already is a world point and
    // needs no ray.
    Vector3 p = element.worldToLocalMatrix().MultiplyPoint({screenPoint.x, screenPoint.y, 0});
    Vector2 q{p.x, p.y};
    if (!element.rect().Contains(q)) return false;
    if (localPoint) *localPoint = q;
    return true;
  }
  if (!viewer) return false;
  return RaycastRect(element, viewer->ScreenPointToRay(screenPoint, width, height), nullptr, localPoint);
}

}  // namespace engine::ui
