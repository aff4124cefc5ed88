#pragma once
// What the lobby's session parts and the phone call on the media-room voice. The voice derives from
// this; callers find it by type at the moment of use, and a build without the voice skips its steps.
#include "platform/core/Component.h"
#include "platform/core/Player.h"

namespace Tarvel::Voice {

class TarvelLiveKitVoiceCalls : public engine::Behaviour {
 public:
  virtual bool IsConnected() const = 0;
  // True while the microphone track is published.
  virtual bool IsMicPublished() const = 0;
  // Mutes or unmutes that track; nothing without one.
  virtual void SetMuted(bool muted) = 0;
  virtual void Disconnect() = 0;

  static TarvelLiveKitVoiceCalls* Find() { return engine::FindObjectOfType<TarvelLiveKitVoiceCalls>(); }
};

}  // namespace Tarvel::Voice
