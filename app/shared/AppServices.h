#pragma once
// A call from the sign-in into the lobby, which links above it: the lobby registers its function
// when it is built in; without one the call does nothing.
#include <functional>
#include <string>

namespace Tarvel {

struct AppServices {
  std::function<void(const std::string&)> ensureBootFlowForActiveScene;

  static AppServices& Get();  // of the current player
  // The lobby boot flow's entry for the active scene; nothing when the lobby is not built in.
  static void EnsureBootFlowForActiveScene(const std::string& reason);
};

}  // namespace Tarvel
