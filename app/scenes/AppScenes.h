#pragma once
// What the app's scenes hold, and the app's start-up hooks, in one place.
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Player.h"

namespace Tarvel::Scenes {

void BuildLogin();
void BuildXRPlayground();

// The build list: "Login" (the first scene) and "XRPlayground".
std::vector<std::pair<std::string, engine::SceneBuilder>> BuildList();
// Every start-up hook of the app with its phase; hooks of one phase have no order.
std::vector<engine::StartupHook> StartupHooks();

// Fills a player's options with the app: scenes, first scene and hooks.
void Install(engine::PlayerOptions& options);

}  // namespace Tarvel::Scenes
