#pragma once
// Calls from one subsystem into another that may not be part of this build yet: the
// providing subsystem registers its function; callers skip the step when none is there.
#include <functional>
#include <string>

namespace Tarvel {

namespace Cast {
class TarvelCastPublisherCalls;
}

struct AppServices {
  std::function<void(const std::string&)> ensureBootFlowForActiveScene;
  // The cast publisher's find-or-create; unset while the build has no publisher.
  std::function<Cast::TarvelCastPublisherCalls*()> ensureCastPublisher;

  static AppServices& Get();  // of the current player
  // The lobby boot flow's entry for the active scene; nothing when the lobby is not built in.
  static void EnsureBootFlowForActiveScene(const std::string& reason);
  // The one cast publisher: the existing one, else a new one; null without a publisher in the build.
  static Cast::TarvelCastPublisherCalls* EnsureCastPublisher();
};

}  // namespace Tarvel
