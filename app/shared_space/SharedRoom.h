#pragma once
// The lobby's shared room: a table with grabbable props and a socket that every player of a
// session handles together, each placed as a scene object under "NetworkInteractables".
#include "platform/core/GameObject.h"

namespace XRMultiplayer {

// Places the room (and the scene's interaction manager when it has none); returns its root.
engine::GameObject* PlaceSharedRoom();

}  // namespace XRMultiplayer
