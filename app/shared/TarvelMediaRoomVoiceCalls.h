#pragma once
// What the phone calls on the media-room voice. The voice component derives from this; callers
// find it by type at the moment of use and skip the call when the scene holds none.
#include "platform/core/Component.h"
#include "platform/core/Player.h"

namespace Tarvel::Voice {

class TarvelMediaRoomVoiceCalls : public engine::Behaviour {
 public:
  // True while the microphone track is published.
  virtual bool IsMicPublished() const = 0;
  // Mutes or unmutes that track; nothing without one.
  virtual void SetMuted(bool muted) = 0;

  // The voice of the current player's scene, or null.
  static TarvelMediaRoomVoiceCalls* Find() { return engine::FindObjectOfType<TarvelMediaRoomVoiceCalls>(); }
};

}  // namespace Tarvel::Voice
