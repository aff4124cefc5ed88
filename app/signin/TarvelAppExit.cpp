/*
 * Logs the reason, finishes the Android activity with its task, then quits the player. The quit
 * stands after the try block, so a standard exception from Android does not prevent it.
 */
#include "app/signin/TarvelAppExit.h"

#include "platform/android/Android.h"
#include "platform/core/Player.h"

namespace Tarvel::Auth {

void TarvelAppExit::QuitApp(const std::string& reason) {
  engine::Player& p = engine::Player::Current();
  p.log().Info("[Tarvel] Exit app — " + (reason.empty() ? std::string("user") : reason));
  try {
    engine::android::Activity& activity = engine::android::CurrentActivity();
    activity.finishAffinity();
    activity.finishAndRemoveTask();
  } catch (const std::exception& e) {
    p.log().Warning(std::string("[Tarvel] finishAffinity: ") + e.what());
  }
  p.Quit(0);
}

}  // namespace Tarvel::Auth
