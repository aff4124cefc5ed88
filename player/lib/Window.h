#pragma once
// The `tarvel` window: it shows the head camera of player 1 at the frame rate and turns the
// mouse and keyboard into that player's input (see HandleEvents), and plays the mix of the
// playing sources on the speakers. It is a presenter and input source only.
#include <filesystem>
#include <memory>
#include <string>

namespace engine {
class Player;
}

namespace tarvel_player {

class Window {
 public:
  // Whether a display is there to open a window on.
  static bool DisplayAvailable();
  // Null with the reason when no window can be opened.
  static std::unique_ptr<Window> Open(int width, int height, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Takes the events of the window since the last call: the right mouse button held turns the
  // head, the cursor aims the right controller, the left button is its trigger, W A S D walk the
  // rig, typed text and keys go to the focused input field, focus and minimising reach the app
  // as focus and pause. On a phone there is no mouse: the left button puts one finger on the
  // screen where the cursor is, and it follows the cursor until the button lifts (focus lost
  // cancels it). False once the window was closed.
  bool HandleEvents(engine::Player& player, double seconds, bool phone);
  // Renders the head camera at the window's size and shows it.
  void Present(engine::Player& player);
  // The window's own pixels as a PNG.
  bool Shot(const std::filesystem::path& png, std::string* error) const;
  int width() const;
  int height() const;

  // The window of this run, or null when headless.
  static Window* Current();

 private:
  Window();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The speakers: a device that plays what it is handed (mono, the mixer's rate). Its callback
// thread only reads a queue the frame loop fills, so nothing waits for the device.
class AudioOut {
 public:
  static std::unique_ptr<AudioOut> Open(std::string* error);
  ~AudioOut();
  void Push(const float* samples, std::size_t count);

 private:
  AudioOut();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvel_player
