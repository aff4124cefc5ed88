#pragma once
// A canvas: the root of a piece of UI, drawn in world space or on the screen.
#include "platform/core/Component.h"

namespace engine::ui {

enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

class Canvas : public Behaviour {
 public:
  RenderMode renderMode = RenderMode::WorldSpace;
  int sortingOrder = 0;
  // The camera that pointer events of a world-space canvas are seen from (a Camera; none: unset).
  Ref<Component> worldCamera;
};

}  // namespace engine::ui
