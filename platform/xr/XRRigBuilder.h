#pragma once
// The standard rig, made in code: "XR Origin (XR Rig)" with "Camera Offset", the head camera
// "Main Camera" (tagged MainCamera, posed by the head), and "Left Controller" with a
// "Ray Interactor" and "Right Controller" with a "Near-Far Interactor", each with its line
// visual. The caller adds what else the camera carries (its audio listener).
#include "platform/core/GameObject.h"

namespace engine::xr {

GameObject* CreateXRRig(const std::string& name = "XR Origin (XR Rig)");

}  // namespace engine::xr
