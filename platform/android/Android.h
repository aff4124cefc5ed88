#pragma once
// The Android system as the app reaches it through the engine's bridge.
#include <string>
#include <vector>

namespace engine::android {

// The current activity. Calls are recorded so tests can see them.
struct Activity {
  std::vector<std::string> calls;
  bool failNext = false;  // a test switch: the next call raises an error
  void finishAffinity();
  void finishAndRemoveTask();
};

// Per-player Android state.
struct AndroidState {
  Activity activity;
};

// The activity of the current player.
Activity& CurrentActivity();

}  // namespace engine::android
