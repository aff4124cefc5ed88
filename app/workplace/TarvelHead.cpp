/*
 * Looks up the camera anew on each call; an XR origin without a camera falls through to the main
 * one.
 */
#include "app/workplace/TarvelHead.h"

#include "platform/graphics/Camera.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::XR {

engine::Camera* TarvelHead::Camera() {
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find())
    if (engine::Camera* camera = origin->Camera.get()) return camera;
  return engine::Camera::main();
}

}  // namespace Tarvel::XR
