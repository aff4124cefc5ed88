#pragma once
// The framework's boards of the shared room, on the wall to the user's left.

namespace Tarvel::Scenes {

void PlaceRoomBoards();

}  // namespace Tarvel::Scenes
