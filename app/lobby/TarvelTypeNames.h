#pragma once
// Components looked up by their type's name at run time: types of parts that a build may not hold
// (the framework's pre-connection menus, the older dedicated lobby). The names are worked out once
// per type, since the lookups run every frame.
#include <string_view>

#include "platform/core/Component.h"

namespace Tarvel::UI {

// The type's full name ("XRMultiplayer::LobbyUI") equals `qualified`, or its last part equals `plain`.
bool TypeNameIs(const engine::Component& component, std::string_view qualified, std::string_view plain);

}  // namespace Tarvel::UI
