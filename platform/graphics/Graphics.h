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

// Whether textures are filtered anisotropically: as each asks, never, or always.
enum class AnisotropicFiltering { Disable, Enable, ForceEnable };

struct Graphics {
  Graphics();

  ShaderRegistry shaders;
  RenderSettings renderSettings;
  GlobalShaderValues globals;
  // How cameras of this player rasterize; the picture does not depend on it.
  RenderOptions renderOptions;
  // The quality setting; the software renderer samples the same either way.
  AnisotropicFiltering anisotropicFiltering = AnisotropicFiltering::Enable;

  // The current player's state, and a given player's.
  static Graphics& Current();
  static Graphics& Of(Player& player);

  // Engine-made meshes and the default material, shared by every primitive of the player.
  std::shared_ptr<Mesh> PrimitiveMesh(PrimitiveType type);
  std::shared_ptr<Material> DefaultMaterial();

 private:
  std::map<PrimitiveType, std::shared_ptr<Mesh>> primitiveMeshes_;
  std::shared_ptr<Material> defaultMaterial_;
};

}  // namespace engine
