/*
 * Waits for the intro to end, hiding the login canvases each frame, then starts the device-code
 * sign-in through the controller on this same object.
 */
#include "app/signin/LoginAutoStart.h"

#include "app/signin/AuthSession.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "app/intro/TarvelEarthLanding360.h"
#include "platform/core/Clock.h"

namespace Tarvel::Auth {

using Tarvel::UI::TarvelEarthLanding360;

void LoginAutoStart::Start() { StartRoutine(Run()); }

engine::Routine LoginAutoStart::Run() {
  double deadline = engine::Time::realtimeSinceStartup() + 22.0;
  while (!TarvelEarthLanding360::IntroDone() && engine::Time::realtimeSinceStartup() < deadline) {
    TarvelEarthLanding360::HideAllLoginUi(true);
    co_await engine::NextFrame{};
  }
  co_await engine::NextFrame{};
  auto* controller = GetComponent<DeviceCodeLoginController>();
  // A user code already issued or an existing sign-in leaves the controller alone.
  if (controller && controller->LastUserCode().empty() && !AuthSession::IsAuthenticated()) controller->BeginLogin();
}

}  // namespace Tarvel::Auth
