#pragma once
// A canvas: the root of a piece of UI, drawn in world space or on the screen.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine {
class Camera;
}

namespace engine::ui {

// Overlay: drawn over every camera's picture in screen pixels. Camera: drawn by
// worldCamera at planeDistance, filling its view (an overlay without a camera). World:
// a rectangle in the scene, depth-tested against it.
enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

class Canvas : public Behaviour {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  // Root canvases of one kind are drawn in ascending order; a nested canvas with
  // overrideSorting takes its own place among them.
  int sortingOrder = 0;
  bool overrideSorting = false;
  // The event camera of a world-space canvas, and the drawing camera of a camera canvas.
  Ref<Camera> worldCamera;
  float planeDistance = 100;

  // The topmost canvas above (this one when it is the root).
  Canvas* rootCanvas() const;
  bool isRootCanvas() const { return rootCanvas() == this; }
  // UI units to screen pixels of a screen-space root canvas (its canvas scaler's), 1
  // for world space.
  float scaleFactor() const;
  // The camera a screen-space camera canvas is drawn with; null for the other modes
  // and when its camera is gone.
  Camera* drawingCamera() const;

  // Lays out every canvas of the current player against the screen size (Graphics). A root
  // canvas whose rectangles, tree and size are as its last layout here left them is skipped:
  // laying it out again would write what is there.
  static void ForceUpdateCanvases();

 protected:
  void OnAttach() override;

 private:
  // The root, as of one version of the object tree (asked for every graphic a ray meets).
  mutable Canvas* root_ = nullptr;
  mutable std::uint64_t rootTree_ = ~std::uint64_t{0};
};

// How a screen-space canvas maps UI units to pixels; for world space it only sets the
// resolution text is drawn at.
enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize, ConstantPhysicalSize };
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

class CanvasScaler : public Behaviour {
 public:
  ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
  float scaleFactor = 1;  // ConstantPixelSize
  Vector2 referenceResolution{800, 600};
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float matchWidthOrHeight = 0;  // 0: match the width, 1: the height, log-blended between
  float physicalDpi = 96;         // ConstantPhysicalSize: the screen's, as the player assumes
  float referencePixelsPerUnit = 100;
  float dynamicPixelsPerUnit = 1;

  // The factor for a screen of width x height pixels.
  float ScaleFor(int width, int height) const;
};

}  // namespace engine::ui
