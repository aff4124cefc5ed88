#pragma once
// The lobby's tutorial video board: short instruction clips on a stand to the left of the
// spawn, shown while the viewer is near.
namespace XRMultiplayer {
class VideoPlayerTutorial;
}

namespace Tarvel::Scenes {

XRMultiplayer::VideoPlayerTutorial* PlaceTutorialBoard();

}  // namespace Tarvel::Scenes
