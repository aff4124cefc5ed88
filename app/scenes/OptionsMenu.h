#pragma once
// The framework's in-session options menu as the lobby scene lays it out: a panel that opens
// in front of the gaze from the "Options" chip on the left wrist, and closes with the left
// controller's menu button, its own close button, or the chip again.
#include <memory>

#include "platform/audio/AudioMixer.h"
#include "platform/core/Component.h"
#include "platform/xr/InputAction.h"

namespace XRMultiplayer {
class OfflineMenu;
class PlayerOptions;
}

namespace Tarvel::Scenes {

// The scene's input asset and mixer: the menu-button action the menu listens to while shown,
// and the mixer whose "MainVolume" (decibels) sets the player's master volume.
class OptionsMenuInput : public engine::Behaviour {
 public:
  engine::xr::InputAction toggleMenu{"ToggleMenu"};
  engine::AudioMixer mixer;
  // The wrist chip shows only while XR tracks the left controller (never on a phone).
  engine::Ref<engine::GameObject> wristChip;

 protected:
  void Update() override;

 private:
  float appliedDb_ = 0;
};

// Puts the panel ahead of the level gaze each time it opens.
class OptionsMenuPlacement : public engine::Behaviour {
 public:
  float distance = 0.85f;  // nearer than the lobby board, so it opens in front of it
  float yawLeft = 0;       // degrees to the left of the gaze
  float heightOffset = 0.06f;  // above the status line under the gaze

 protected:
  void OnEnable() override;
};

// Builds the panel, its wrist chip and the input object, and links them to the menu. Needs the
// rig (for the providers and the left controller) and the multiplayer core placed first.
XRMultiplayer::PlayerOptions* PlaceOptionsMenu();

// The framework's pre-connection look panel, behind the spawn; it names the local
// player "Player" with a random colour until the signed-in name arrives.
XRMultiplayer::OfflineMenu* PlaceOfflineMenu();

}  // namespace Tarvel::Scenes
