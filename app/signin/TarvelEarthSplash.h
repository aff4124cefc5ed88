#pragma once
// The completion half of the intro-done signal (app-wide state, one per player).
#include "platform/core/Event.h"

namespace Tarvel::UI {

class TarvelEarthSplash {
 public:
  static bool IsComplete();
  static void MarkComplete();
  static void ResetFlag();
  static engine::Signal<>& Completed();
};

}  // namespace Tarvel::UI
