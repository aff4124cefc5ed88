#pragma once
// Unlit, tiled, inside-sphere and sunlit materials with shader fall-back chains, the shared white
// texture, cached solid-colour textures and textures from the built-in resources.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/math/Math.h"
#include "platform/render/Material.h"
#include "platform/render/Shader.h"
#include "platform/render/Texture.h"

namespace engine {
class Transform;
}

namespace Tarvel::UI {

class TarvelTexturedUnlit {
 public:
  using TexturePtr = std::shared_ptr<engine::Texture2D>;
  using MaterialPtr = std::shared_ptr<engine::Material>;

  static MaterialPtr Create(const TexturePtr& texture, std::optional<engine::Color> tint = std::nullopt,
                            bool renderInside = false);
  static MaterialPtr CreateColor(engine::Color color);
  static MaterialPtr CreateTiled(const TexturePtr& texture, float tileU, float tileV,
                                 std::optional<engine::Color> tint = std::nullopt);
  static MaterialPtr CreateSunlit(const TexturePtr& texture, float tileU, float tileV,
                                  std::optional<engine::Color> tint = std::nullopt);
  // Cached 4 x 4 texture of one colour, keyed by red, green and blue (alpha: the first asked wins).
  static TexturePtr Solid(engine::Color color);
  static int SolidKey(engine::Color color);
  static TexturePtr WhitePx();
  // The first of the named built-in resource textures (PNG or JPEG) that exists.
  static TexturePtr LoadTex(std::initializer_list<std::string> resourceNames);
  static void MakePhotosphere(engine::Transform& sphere, float diameter);
};

}  // namespace Tarvel::UI
