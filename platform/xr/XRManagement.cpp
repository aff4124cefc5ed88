/*
 * Answers whether XR runs for a player and whether its display is on, from state kept in that
 * player's statics.
 */
#include "platform/xr/XRManagement.h"

#include <stdexcept>

#include "platform/core/Player.h"

namespace engine::xr {

namespace {
struct XRDisplayState {
  bool enabled = true;
};
}  // namespace

void XRManagerSettings::StopSubsystems() {
  if (failNext) {
    // Cleared before the throw, so one call fails and the running state stays as it was.
    failNext = false;
    throw std::runtime_error("the XR subsystems did not stop");
  }
  subsystemsRunning_ = false;
}

void XRManagerSettings::DeinitializeLoader() {
  if (failNext) {
    failNext = false;
    throw std::runtime_error("the XR loader did not deinitialise");
  }
  // Ends the subsystems as well, so no earlier StopSubsystems call is needed.
  subsystemsRunning_ = false;
  loaderActive_ = false;
}

XRGeneralSettings* XRGeneralSettings::Instance() {
  XRGeneralSettings& s = Player::Current().Statics<XRGeneralSettings>();
  return s.exists ? &s : nullptr;
}

bool XRSettings::enabled() { return Player::Current().Statics<XRDisplayState>().enabled; }
void XRSettings::set_enabled(bool on) { Player::Current().Statics<XRDisplayState>().enabled = on; }

bool XRRunning(Player& player) {
  // Looks at the given player, where Instance uses the current one.
  XRGeneralSettings& s = player.Statics<XRGeneralSettings>();
  return s.exists && s.Manager.subsystemsRunning();
}

}  // namespace engine::xr
