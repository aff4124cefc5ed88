#pragma once
// The render looks: the flat warm indoor look of the reception and the open blue sky of the
// lobby and outdoor workplaces.
#include <memory>

#include "platform/math/Math.h"
#include "platform/render/Material.h"

namespace engine {
class Camera;
}

namespace Tarvel::UI {

class TarvelReceptionLook {
 public:
  static constexpr engine::Color ClearColor{0.42f, 0.40f, 0.37f, 1};
  static constexpr engine::Color Ambient{0.62f, 0.60f, 0.56f, 1};
  static constexpr engine::Color UiPanel{0.12f, 0.12f, 0.14f, 0.94f};

  // Indoor look: no sky, flat ambient, no fog.
  static void ApplyEnvironment();
  // Null is allowed and ignored.
  static void ApplyCamera(engine::Camera* camera);
  // ApplyEnvironment, then ApplyCamera on every camera of an active object.
  static void ApplyAllCameras();
  // Procedural blue sky (when its shader exists), sky ambient, every camera clearing to the sky.
  static void ApplyOpenBlueSky();

  // "TQ_OpenBlueSky" once made, else null.
  static std::shared_ptr<engine::Material> OpenSkyMaterial();

 private:
  static void EnsureOpenSkyMaterial();
};

}  // namespace Tarvel::UI
