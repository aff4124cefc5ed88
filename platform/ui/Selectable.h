#pragma once
// What every control shares (buttons, toggles, sliders, dropdowns, input fields): whether it
// can be used, its state under the pointers and the selection, and the colour tint of its
// target graphic for that state.
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/ui/EventHandlers.h"

namespace engine::ui {

class Graphic;
class CanvasGroup;

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
  Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
  float colorMultiplier = 1;
  float fadeDuration = 0.1f;
};

class Selectable : public Behaviour,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  enum class Transition { None, ColorTint };
  enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

  bool interactable = true;
  Transition transition = Transition::ColorTint;
  ColorBlock colors;
  Ref<Graphic> targetGraphic;

  // Interactable, and no enclosing canvas group forbids it.
  bool IsInteractable() const;
  bool isPointerInside() const { return pointerInside_; }
  bool isPointerDown() const { return pointerDown_; }
  bool hasSelection() const { return hasSelection_; }
  SelectionState currentSelectionState() const;
  // Makes this the event system's selected object.
  void Select();

  void OnPointerEnter(PointerEventData& eventData) override;
  void OnPointerExit(PointerEventData& eventData) override;
  void OnPointerDown(PointerEventData& eventData) override;
  void OnPointerUp(PointerEventData& eventData) override;
  void OnSelect(BaseEventData& eventData) override;
  void OnDeselect(BaseEventData& eventData) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void ApplyState();
  void ApplyStateAs(bool activeAndEnabled);

 private:
  // The target graphic, as of one version of the object tree and of the handle (a destroy
  // changes the tree): the tint is worked out every frame.
  Graphic* Target() const;
  mutable std::uint64_t targetTree_ = ~std::uint64_t{0};
  mutable Ref<Graphic> targetSeen_;
  mutable Graphic* target_ = nullptr;
  // The canvas groups on it and above, as of one version of the object tree: asked every frame.
  const std::vector<CanvasGroup*>& Groups() const;
  mutable std::uint64_t groupsTree_ = ~std::uint64_t{0};
  mutable std::vector<CanvasGroup*> groups_;
  bool pointerInside_ = false;
  bool pointerDown_ = false;
  bool hasSelection_ = false;
};

// Whether a pointer on this object would click something usable: the nearest click handler
// up the hierarchy, when it is not a control that cannot be used now.
bool IsClickable(GameObject* hit);
// The object that would take the click (null when none).
GameObject* ClickTarget(GameObject* hit);

}  // namespace engine::ui
