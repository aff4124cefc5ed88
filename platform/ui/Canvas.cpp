#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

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

void Canvas::ForceUpdateCanvases() {
  for (Canvas* canvas : Player::Current().FindObjectsOfType<Canvas>(true))
    if (canvas->isRootCanvas())
      if (auto* rect = canvas->GetComponent<RectTransform>()) rect->ApplyLayout();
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
