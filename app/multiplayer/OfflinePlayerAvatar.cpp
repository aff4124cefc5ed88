#include "app/multiplayer/OfflinePlayerAvatar.h"

#include "platform/core/Player.h"

namespace XRMultiplayer {

namespace {
struct OfflineStatics {
  engine::ObservableValue<bool> muted{false};
  engine::ObservableValue<float> voiceAmp{0.0f};
};
}  // namespace

engine::ObservableValue<bool>& OfflinePlayerAvatar::muted() { return engine::Player::Current().Statics<OfflineStatics>().muted; }
engine::ObservableValue<float>& OfflinePlayerAvatar::voiceAmp() {
  return engine::Player::Current().Statics<OfflineStatics>().voiceAmp;
}

}  // namespace XRMultiplayer
