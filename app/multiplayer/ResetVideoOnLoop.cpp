#include "app/multiplayer/ResetVideoOnLoop.h"

namespace XRMultiplayer {

void ResetVideoOnLoop::OnEnable() {
  engine::VideoPlayer* video = m_VideoPlayer.get();
  if (!video) return;
  _listened = m_VideoPlayer;
  _listener = video->loopPointReached.Connect([](engine::VideoPlayer& player) {
    player.set_enabled(false);
    player.set_enabled(true);
  });
}

void ResetVideoOnLoop::OnDisable() {
  // Only while the player lives: its signal goes with it.
  if (engine::VideoPlayer* video = _listened.get(); video && _listener) video->loopPointReached.Disconnect(*_listener);
  _listener.reset();
  _listened.reset();
}

}  // namespace XRMultiplayer
