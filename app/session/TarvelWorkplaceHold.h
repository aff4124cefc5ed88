#pragma once
// The workplace this headset has open, kept in the key-value store across rests, scene loads and
// restarts until the user leaves it; plus the generation that every running connect and reconnect
// compares after each wait (Forget moves it, so they all see that they are stale).
#include <string>

namespace Tarvel::Session {

class TarvelWorkplaceHold {
 public:
  static constexpr const char* CodeKey = "tarq_hold_code";
  static constexpr const char* HostKey = "tarq_hold_host";
  static constexpr const char* SessionKey = "tarq_hold_sid";
  static constexpr const char* WhoKey = "tarq_hold_who";

  static std::string Code();
  static std::string SessionId();
  static bool IsHost();
  // A 6-character code held by the signed-in client.
  static bool IsHeld();
  // Per process: starts at 0 and armed.
  static int Generation();
  static bool Accepting();

  static void Arm();
  // Stores only while armed, with a code that is not blank and a client id.
  static void Remember(const std::string& code, bool host, const std::string& sessionId, const std::string& clientId);
  static void Forget();
};

}  // namespace Tarvel::Session
