/*
 * Simulates the activity: the finish calls are logged by name instead of closing anything, and the
 * activity lives in the current player's AndroidState.
 */
#include "platform/android/Android.h"

#include <stdexcept>

#include "platform/core/Player.h"

namespace engine::android {

static void Record(Activity& a, const char* call) {
  if (a.failNext) {
    // Reset before the throw, so the switch fails one call, which is not logged.
    a.failNext = false;
    throw std::runtime_error(std::string("java.lang.SecurityException: ") + call + " refused");
  }
  a.calls.emplace_back(call);
}

void Activity::finishAffinity() { Record(*this, "finishAffinity"); }
void Activity::finishAndRemoveTask() { Record(*this, "finishAndRemoveTask"); }

Intent* Activity::getIntent() { return intent ? &*intent : nullptr; }

Activity& CurrentActivity() { return Player::Current().Statics<AndroidState>().activity; }

}  // namespace engine::android
