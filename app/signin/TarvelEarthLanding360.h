#pragma once
// The Earth-arrival intro's component and the running half of the intro-done signal:
// the start-up hook that starts or skips the intro, the abort for the lobby, and the
// rule that hides the login canvases while the intro shows.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace Tarvel::UI {

class TarvelEarthLanding360 : public engine::Behaviour {
 public:
  static bool IsRunning();
  // Intro done: complete and not running.
  static bool IntroDone();
  // Start-up hook, once per process after the first scene has loaded.
  static void Boot();
  static void AbortForLobby(const std::string& reason);
  static void HideAllLoginUi(bool hide);

  // Destroys the intro's scenery and applies the reception look.
  void CleanupVisuals();

 protected:
  void Start() override;

 private:
  engine::Routine Run();
  static void SetRunning(bool value);
};

}  // namespace Tarvel::UI
