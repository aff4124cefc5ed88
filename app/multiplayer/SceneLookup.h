#pragma once
// Finding the head camera and the XR origin of the current player's scenes.
#include "platform/core/Transform.h"

namespace XRMultiplayer {

// The transform of the first active object tagged "MainCamera", or none.
engine::Transform* FindMainCamera();
// The camera under the XR origin (an object whose name begins with "XR Origin"), or none.
engine::Transform* FindXrOriginCamera();

}  // namespace XRMultiplayer
