#pragma once
// The phone HUD's icons, drawn in code: 48 x 48 white strokes on transparent black, one texture
// per icon name, drawn once and kept for the run of the player.
#include <string>
#include <vector>

#include "platform/render/Texture.h"

namespace Tarvel::XR {

struct PhoneMarks {
  static constexpr int Size = 48;

  // The sprite name an image shows the icon by (registered with the UI's sprites).
  static std::string Get(const std::string& name);
  // The icon's pixels, row 0 at the bottom: opaque white where drawn, transparent black elsewhere.
  // A name that no icon has draws the eye.
  static std::vector<engine::Color32> Draw(const std::string& name);
};

}  // namespace Tarvel::XR
