#pragma once
// How the dynamic workplace path starts the local work shift without leaning on the shift's own
// part: the shift installs its start here (from a start-up hook), one per app instance. Without an
// installed start the path builds the workplace and starts no shift.
#include <functional>

#include "app/session/TqWireRecords.h"

namespace Tarvel::XR {

struct TarvelShiftStart {
  using BeginLocal = std::function<void(const Net::TqSceneConfig* config)>;
  static void Install(BeginLocal begin);
  // The shift of the workplace, started from the configuration; false when none is installed.
  static bool Begin(const Net::TqSceneConfig* config);
};

}  // namespace Tarvel::XR
