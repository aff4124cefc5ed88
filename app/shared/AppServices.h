#pragma once
// Calls from one subsystem into another that may not be part of this build yet: the
// providing subsystem registers its function; callers skip the step when none is there.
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
