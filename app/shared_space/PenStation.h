#pragma once
// The shared room's drawing corner: two pens and a drawing board, a sign to hold up, a poke
// button whose face follows the finger, and a teleport anchor whose arrow rises while pointed at.
#include "platform/core/GameObject.h"

namespace XRMultiplayer {

// Places the corner in the room (left of the anti-gravity column as seen from the spawn).
void PlacePenStation(engine::GameObject& room);

}  // namespace XRMultiplayer
