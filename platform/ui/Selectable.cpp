/*
 * Keeps three flags from pointer and selection events, ranks them into one state and writes that
 * state's colour into the target graphic's tint. The event handlers change a flag and then call
 * ApplyState(), while Update() repeats the work to catch changes that send no event. The group
 * list and the target pointer behind this are looked up again only when the object tree changes
 * or, for the target, when the handle does. ClickTarget() and IsClickable() apply the same
 * usability test to whatever lies under a pointer.
 */
#include "platform/ui/Selectable.h"

#include <algorithm>

#include "platform/core/Player.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"

namespace engine::ui {

// Disabled groups are listed too, because IsInteractable() checks enabled at each call and
// switching a group on or off need not rebuild the list.
const std::vector<CanvasGroup*>& Selectable::Groups() const {
  if (groupsTree_ == player().treeVersion()) return groups_;
  groups_.clear();
  for (Transform* t = &transform(); t; t = t->parent())
    for (CanvasGroup* g : t->gameObject().GetComponents<CanvasGroup>()) groups_.push_back(g);
  groupsTree_ = player().treeVersion();
  return groups_;
}

Graphic* Selectable::Target() const {
  const std::uint64_t tree = player().treeVersion();
  // The handle is compared as well, since assigning another targetGraphic does not by itself
  // change the tree version.
  if (targetTree_ != tree || !(targetSeen_ == targetGraphic)) {
    targetSeen_ = targetGraphic;
    target_ = targetGraphic.get();
    targetTree_ = tree;
  }
  return target_;
}

bool Selectable::IsInteractable() const {
  if (!interactable) return false;
  for (CanvasGroup* g : Groups())
    if (g->enabled() && !g->interactable) return false;
  return true;
}

// The order is the priority: a pressed control under the pointer is Pressed, and one still
// selected after the release is Selected, not Highlighted.
Selectable::SelectionState Selectable::currentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown_) return SelectionState::Pressed;
  if (hasSelection_) return SelectionState::Selected;
  if (pointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::Select() {
  // A call made while a selection change is under way is dropped instead of starting another
  // inside it.
  if (EventSystem* es = EventSystem::current(); es && !es->alreadySelecting()) es->SetSelectedGameObject(&gameObject());
}

void Selectable::ApplyState() { ApplyStateAs(isActiveAndEnabled()); }

void Selectable::ApplyStateAs(bool activeAndEnabled) {
  Graphic* graphic = Target();
  if (!graphic || transition != Transition::ColorTint) return;
  Color c = colors.normalColor;
  // An inactive or disabled control shows the normal colour whatever its flags say.
  switch (activeAndEnabled ? currentSelectionState() : SelectionState::Normal) {
    case SelectionState::Normal: c = colors.normalColor; break;
    case SelectionState::Highlighted: c = colors.highlightedColor; break;
    case SelectionState::Pressed: c = colors.pressedColor; break;
    case SelectionState::Selected: c = colors.selectedColor; break;
    case SelectionState::Disabled: c = colors.disabledColor; break;
  }
  c = c * colors.colorMultiplier;
  // The multiplier can push channels past 1: 0.7843 x 2 = 1.5686 becomes 1. Alpha is scaled and
  // capped likewise.
  const Color tint{std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f), std::min(c.a, 1.0f)};
  if (!(graphic->tintColor == tint)) graphic->tintColor = tint;
}

void Selectable::OnPointerEnter(PointerEventData&) {
  pointerInside_ = true;
  ApplyState();
}

void Selectable::OnPointerExit(PointerEventData&) {
  pointerInside_ = false;
  ApplyState();
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  if (IsInteractable()) Select();
  // Set even when the control cannot be used; Disabled outranks it, and the press shows if the
  // control becomes usable while held.
  pointerDown_ = true;
  ApplyState();
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  pointerDown_ = false;
  ApplyState();
}

void Selectable::OnSelect(BaseEventData&) {
  hasSelection_ = true;
  ApplyState();
}

void Selectable::OnDeselect(BaseEventData&) {
  hasSelection_ = false;
  ApplyState();
}

void Selectable::OnEnable() { ApplyState(); }

void Selectable::OnDisable() {
  // Clears what the events left behind, so a control enabled again does not start out pressed,
  // highlighted or selected.
  pointerInside_ = pointerDown_ = hasSelection_ = false;
  if (Graphic* graphic = targetGraphic.get(); graphic && transition == Transition::ColorTint)
    graphic->tintColor = colors.normalColor;
}

// The interactable flags are plain fields: the tint follows them every frame. The player steps
// only what is active and enabled.
void Selectable::Update() { ApplyStateAs(true); }

GameObject* ClickTarget(GameObject* hit) { return ExecuteEvents::GetEventHandler<IPointerClickHandler>(hit); }

bool IsClickable(GameObject* hit) {
  GameObject* target = ClickTarget(hit);
  if (!target) return false;
  for (const auto& c : target->components()) {
    if (!c->alive() || !c->isActiveAndEnabled() || !dynamic_cast<IPointerClickHandler*>(c.get())) continue;
    auto* s = dynamic_cast<Selectable*>(c.get());
    // One usable handler is enough. A handler that is not a Selectable has no interactable flag
    // and counts as it is.
    if (!s || s->IsInteractable()) return true;
  }
  return false;
}

}  // namespace engine::ui
