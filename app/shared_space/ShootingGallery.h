#pragma once
// The shared room's shooting gallery: a launcher on a stand and a row of targets behind the
// table that every player of the session shoots at together.
#include "platform/core/GameObject.h"
#include "platform/math/Math.h"

namespace XRMultiplayer {

class Target;

// One target "Target" + index under a row: a face that swings up when shown and is knocked
// back by a hit, its hit volume, and its hit burst.
Target* PlaceGalleryTarget(engine::GameObject& row, int index, engine::Vector3 position);

// Places the gallery in the room (the room's own frame); returns the gallery's target row.
engine::GameObject* PlaceShootingGallery(engine::GameObject& room);

}  // namespace XRMultiplayer
