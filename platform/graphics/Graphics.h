#pragma once
// The rendering state one app instance owns: its shaders, its scene look and the
// values every shader reads. Kept in the player's statics, never in globals, so two
// players in one process render independently.
#include <map>
#include <memory>

#include "platform/render/Mesh.h"
#include "platform/render/Material.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shader.h"

namespace engine {

class Player;
class Camera;

// Whether textures are filtered anisotropically: as each asks, never, or always.
enum class AnisotropicFiltering { Disable, Enable, ForceEnable };

struct Graphics {
  Graphics();

  ShaderRegistry shaders;
  RenderSettings renderSettings;
  GlobalShaderValues globals;
  // How cameras of this player rasterize; the picture does not depend on it.
  RenderOptions renderOptions;
  // The size of the screen in pixels: the window's when there is one, else a capture's.
  // Screen-space canvases and cameras without a target texture lay out against it.
  int screenWidth = 1280;
  int screenHeight = 720;
  // Fills the UI a camera draws over its picture of width x height pixels; set by the UI
  // layer once the player has a canvas.
  void (*collectUi)(const Camera& camera, int width, int height, UiDrawList& out) = nullptr;
  // The quality setting; the software renderer samples the same either way.
  AnisotropicFiltering anisotropicFiltering = AnisotropicFiltering::Enable;

  // The current player's state, and a given player's.
  static Graphics& Current();
  static Graphics& Of(Player& player);

  // Engine-made meshes and the default material, shared by every primitive of the player.
  std::shared_ptr<Mesh> PrimitiveMesh(PrimitiveType type);
  std::shared_ptr<Material> DefaultMaterial();
  // What a line renderer without a material of its own is drawn with.
  std::shared_ptr<Material> LineMaterial(bool blended);

 private:
  std::map<PrimitiveType, std::shared_ptr<Mesh>> primitiveMeshes_;
  std::shared_ptr<Material> defaultMaterial_;
  std::shared_ptr<Material> lineMaterials_[2];
};

// Sets the player's screen size for a scope (a capture of another size) and puts it back.
class ScreenSizeScope {
 public:
  ScreenSizeScope(Graphics& graphics, int width, int height)
      : graphics_(graphics), width_(graphics.screenWidth), height_(graphics.screenHeight) {
    graphics.screenWidth = width;
    graphics.screenHeight = height;
  }
  ~ScreenSizeScope() {
    graphics_.screenWidth = width_;
    graphics_.screenHeight = height_;
  }
  ScreenSizeScope(const ScreenSizeScope&) = delete;
  ScreenSizeScope& operator=(const ScreenSizeScope&) = delete;

 private:
  Graphics& graphics_;
  int width_, height_;
};

}  // namespace engine
