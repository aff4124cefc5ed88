#pragma once
// The Android system as the app reaches it through the engine's bridge.
#include <optional>
#include <string>
#include <vector>

#include "platform/android/PackageManager.h"

namespace engine::android {

// The current activity. Its calls that act on the system are recorded so tests can see them.
struct Activity {
  std::vector<std::string> calls;
  bool failNext = false;  // a test switch: the next call raises an error
  // The intent the activity was started with; one from the home screen carries no extras.
  std::optional<Intent> intent = Intent("android.intent.action.MAIN");
  void finishAffinity();
  void finishAndRemoveTask();
  // Null when the activity has no intent.
  Intent* getIntent();
};

// Per-player Android state.
struct AndroidState {
  Activity activity;
};

// The activity of the current player.
Activity& CurrentActivity();

}  // namespace engine::android
