#pragma once
// UI built in code: a dropdown. Clicking it opens a list of its options below it, drawn over
// the rest of its canvas; clicking an option picks it and closes the list, clicking the
// dropdown again or pressing elsewhere closes it.
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/ui/Selectable.h"

namespace engine::ui {

class Text;

class Dropdown : public Selectable, public IPointerClickHandler {
 public:
  struct OptionData {
    std::string text;
  };

  std::vector<OptionData> options;
  // Shows the picked option's text.
  Ref<Text> captionText;
  Event<int> onValueChanged;
  int itemFontSize = 24;

  int value() const { return value_; }
  // Clamped to the options; notifies only on a change.
  void set_value(int v);
  void SetValueWithoutNotify(int v);
  void ClearOptions();
  void AddOptions(const std::vector<std::string>& texts);
  void RefreshShownValue();

  void Show();
  void Hide();
  bool IsExpanded() const { return static_cast<bool>(list_); }
  // The open list's object (null while closed), for tests and scripts.
  GameObject* list() const { return list_.get(); }

  void OnPointerClick(PointerEventData& eventData) override;
  void OnDeselect(BaseEventData& eventData) override;
  // An option of the open list was clicked.
  void OnItemClicked(int index);

 protected:
  void OnDisable() override;

 private:
  int Clamp(int v) const;
  int value_ = 0;
  Ref<GameObject> list_;
};

// One option of an open dropdown list. It takes the press itself but not the selection, so
// the dropdown stays selected (and open) while an option is pressed.
class DropdownItem : public Behaviour,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerClickHandler {
 public:
  Ref<Dropdown> owner;
  int index = 0;
  Ref<Graphic> background;
  Color normalColor{0.18f, 0.18f, 0.2f, 1};
  Color highlightedColor{0.3f, 0.42f, 0.62f, 1};
  void OnPointerEnter(PointerEventData& eventData) override;
  void OnPointerExit(PointerEventData& eventData) override;
  void OnPointerDown(PointerEventData&) override {}
  void OnPointerClick(PointerEventData& eventData) override;
};

}  // namespace engine::ui
