/*
 * Holds the per-player rendering state and creates its shared meshes and materials on first use.
 * Shader's static functions also end here, acting on whichever player is current, so one must be
 * current when they are called.
 */
#include "platform/graphics/Graphics.h"

#include <algorithm>
#include <thread>

#include "platform/core/Player.h"

namespace engine {

Graphics::Graphics() {
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into one
  // thread; 16 becomes 8.
  unsigned hw = std::thread::hardware_concurrency();
  renderOptions.threads = static_cast<int>(std::clamp(hw, 1u, 8u));
}

Graphics& Graphics::Current() { return Player::Current().Statics<Graphics>(); }
Graphics& Graphics::Of(Player& player) { return player.Statics<Graphics>(); }

std::shared_ptr<Mesh> Graphics::PrimitiveMesh(PrimitiveType type) {
  // The map inserts a null pointer for a new type, which the next line fills. Later calls return
  // the same mesh, so editing it changes every object that uses it.
  auto& slot = primitiveMeshes_[type];
  if (!slot) slot = std::make_shared<Mesh>(CreatePrimitiveMesh(type));
  return slot;
}

std::shared_ptr<Material> Graphics::DefaultMaterial() {
  if (!defaultMaterial_) {
    defaultMaterial_ = std::make_shared<Material>(shaders.Find("Standard"));
    defaultMaterial_->name = "Default-Material";
  }
  return defaultMaterial_;
}

std::shared_ptr<Material> Graphics::LineMaterial(bool blended) {
  // Opaque and blended lines need different shaders, so each kind has its own cached material.
  auto& slot = lineMaterials_[blended ? 1 : 0];
  if (!slot) {
    slot = std::make_shared<Material>(shaders.Find(blended ? "Sprites/Default" : "Hidden/Internal-Colored"));
    slot->name = blended ? "Default-Line-Blended" : "Default-Line";
  }
  return slot;
}

// Shader's statics live here: the registry belongs to the player.
std::shared_ptr<const Shader> Shader::Find(std::string_view name) { return Graphics::Current().shaders.Find(name); }
void Shader::SetGlobalVector(std::string_view name, Vector4 value) {
  Graphics::Current().globals.SetGlobalVector(name, value);
}
void Shader::SetGlobalColor(std::string_view name, Color value) {
  Graphics::Current().globals.SetGlobalColor(name, value);
}
void Shader::SetGlobalFloat(std::string_view name, float value) {
  Graphics::Current().globals.SetGlobalFloat(name, value);
}

}  // namespace engine
