#pragma once
// UI built in code: the opacity and input state shared by a piece of UI and its children.
#include "platform/core/Component.h"

namespace engine::ui {

class CanvasGroup : public Behaviour {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;
  // The group's alpha and switches replace those of groups above instead of adding to them.
  bool ignoreParentGroups = false;
};

}  // namespace engine::ui
