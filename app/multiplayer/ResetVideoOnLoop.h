#pragma once
// Restarts a video board's player each time its video reaches its loop point, by switching the
// player off and on again.
#include <optional>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Object.h"
#include "platform/video/VideoPlayer.h"

namespace XRMultiplayer {

class ResetVideoOnLoop : public engine::Behaviour {
 public:
  engine::Ref<engine::VideoPlayer> m_VideoPlayer;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Ref<engine::VideoPlayer> _listened;
  std::optional<engine::ListenerId> _listener;
};

}  // namespace XRMultiplayer
