#pragma once
// The device's comfort settings (tunnelling vignette, snap-turn angle), kept in the key-value store
// and applied to the rig when the component first runs and on every change. Placed by the scene.
#include "app/multiplayer/PlayerOptions.h"
#include "platform/core/Component.h"
#include "platform/xr/Locomotion.h"

namespace Tarvel::Comfort {

class TarvelComfortController : public engine::Behaviour {
 public:
  static constexpr const char* VignetteKey = "tq_comfort_vignette";
  static constexpr const char* SnapKey = "tq_comfort_snap";
  static constexpr float MinSnapDegrees = 15;
  static constexpr float MaxSnapDegrees = 90;
  static constexpr float SnapStepDegrees = 15;

  bool defaultVignetteOn = true;
  float defaultSnapDegrees = 45;

  bool VignetteEnabled() const { return _vignetteEnabled; }
  float SnapDegrees() const { return _snapDegrees; }

  void Apply();
  void ToggleVignette();
  void SetVignette(bool on);
  void ApplyVignette();
  void NudgeSnap(int direction);
  void SetSnapDegrees(float degrees);
  void ApplySnap();

 protected:
  void Start() override;

 private:
  engine::Ref<engine::xr::TunnelingVignetteController> _vignette;
  engine::Ref<engine::xr::SnapTurnProvider> _snap;
  engine::Ref<XRMultiplayer::PlayerOptions> _playerOptions;
  bool _vignetteEnabled = false;
  float _snapDegrees = 0;
};

}  // namespace Tarvel::Comfort
