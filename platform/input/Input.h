#pragma once
// Mouse and keyboard as the app reads them, frame by frame. The window (or a script) hands
// changes over between frames; they take effect at the start of the next frame, so "down"
// and "up" each hold for exactly one frame and a press and release given together still
// span two frames.
#include <deque>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/math/Math.h"

namespace engine {

class Player;

enum class KeyCode {
  None,
  Backspace, Delete, Tab, Return, Escape, Space,
  LeftArrow, RightArrow, UpArrow, DownArrow, Home, End,
  LeftShift, RightShift, LeftControl, RightControl,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// "Backspace", "Return" (or "Enter"), "Left", "A", "7", "F5", …: None for a name it does not know.
KeyCode KeyCodeFromName(const std::string& name);
std::string KeyCodeName(KeyCode key);

// One player's mouse and keyboard.
class InputState {
 public:
  static InputState& Of(Player& player);
  static InputState& Current();

  // Handed over between frames.
  void QueueMousePosition(Vector2 pixels);  // y up from the lower-left corner
  void QueueMouseButton(int button, bool down);
  void QueueKey(KeyCode key, bool down);
  void QueueText(const std::string& utf8);
  void QueueScroll(Vector2 delta);

  // This frame's state.
  Vector2 mousePosition() const { return mouse_; }
  Vector2 mouseDelta() const { return mouseDelta_; }
  Vector2 scrollDelta() const { return scroll_; }
  bool mouseButton(int b) const { return b >= 0 && b < 3 && buttons_[b]; }
  bool mouseButtonDown(int b) const { return b >= 0 && b < 3 && buttons_[b] && !previousButtons_[b]; }
  bool mouseButtonUp(int b) const { return b >= 0 && b < 3 && !buttons_[b] && previousButtons_[b]; }
  bool key(KeyCode k) const;
  bool keyDown(KeyCode k) const;
  bool keyUp(KeyCode k) const;
  const std::string& inputString() const { return text_; }
  // Whether any mouse was ever reported (a headless run has none).
  bool mousePresent() const { return mousePresent_; }

 private:
  struct Change {
    enum Kind { Move, Button, Key, Text, Scroll } kind;
    Vector2 vector;
    int code = 0;
    bool down = false;
    std::string text;
  };
  void Apply();

  Player* player_ = nullptr;
  ScopedConnection inputConnection_;
  std::deque<Change> queue_;
  Vector2 mouse_, mouseDelta_, scroll_;
  bool mousePresent_ = false;
  bool buttons_[3] = {false, false, false};
  bool previousButtons_[3] = {false, false, false};
  std::vector<KeyCode> held_, previousHeld_;
  std::string text_;
};

// Engine-style calls on the current player.
struct Input {
  static Vector2 mousePosition() { return InputState::Current().mousePosition(); }
  static Vector2 mouseScrollDelta() { return InputState::Current().scrollDelta(); }
  static bool mousePresent() { return InputState::Current().mousePresent(); }
  static bool GetMouseButton(int button) { return InputState::Current().mouseButton(button); }
  static bool GetMouseButtonDown(int button) { return InputState::Current().mouseButtonDown(button); }
  static bool GetMouseButtonUp(int button) { return InputState::Current().mouseButtonUp(button); }
  static bool GetKey(KeyCode key) { return InputState::Current().key(key); }
  static bool GetKeyDown(KeyCode key) { return InputState::Current().keyDown(key); }
  static bool GetKeyUp(KeyCode key) { return InputState::Current().keyUp(key); }
  // The text typed this frame (UTF-8).
  static std::string inputString() { return InputState::Current().inputString(); }
};

}  // namespace engine
