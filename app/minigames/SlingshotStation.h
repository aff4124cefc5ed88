#pragma once
// The slingshot station behind the spawn: two slingshots ahead of the ready pad and a row of
// targets beyond them.
namespace XRMultiplayer::MiniGames {

void PlaceSlingshotStation();

}  // namespace XRMultiplayer::MiniGames
