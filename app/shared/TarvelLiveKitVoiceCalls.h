#pragma once
// What the lobby's session parts call on the media-room voice. The voice derives from this; callers
// find it by type, and a build without the voice skips its steps.
#include "platform/core/Component.h"
#include "platform/core/Player.h"

namespace Tarvel::Voice {

class TarvelLiveKitVoiceCalls : public engine::Behaviour {
 public:
  virtual bool IsConnected() const = 0;
  virtual void Disconnect() = 0;

  static TarvelLiveKitVoiceCalls* Find() { return engine::FindObjectOfType<TarvelLiveKitVoiceCalls>(); }
};

}  // namespace Tarvel::Voice
