#pragma once
// For app tests whose player runs without the app's start-up hooks: the app's shaders, which the
// app registers at start-up.
#include "app/looks/TarvelShaders.h"
#include "platform/core/Player.h"

namespace testing_support {

inline void WithAppShaders(engine::PlayerOptions& options) {
  options.startupHooks.push_back({engine::LoadPhase::SubsystemRegistration, "TarvelShaders.Register",
                                  [] { Tarvel::UI::TarvelShaders::Register(); }});
}

}  // namespace testing_support
