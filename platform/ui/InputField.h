#pragma once
// UI built in code: a one-line (or multi-line) text input field. Clicking it gives it the
// keyboard; typed text is added at the end, Backspace takes the last character away, Return
// ends a one-line edit and Escape ends it with the text it had before.
#include <string>

#include "platform/core/Event.h"
#include "platform/ui/Selectable.h"

namespace engine::ui {

class Graphic;
class Text;

class InputField : public Selectable, public IPointerClickHandler, public IUpdateSelectedHandler {
 public:
  enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password };
  enum class LineType { SingleLine, MultiLineNewline };

  // Shows the text (dots for a password); the placeholder shows while the text is empty.
  Ref<Text> textComponent;
  Ref<Graphic> placeholder;
  int characterLimit = 0;  // in characters; 0: none
  ContentType contentType = ContentType::Standard;
  LineType lineType = LineType::SingleLine;
  Event<std::string> onValueChanged;
  Event<std::string> onEndEdit;

  const std::string& text() const { return text_; }
  // Cut to the limit and to what the content type allows; notifies on a change.
  void set_text(const std::string& value);
  void SetTextWithoutNotify(const std::string& value);
  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();

  void OnPointerClick(PointerEventData& eventData) override;
  void OnSelect(BaseEventData& eventData) override;
  void OnDeselect(BaseEventData& eventData) override;
  void OnUpdateSelected(BaseEventData& eventData) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  std::string Filter(const std::string& value) const;
  void UpdateLabel();
  std::string text_;
  std::string before_;  // the text when the edit began
  bool focused_ = false;
};

}  // namespace engine::ui
