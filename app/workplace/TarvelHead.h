#pragma once
// Where the worker's head is: the one place the workplace parts ask, so that the head can move to
// another camera (an XR origin's) without touching them.
namespace engine {
class Camera;
}

namespace Tarvel::XR {

struct TarvelHead {
  // The headset camera: the camera of the XR origin when there is one, else the scene's main
  // camera; null when there is neither.
  static engine::Camera* Camera();
};

}  // namespace Tarvel::XR
