/*
 * Finds a graphic's canvas and its rectangle, whose pointer is kept until the object tree's
 * version changes.
 */
#include "platform/ui/Graphic.h"

#include "platform/core/Player.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

namespace engine::ui {

RectTransform& Graphic::rectTransform() const {
  // rectTree_ starts at all ones, so the first call does the lookup.
  if (rectTree_ != player().treeVersion()) {
    rect_ = gameObject().GetOrAddComponent<RectTransform>();  // adding one changes the tree: read it after
    rectTree_ = player().treeVersion();
  }
  return *rect_;
}

Canvas* Graphic::canvas() const { return GetComponentInParent<Canvas>(true); }

// Added up front, so a later rectTransform() normally finds it without changing the tree.
void Graphic::OnAttach() { gameObject().GetOrAddComponent<RectTransform>(); }

}  // namespace engine::ui
