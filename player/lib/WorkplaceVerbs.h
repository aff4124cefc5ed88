#pragma once
// Script verbs for the workplace, standing in for the lobby board's exit until the board exists:
//   workplace dismiss   clears the media stage and the markers and dismisses the walkable workplace
namespace tarvel_player {
void RegisterWorkplaceVerbs();
}
