#pragma once
// The local player's offline microphone state and voice level, as other features read it.
#include "platform/core/ObservableValue.h"

namespace XRMultiplayer {

class OfflinePlayerAvatar {
 public:
  static engine::ObservableValue<bool>& muted();
  static engine::ObservableValue<float>& voiceAmp();  // 0..1
};

}  // namespace XRMultiplayer
