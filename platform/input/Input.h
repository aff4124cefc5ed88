#pragma once
// Mouse, keyboard and touch screen as the app reads them, frame by frame. The window (or a
// script) hands changes over between frames; they take effect at the start of the next frame,
// so "down" and "up" each hold for exactly one frame and a press and release given together
// still span two frames.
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

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// One finger on the screen in this frame. A touch that ended or was cancelled is still there
// in the frame of its end, and gone the frame after.
struct Touch {
  int touchId = 0;
  TouchPhase phase = TouchPhase::Began;
  Vector2 screenPosition;  // pixels, y up from the lower-left corner
  Vector2 delta;           // since the previous frame
  Vector2 startScreenPosition;
  bool isInProgress() const { return phase != TouchPhase::Ended && phase != TouchPhase::Canceled; }
};

// One player's mouse, keyboard and touch screen.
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
  // A finger put down (Began), moved (Moved), lifted (Ended) or taken by the system (Canceled).
  // A finger's down and up each take a frame of their own; moves in between add up.
  void QueueTouch(int touchId, TouchPhase phase, Vector2 pixels);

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
  // This frame's touches, in the order their fingers went down.
  const std::vector<Touch>& touches() const { return touches_; }
  const Touch* FindTouch(int touchId) const;
  // Per-touch tracking for the app (Input::activeTouches); the UI reads the screen regardless.
  void SetTouchTracking(bool on) { touchTracking_ = on; }
  bool touchTracking() const { return touchTracking_; }

 private:
  struct Change {
    enum Kind { Move, Button, Key, Text, Scroll, Finger } kind;
    Vector2 vector;
    int code = 0;
    bool down = false;
    std::string text;
    TouchPhase phase = TouchPhase::Began;
  };
  void Apply();
  // False when the change must wait for the next frame.
  bool ApplyTouch(const Change& c, std::vector<int>& changedFingers);

  Player* player_ = nullptr;
  ScopedConnection inputConnection_;
  std::deque<Change> queue_;
  Vector2 mouse_, mouseDelta_, scroll_;
  bool mousePresent_ = false;
  bool buttons_[3] = {false, false, false};
  bool previousButtons_[3] = {false, false, false};
  std::vector<KeyCode> held_, previousHeld_;
  std::string text_;
  std::vector<Touch> touches_;
  bool touchTracking_ = false;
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
  // The touches of this frame while per-touch tracking is on; none while it is off.
  static std::vector<Touch> activeTouches() {
    InputState& s = InputState::Current();
    return s.touchTracking() ? s.touches() : std::vector<Touch>{};
  }
  static int touchCount() { return static_cast<int>(InputState::Current().touches().size()); }
};

}  // namespace engine
