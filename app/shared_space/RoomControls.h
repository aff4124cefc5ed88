#pragma once
// The shared room's networked controls: a panel with a button, a dropdown, a slider and a toggle,
// and a knob and a lever on the table, each with a readout that every peer's change updates.
#include "platform/core/GameObject.h"

namespace XRMultiplayer {

// Places them under the room's root; the panel's rows are found under "ControlPanel/" + name.
void PlaceRoomControls(engine::GameObject& room, float tableTop);

}  // namespace XRMultiplayer
