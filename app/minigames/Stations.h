#pragma once
// The lobby's mini-game stations: the climbing wall and whack-a-pig, left of the spawn.
namespace XRMultiplayer::MiniGames {

void PlaceMiniGameStations();

}  // namespace XRMultiplayer::MiniGames
