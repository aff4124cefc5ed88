#pragma once
// Ends the signed-in user's stay in the lobby so that the next person can check in: stops the cast,
// starts leaving the workplace, disconnects the media-room voice, clears the bridge's session
// state, forgets the held workplace and the identity, and returns to "Login".
#include <optional>
#include <string>

namespace Tarvel::Auth {

class TarvelSignOut {
 public:
  static constexpr const char* LoginScene = "Login";

  // The leave it starts runs on while the scene changes.
  static void SignOutAndReturnToLogin(const std::optional<std::string>& reason);
};

}  // namespace Tarvel::Auth
