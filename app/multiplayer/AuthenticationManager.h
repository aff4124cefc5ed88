#pragma once
// Signs the device in to the multiplayer services, once, anonymously, under a profile
// name that keeps several copies of the app on one machine apart.
#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Task.h"

namespace XRMultiplayer {

class AuthenticationManager : public engine::Behaviour {
 public:
  static constexpr const char* k_DebugPrepend = "<color=#938FFF>[Authentication Manager]</color> ";
  static constexpr const char* k_playerArgID = "PlayerArg";
  bool m_UseCommandLineArgs = true;

  // True when the services are initialised after the attempt.
  virtual engine::Task<bool> Authenticate();
  static bool IsAuthenticated();
  static std::string GetPlayerIDArg();
  static std::string SanitizeString(std::string_view playerId);
};

}  // namespace XRMultiplayer
