#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiSystem.h"

namespace engine::ui {

Canvas* Canvas::rootCanvas() const {
  const std::uint64_t tree = player().treeVersion();
  if (rootTree_ == tree) return root_;
  const Canvas* root = this;
  for (Transform* t = transform().parent(); t; t = t->parent())
    if (Canvas* c = t->GetComponent<Canvas>()) root = c;
  root_ = const_cast<Canvas*>(root);
  rootTree_ = tree;
  return root_;
}

float Canvas::scaleFactor() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode == RenderMode::WorldSpace) return 1;
  const CanvasScaler* scaler = root->GetComponent<CanvasScaler>();
  if (!scaler || !scaler->enabled()) return 1;
  const Graphics& g = Graphics::Of(player());
  return scaler->ScaleFor(g.screenWidth, g.screenHeight);
}

Camera* Canvas::drawingCamera() const {
  if (renderMode != RenderMode::ScreenSpaceCamera) return nullptr;
  Camera* c = worldCamera.get();
  return c && c->enabled() && c->gameObject().activeInHierarchy() ? c : nullptr;
}

namespace {

// What the last forced layout of a root canvas saw: its rectangles in the order the layout walks
// them (each with its parent's place in that order), their edit counts and where the layout put
// them, and the root's rectangle (the screen and scale of a screen-space canvas). A layout of
// the same tree from the same values writes what is there already, so it is skipped.
struct LaidOutRect {
  RectTransform* rect;  // valid while the object tree is as it was when the list was made
  const Transform* transform;
  ObjectId id;
  std::size_t parent;
  std::uint64_t edits = 0;
  Vector3 localPosition;
};

struct LaidOutCanvas {
  ObjectId canvas;
  bool recorded = false;
  Rect rect;
  // No rectangle of the process edited and nothing below the root moved since the record: its
  // rectangles need no look.
  std::uint64_t writes = 0, below = 0;
  std::vector<LaidOutRect> rects;  // the root first
};

struct CanvasLayouts {
  std::uint64_t tree = ~std::uint64_t{0};
  std::vector<LaidOutCanvas> roots;
};

// The rectangles as RectTransform::ApplyLayout walks them: a rectangle, then each child's subtree.
void Collect(RectTransform& rect, std::size_t parent, std::vector<LaidOutRect>& out) {
  const std::size_t index = out.size();
  out.push_back({&rect, &rect.transform(), rect.id(), parent});
  const Transform& t = rect.transform();
  for (std::size_t i = 0; i < t.childCount(); ++i)
    if (auto* child = t.GetChild(i)->GetComponent<RectTransform>()) Collect(*child, index, out);
}

bool SameTree(const LaidOutCanvas& a, const LaidOutCanvas& b) {
  if (a.rects.size() != b.rects.size()) return false;
  for (std::size_t i = 0; i < a.rects.size(); ++i)
    if (!(a.rects[i].id == b.rects[i].id) || a.rects[i].parent != b.rects[i].parent) return false;
  return true;
}

// Lists the root canvases anew; one whose rectangles hang as they did keeps its record (only the
// ids of the old list are read: its objects may be gone).
void ListRoots(Player& player, CanvasLayouts& layouts) {
  std::vector<LaidOutCanvas> roots;
  for (Canvas* canvas : player.FindObjectsOfType<Canvas>(true)) {
    if (!canvas->isRootCanvas()) continue;
    auto* rect = canvas->GetComponent<RectTransform>();
    if (!rect) continue;
    LaidOutCanvas entry;
    entry.canvas = canvas->id();
    Collect(*rect, 0, entry.rects);
    for (const LaidOutCanvas& old : layouts.roots) {
      if (!(old.canvas == entry.canvas)) continue;
      if (old.recorded && SameTree(old, entry)) {
        entry.recorded = true;
        entry.rect = old.rect;
        // The rectangles are read again once: the new tree may hang other transforms below.
        entry.writes = ~std::uint64_t{0};
        for (std::size_t i = 0; i < entry.rects.size(); ++i) {
          entry.rects[i].edits = old.rects[i].edits;
          entry.rects[i].localPosition = old.rects[i].localPosition;
        }
      }
      break;
    }
    roots.push_back(std::move(entry));
  }
  layouts.roots = std::move(roots);
  layouts.tree = player.treeVersion();
}

bool Unchanged(LaidOutCanvas& c) {
  if (!c.recorded || !(c.rects.front().rect->rect() == c.rect)) return false;
  if (c.writes == rectLayoutWrites.load(std::memory_order_relaxed) && c.rects.front().transform->changesBelow() == c.below)
    return true;
  for (std::size_t i = 0; i < c.rects.size(); ++i) {
    const LaidOutRect& r = c.rects[i];
    if (r.rect->layoutEdits() != r.edits) return false;
    // The layout never moves a root; a rectangle below it moved directly is laid out again.
    if (i > 0 && !(r.transform->localPosition() == r.localPosition)) return false;
  }
  c.writes = rectLayoutWrites.load(std::memory_order_relaxed);
  c.below = c.rects.front().transform->changesBelow();
  return true;
}

void Record(LaidOutCanvas& c) {
  c.rect = c.rects.front().rect->rect();
  for (LaidOutRect& r : c.rects) {
    r.edits = r.rect->layoutEdits();
    r.localPosition = r.transform->localPosition();
  }
  c.writes = rectLayoutWrites.load(std::memory_order_relaxed);
  c.below = c.rects.front().transform->changesBelow();
  c.recorded = true;
}

}  // namespace

void Canvas::ForceUpdateCanvases() {
  Player& player = Player::Current();
  CanvasLayouts& layouts = player.Statics<CanvasLayouts>();
  if (layouts.tree != player.treeVersion()) ListRoots(player, layouts);
  for (LaidOutCanvas& c : layouts.roots) {
    if (Unchanged(c)) continue;
    c.rects.front().rect->ApplyLayout();
    Record(c);
  }
}

void Canvas::OnAttach() {
  gameObject().GetOrAddComponent<RectTransform>();
  Graphics::Of(player()).collectUi = &CollectUi;
}

float CanvasScaler::ScaleFor(int width, int height) const {
  float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
  switch (uiScaleMode) {
    case ScaleMode::ConstantPixelSize: return scaleFactor > 0 ? scaleFactor : 1.0f;
    case ScaleMode::ConstantPhysicalSize: return physicalDpi > 0 ? physicalDpi / 96.0f : 1.0f;
    case ScaleMode::ScaleWithScreenSize: {
      float rw = std::max(referenceResolution.x, 1e-3f), rh = std::max(referenceResolution.y, 1e-3f);
      switch (screenMatchMode) {
        case ScreenMatchMode::Expand: return std::min(w / rw, h / rh);
        case ScreenMatchMode::Shrink: return std::max(w / rw, h / rh);
        default: {
          float t = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
          float blended = std::log2(w / rw) * (1 - t) + std::log2(h / rh) * t;
          return std::exp2(blended);
        }
      }
    }
  }
  return 1;
}

}  // namespace engine::ui
