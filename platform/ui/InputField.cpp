/*
 * Keeps one text that both setters pass through Filter, shows it through UpdateLabel, and edits it
 * from the keyboard while the field is focused. A click or a selection starts an edit and saves
 * the text in before_; OnUpdateSelected then applies Backspace, typed characters and Return.
 * Return on a single line, Escape, deselection, disabling and loss of interactability all end the
 * edit through DeactivateInputField.
 */
#include "platform/ui/InputField.h"

#include <cctype>

#include "platform/input/Input.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Text.h"

namespace engine::ui {

namespace {

// Code points of a UTF-8 text (a malformed byte counts as one).
std::vector<std::string> Characters(const std::string& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xE2 shifted right by 4 is 0xE, so 3 bytes. A sequence cut
    // off by the end of the text, or with a wrong continuation byte, falls back to 1, which also
    // ends the check loop.
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

// Only kept characters count towards the limit: "a1b2c3" as an IntegerNumber with limit 2 gives
// "12". A minus is kept only in front, so "1-2" becomes "12".
std::string InputField::Filter(const std::string& value) const {
  std::string out;
  int count = 0;
  bool dot = false;
  for (const std::string& ch : Characters(value)) {
    if (characterLimit > 0 && count >= characterLimit) break;
    const auto c = static_cast<unsigned char>(ch[0]);
    const bool ascii = ch.size() == 1;
    // Newline is itself below 0x20, so it is tested before the control characters; a multi-line
    // field still passes it on to the content type.
    if (ascii && c == '\n') {
      if (lineType == LineType::SingleLine) continue;
    } else if (ascii && (c < 0x20 || c == 0x7F)) {
      continue;  // control characters never become text
    }
    switch (contentType) {
      case ContentType::IntegerNumber:
        if (!ascii || !(std::isdigit(c) || (c == '-' && out.empty()))) continue;
        break;
      case ContentType::DecimalNumber:
        if (!ascii || !(std::isdigit(c) || (c == '-' && out.empty()) || (c == '.' && !dot))) continue;
        dot = dot || c == '.';
        break;
      case ContentType::Alphanumeric:
        if (!ascii || !std::isalnum(c)) continue;
        break;
      default: break;
    }
    out += ch;
    ++count;
  }
  return out;
}

void InputField::set_text(const std::string& value) {
  std::string next = Filter(value);
  // Compares the filtered text, so input that is wholly rejected raises no event.
  if (next == text_) return;
  text_ = std::move(next);
  UpdateLabel();
  onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(const std::string& value) {
  text_ = Filter(value);
  UpdateLabel();
}

void InputField::UpdateLabel() {
  if (Text* label = textComponent.get()) {
    if (contentType == ContentType::Password) {
      label->text.clear();
      for (std::size_t i = 0; i < Characters(text_).size(); ++i) label->text += "*";
    } else {
      label->text = text_;
    }
  }
  if (Graphic* p = placeholder.get()) p->set_enabled(text_.empty());
}

void InputField::ActivateInputField() {
  // A repeated activation must not overwrite before_ with half-edited text, or Escape could no
  // longer restore the start.
  if (!IsInteractable() || focused_) return;
  focused_ = true;
  before_ = text_;
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the event, so a later deselect or disable does not report the same edit twice.
  focused_ = false;
  onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  ActivateInputField();
}

void InputField::OnSelect(BaseEventData& eventData) {
  Selectable::OnSelect(eventData);
  ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& eventData) {
  DeactivateInputField();
  Selectable::OnDeselect(eventData);
}

void InputField::OnUpdateSelected(BaseEventData& eventData) {
  if (!focused_) return;
  if (!IsInteractable()) {
    DeactivateInputField();
    return;
  }
  InputState& input = InputState::Of(player());
  if (input.keyDown(KeyCode::Escape)) {
    text_ = before_;
    UpdateLabel();
    onValueChanged.Invoke(text_);
    DeactivateInputField();
    if (eventData.eventSystem) eventData.eventSystem->SetSelectedGameObject(nullptr);
    return;
  }
  std::string next = text_;
  if (input.keyDown(KeyCode::Backspace)) {
    auto chars = Characters(next);
    // Takes off all bytes of the last code point: a two-byte letter goes whole.
    if (!chars.empty()) next.resize(next.size() - chars.back().size());
  }
  const std::string& typed = input.inputString();
  next += typed;
  set_text(next);
  if (input.keyDown(KeyCode::Return)) {
    if (lineType == LineType::SingleLine) {
      DeactivateInputField();
      if (eventData.eventSystem) eventData.eventSystem->SetSelectedGameObject(nullptr);
    } else {
      set_text(text_ + "\n");
    }
  }
}

void InputField::OnEnable() {
  Selectable::OnEnable();
  UpdateLabel();
}

void InputField::OnDisable() {
  DeactivateInputField();
  Selectable::OnDisable();
}

}  // namespace engine::ui
