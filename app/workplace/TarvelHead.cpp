#include "app/workplace/TarvelHead.h"

#include "platform/graphics/Camera.h"

namespace Tarvel::XR {

engine::Camera* TarvelHead::Camera() { return engine::Camera::main(); }

}  // namespace Tarvel::XR
