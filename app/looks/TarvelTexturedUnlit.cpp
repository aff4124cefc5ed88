/*
 * Makes unlit and sunlit materials and the small textures they need. The material makers look for
 * the app's own shader first, fall back to others, and set only the properties the chosen shader
 * has. The white pixel and the solid colours are cached in the player's statics and shared between
 * materials, while each call to a material maker returns a new material.
 */
#include "app/looks/TarvelTexturedUnlit.h"

#include <algorithm>
#include <map>

#include "platform/audio/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"
#include "platform/text/Format.h"

namespace Tarvel::UI {

namespace {

using engine::Color;

struct LookStatics {
  std::shared_ptr<engine::Texture2D> whitePx;
  std::map<int, std::shared_ptr<engine::Texture2D>> solids;
};
LookStatics& S() { return engine::Player::Current().Statics<LookStatics>(); }

// The order of the names is the order of preference; null when none of them is registered.
std::shared_ptr<const engine::Shader> FirstFound(std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (auto s = engine::Shader::Find(n)) return s;
  return nullptr;
}

// Truncates rather than rounds: 0.5 gives 127, and 1 gives 255.
int Channel(float c) { return static_cast<int>(std::clamp(c, 0.0f, 1.0f) * 255.0f); }

}  // namespace

TarvelTexturedUnlit::MaterialPtr TarvelTexturedUnlit::Create(const TexturePtr& texture, std::optional<Color> tint,
                                                             bool renderInside) {
  // Both lists run from the app's own shader to more general ones. Only the first entry of the
  // inside list is made for viewing a mesh from within.
  auto shader = renderInside ? FirstFound({"Tarvel/UnlitTextureInside", "Tarvel/UnlitTexture", "Unlit/Texture"})
                             : FirstFound({"Tarvel/UnlitTexture", "Unlit/Texture", "Universal Render Pipeline/Unlit",
                                           "Sprites/Default"});
  if (!shader) shader = engine::Shader::Find("Sprites/Default");
  auto mat = std::make_shared<engine::Material>(shader);
  if (texture) {
    // Shaders name their main texture and colour differently, "_MainTex" and "_Color" or
    // "_BaseMap" and "_BaseColor", so both pairs are tried and the absent ones skipped.
    if (mat->HasProperty("_MainTex")) mat->SetTexture("_MainTex", texture);
    if (mat->HasProperty("_BaseMap")) mat->SetTexture("_BaseMap", texture);
    if (shader && shader->name().find("Universal Render Pipeline") != std::string::npos) mat->EnableKeyword("_BASEMAP");
  }
  const Color c = tint.value_or(Color::white());
  if (mat->HasProperty("_Color")) mat->SetColor("_Color", c);
  if (mat->HasProperty("_BaseColor")) mat->SetColor("_BaseColor", c);
  return mat;
}

// A white texture multiplied by the tint shows the plain tint, so flat colours can use the same
// textured shaders.
TarvelTexturedUnlit::MaterialPtr TarvelTexturedUnlit::CreateColor(Color color) { return Create(WhitePx(), color, false); }

// Repeat is set on the texture itself, not on the material, so other materials that use the same
// texture repeat it too. Without it a scale above 1 would not tile the picture.
TarvelTexturedUnlit::MaterialPtr TarvelTexturedUnlit::CreateTiled(const TexturePtr& texture, float tileU, float tileV,
                                                                  std::optional<Color> tint) {
  auto mat = Create(texture, tint.value_or(Color::white()), false);
  if (texture) texture->wrapMode = engine::TextureWrapMode::Repeat;
  if (mat->HasProperty("_MainTex")) mat->SetTextureScale("_MainTex", {tileU, tileV});
  if (mat->HasProperty("_BaseMap")) mat->SetTextureScale("_BaseMap", {tileU, tileV});
  return mat;
}

TarvelTexturedUnlit::MaterialPtr TarvelTexturedUnlit::CreateSunlit(const TexturePtr& texture, float tileU, float tileV,
                                                                   std::optional<Color> tint) {
  auto shader = engine::Shader::Find("Tarvel/SunlitTexture");
  // Without the sunlit shader the surface is still textured and tiled, only unlit.
  if (!shader) return CreateTiled(texture, tileU, tileV, tint);
  auto mat = std::make_shared<engine::Material>(shader);
  mat->name = "TQ_Sunlit";
  // A missing texture becomes the shared white pixel, so the tint alone gives the colour. The wrap
  // mode and anisotropy below are written to the texture, which the caller may be sharing.
  TexturePtr tex = texture ? texture : WhitePx();
  tex->wrapMode = engine::TextureWrapMode::Repeat;
  tex->anisoLevel = 8;
  if (mat->HasProperty("_MainTex")) {
    mat->SetTexture("_MainTex", tex);
    mat->SetTextureScale("_MainTex", {tileU, tileV});
  }
  if (mat->HasProperty("_Color")) mat->SetColor("_Color", tint.value_or(Color::white()));
  return mat;
}

// Made on the first call and the same texture from then on; callers should not repaint it, since
// every flat-colour material shows it.
TarvelTexturedUnlit::TexturePtr TarvelTexturedUnlit::WhitePx() {
  auto& s = S();
  if (!s.whitePx) {
    auto t = std::make_shared<engine::Texture2D>(1, 1, engine::TextureFormat::RGBA32, false);
    t->SetPixel(0, 0, Color::white());
    t->Apply(false, true);
    t->hideFlags = engine::HideFlags::HideAndDontSave;
    t->name = "TQ_WhitePx";
    s.whitePx = t;
  }
  return s.whitePx;
}

// Packs red, green and blue into 24 bits: (1, 0.5, 0) gives 255, 127 and 0, which is 0xFF7F00.
int TarvelTexturedUnlit::SolidKey(Color c) {
  // Each channel is clamped first: out of range it would spill into its neighbour's bits.
  return Channel(c.r) << 16 | Channel(c.g) << 8 | Channel(c.b);
}

// Colours that fall in the same 1/255 steps share one texture: 0.5 and 0.501 both give 127, and
// the first one asked for sets the pixels. An empty cache entry is filled again.
TarvelTexturedUnlit::TexturePtr TarvelTexturedUnlit::Solid(Color color) {
  auto& solids = S().solids;
  const int key = SolidKey(color);
  if (auto it = solids.find(key); it != solids.end() && it->second) return it->second;
  auto t = std::make_shared<engine::Texture2D>(4, 4, engine::TextureFormat::RGBA32, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) t->SetPixel(x, y, color);
  t->Apply(false, true);
  t->wrapMode = engine::TextureWrapMode::Repeat;
  t->hideFlags = engine::HideFlags::HideAndDontSave;
  t->name = "TQ_Solid";
  solids[key] = t;
  return t;
}

// The first name that is found, can be read and decodes wins; a failure at any of these steps
// moves on to the next name. Nothing is cached, so each call reads and decodes again. Null, with
// one warning that lists the names, when none works.
TarvelTexturedUnlit::TexturePtr TarvelTexturedUnlit::LoadTex(std::initializer_list<std::string> resourceNames) {
  for (const std::string& name : resourceNames) {
    auto file = engine::Resources::Find(name, {".png", ".jpg", ".jpeg"});
    if (!file) continue;
    auto bytes = engine::ReadFileBytes(*file);
    if (!bytes) continue;
    auto tex = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::RGB24, false);
    if (!engine::LoadImage(*tex, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                               bytes->size())))
      continue;
    tex->name = name;
    tex->wrapMode = engine::TextureWrapMode::Clamp;
    tex->filterMode = engine::FilterMode::Bilinear;
    engine::Debug::Log(engine::fmt::Format("[Tarvel] texture loaded {0} {1}x{2}", name, tex->width(), tex->height()));
    return tex;
  }
  std::string joined;
  for (const std::string& name : resourceNames) joined += (joined.empty() ? "" : ", ") + name;
  engine::Debug::LogWarning("[Tarvel] textures missing: " + joined);
  return nullptr;
}

// The negative x mirrors the sphere, so a picture seen from its inside is not reversed left to
// right. A diameter of 10 gives (-10, 10, 10), replacing the earlier scale; this is the true
// diameter only for a mesh one unit across under an unscaled parent.
void TarvelTexturedUnlit::MakePhotosphere(engine::Transform& sphere, float diameter) {
  sphere.set_localScale({-diameter, diameter, diameter});
}

}  // namespace Tarvel::UI
