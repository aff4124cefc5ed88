#pragma once
// Calls from one subsystem into another that may not be part of this build yet: the
// providing subsystem registers its function; callers skip the step when none is there.
#include <functional>
#include <string>

#include "platform/math/Math.h"

namespace Tarvel {

struct AppServices {
  std::function<void(const std::string&)> ensureBootFlowForActiveScene;
  // The lobby board's ray click bridge: fires the nearest board or task-card button along a
  // screen ray (true when one was there), and the first task-card button.
  std::function<bool(engine::Vector3 origin, engine::Vector3 direction)> pressScreenRay;
  std::function<bool()> pressTaskButton;
  // The media-room voice: whether its microphone track is published, and muting that track.
  std::function<bool()> mediaRoomMicPublished;
  std::function<void(bool muted)> setMediaRoomMicMuted;

  static AppServices& Get();  // of the current player
  // The lobby boot flow's entry for the active scene; nothing when the lobby is not built in.
  static void EnsureBootFlowForActiveScene(const std::string& reason);
  // False when the lobby is not built in.
  static bool PressScreenRay(engine::Vector3 origin, engine::Vector3 direction);
  static bool PressTaskButton();
  // False when there is no media-room voice.
  static bool MediaRoomMicPublished();
  static void SetMediaRoomMicMuted(bool muted);
};

}  // namespace Tarvel
