#pragma once
// A keyboard of ray-pressable keys on a world-space canvas, shared by the boards of a room:
// keys add to its own line of text, "Enter" submits the line (and closes the keyboard when
// closeOnSubmit is set), "Close" hides it. Built under the object it is added to, which must
// carry a rectangle on such a canvas.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/ui/Text.h"

namespace engine::ui {

class WorldKeyboard : public Behaviour {
 public:
  bool closeOnSubmit = true;
  std::size_t characterLimit = 256;
  Event<std::string> onSubmit;

  const std::string& text() const { return text_; }
  void set_text(const std::string& value);
  bool shifted() const { return shift_; }
  // What a key does: one character ("a", " "), or "Shift", "Backspace", "Enter", "Close".
  void PressKey(const std::string& key);
  void Open();
  void Close();

 protected:
  void Awake() override;

 private:
  void Build();
  void Refresh();
  std::string text_;
  bool shift_ = false;
  Ref<Text> preview_;
  std::vector<Ref<Text>> letterLabels_;
};

}  // namespace engine::ui
