#pragma once
// Pictures shipped in the package's streaming assets ("Tarvel/…"), with the built-in resource of
// the same base name as fallback.
#include <memory>
#include <string>

#include "platform/render/Texture.h"

namespace Tarvel::UI {

class TarvelStreamingTex {
 public:
  // Blocking: reads and decodes on the calling thread. Null when neither source gives a picture;
  // never throws.
  static std::shared_ptr<engine::Texture2D> LoadJpg(const std::string& fileName, engine::TextureWrapMode wrap);

  // The file name without folder or extension: the name of the built-in fallback.
  static std::string BaseName(const std::string& fileName);
};

}  // namespace Tarvel::UI
