#include "app/shared/AppServices.h"

#include "platform/core/Player.h"

namespace Tarvel {

AppServices& AppServices::Get() { return engine::Player::Current().Statics<AppServices>(); }

void AppServices::EnsureBootFlowForActiveScene(const std::string& reason) {
  auto& fn = Get().ensureBootFlowForActiveScene;
  if (fn) fn(reason);
}

bool AppServices::PressScreenRay(engine::Vector3 origin, engine::Vector3 direction) {
  auto& fn = Get().pressScreenRay;
  return fn && fn(origin, direction);
}

bool AppServices::PressTaskButton() {
  auto& fn = Get().pressTaskButton;
  return fn && fn();
}

bool AppServices::MediaRoomMicPublished() {
  auto& fn = Get().mediaRoomMicPublished;
  return fn && fn();
}

void AppServices::SetMediaRoomMicMuted(bool muted) {
  if (auto& fn = Get().setMediaRoomMicMuted) fn(muted);
}

}  // namespace Tarvel
