#include "app/session/TarvelComfortController.h"

#include <algorithm>

#include "app/multiplayer/VoiceChatManager.h"
#include "platform/core/Player.h"
#include "platform/storage/Prefs.h"
#include "platform/text/Format.h"

namespace Tarvel::Comfort {

void TarvelComfortController::Start() {
  // The options menu hides itself when created, so inactive objects count.
  _vignette = engine::Ref(engine::FindObjectOfType<engine::xr::TunnelingVignetteController>(true));
  _snap = engine::Ref(engine::FindObjectOfType<engine::xr::SnapTurnProvider>(true));
  _playerOptions = engine::Ref(engine::FindObjectOfType<XRMultiplayer::PlayerOptions>(true));
  auto& prefs = engine::Player::Current().prefs();
  _vignetteEnabled = prefs.GetInt(VignetteKey, defaultVignetteOn ? 1 : 0) == 1;
  _snapDegrees = prefs.GetFloat(SnapKey, defaultSnapDegrees);
  ApplyVignette();
  ApplySnap();
}

void TarvelComfortController::Apply() {
  ApplyVignette();
  ApplySnap();
}

void TarvelComfortController::ToggleVignette() { SetVignette(!_vignetteEnabled); }

void TarvelComfortController::SetVignette(bool on) {
  _vignetteEnabled = on;
  // Stored before it is applied, so it holds from the next start even without a rig now.
  auto& prefs = engine::Player::Current().prefs();
  prefs.SetInt(VignetteKey, on ? 1 : 0);
  prefs.BeginSave();
  ApplyVignette();
  engine::Debug::Log(std::string("[Tarvel Comfort] Vignette ") + (on ? "on" : "off"));
}

void TarvelComfortController::ApplyVignette() {
  // The menu owns the vignette it found; ours is only the fallback without a menu.
  if (_playerOptions) {
    _playerOptions->ToggleTunnelingVignette(_vignetteEnabled);
  } else if (_vignette) {
    _vignette->gameObject().SetActive(_vignetteEnabled);
  }
}

void TarvelComfortController::NudgeSnap(int direction) { SetSnapDegrees(_snapDegrees + direction * SnapStepDegrees); }

void TarvelComfortController::SetSnapDegrees(float degrees) {
  _snapDegrees = std::clamp(degrees, MinSnapDegrees, MaxSnapDegrees);
  auto& prefs = engine::Player::Current().prefs();
  prefs.SetFloat(SnapKey, _snapDegrees);
  prefs.BeginSave();
  ApplySnap();
  engine::Debug::Log(engine::fmt::Format("[Tarvel Comfort] Snap turn {0}\xC2\xB0", _snapDegrees));
}

void TarvelComfortController::ApplySnap() {
  if (_snap) _snap->turnAmount = _snapDegrees;
}

}  // namespace Tarvel::Comfort
