#pragma once
// The shared room's shooting gallery: a launcher on a stand and a row of targets behind the
// table that every player of the session shoots at together.
#include "platform/core/GameObject.h"

namespace XRMultiplayer {

// Places the gallery in the room (the room's own frame); returns the gallery's target row.
engine::GameObject* PlaceShootingGallery(engine::GameObject& room);

}  // namespace XRMultiplayer
