#pragma once
// XR management as the app reaches it: the loader that the package starts with the app, its
// subsystems (the tracked devices, the XR display) and the engine's XR display switch. Per
// player; a new player starts with XR running, as the package is built to start it on any
// device. While XR is not running the tracked devices report nothing.
#include <string>

namespace engine {
class Player;
}

namespace engine::xr {

class XRManagerSettings {
 public:
  // The loader that started, or null once it was deinitialised.
  const std::string* activeLoader() const { return loaderActive_ ? &loaderName_ : nullptr; }
  bool isInitializationComplete() const { return loaderActive_; }
  bool subsystemsRunning() const { return loaderActive_ && subsystemsRunning_; }
  void StopSubsystems();
  void DeinitializeLoader();

  // A test switch: the next stop or deinitialisation raises.
  bool failNext = false;

 private:
  std::string loaderName_ = "Tarvel XR Loader";
  bool loaderActive_ = true;
  bool subsystemsRunning_ = true;
};

struct XRGeneralSettings {
  XRManagerSettings Manager;
  bool exists = true;  // a test switch: a build without XR settings
  // The current player's, or null when the build has none.
  static XRGeneralSettings* Instance();
};

// The engine's XR display switch.
struct XRSettings {
  static bool enabled();
  static void set_enabled(bool on);
};

// Whether XR tracking runs for the player: a loader is active and its subsystems run.
bool XRRunning(Player& player);

}  // namespace engine::xr
