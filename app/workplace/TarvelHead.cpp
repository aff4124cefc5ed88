#include "app/workplace/TarvelHead.h"

#include "app/multiplayer/SceneLookup.h"
#include "platform/graphics/Camera.h"

namespace Tarvel::XR {

engine::Camera* TarvelHead::Camera() {
  if (engine::Transform* rig = XRMultiplayer::FindXrOriginCamera())
    if (auto* camera = rig->gameObject().GetComponent<engine::Camera>()) return camera;
  return engine::Camera::main();
}

}  // namespace Tarvel::XR
