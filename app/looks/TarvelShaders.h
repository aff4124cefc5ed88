#pragma once
// The app's own shaders ("Tarvel/…"), added to the player's shader registry at start-up; the
// player itself only knows the engine's built-in ones.
#include <vector>

#include "platform/render/Shader.h"

namespace Tarvel::UI {

struct TarvelShaders {
  static std::vector<engine::ShaderDesc> Descs();
  // Into the current player's registry; replaces shaders of the same names.
  static void Register();
};

}  // namespace Tarvel::UI
