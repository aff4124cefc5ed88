/*
 * Checks the materials and one-colour textures that unlit surfaces are made from. The shader for a
 * material is picked from a chain of names, so the tests remove shaders from the player's registry
 * and look at which one is taken next. The tiled and sunlit variants also change the texture they
 * are given, and solid colours come from a cache whose key is checked bit by bit. The registry
 * belongs to the current player, which is why the fixture registers the app's shaders after
 * entering its scope.
 */
#include <gtest/gtest.h>

#include "app/looks/TarvelShaders.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/graphics/Graphics.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::Color;
using Tarvel::UI::TarvelTexturedUnlit;

struct LookTest : ::testing::Test {
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("look");
  engine::PlayerScope scope{*player};
  // The constructor body runs after the members are set up, so the shaders are registered with the
  // player just made current.
  LookTest() { Tarvel::UI::TarvelShaders::Register(); }  // as the app does at start-up
};

TEST_F(LookTest, ShaderFallbackChains) {
  struct Case {
    // Shaders taken away before the material is created; "expected" is the first one left in the
    // chain for that side.
    std::vector<const char*> removed;
    bool inside;
    const char* expected;
  };
  const Case cases[] = {
      {{}, true, "Tarvel/UnlitTextureInside"},
      {{"Tarvel/UnlitTextureInside"}, true, "Tarvel/UnlitTexture"},
      {{"Tarvel/UnlitTextureInside", "Tarvel/UnlitTexture"}, true, "Unlit/Texture"},
      {{}, false, "Tarvel/UnlitTexture"},
      {{"Tarvel/UnlitTexture"}, false, "Unlit/Texture"},
      {{"Tarvel/UnlitTexture", "Unlit/Texture"}, false, "Universal Render Pipeline/Unlit"},
      {{"Tarvel/UnlitTexture", "Unlit/Texture", "Universal Render Pipeline/Unlit"}, false, "Sprites/Default"},
  };
  auto tex = TarvelTexturedUnlit::Solid({0.2f, 0.4f, 0.6f, 1});
  for (const Case& c : cases) {
    auto& shaders = engine::Graphics::Current().shaders;
    // A fresh registry for each case, since removals would otherwise add up and later cases would
    // start further down the chain.
    shaders = engine::ShaderRegistry();
    Tarvel::UI::TarvelShaders::Register();
    for (const char* r : c.removed) shaders.Remove(r);
    auto mat = TarvelTexturedUnlit::Create(tex, Color{1, 0, 0, 1}, c.inside);
    ASSERT_TRUE(mat->shader());
    EXPECT_EQ(mat->shader()->name(), c.expected);
    // The texture has to land in the property the chosen shader reads: "_BaseMap" where it exists,
    // "_MainTex" otherwise.
    EXPECT_EQ(mat->GetTexture(mat->HasProperty("_BaseMap") ? "_BaseMap" : "_MainTex"), tex) << c.expected;
    const bool urp = std::string(c.expected).find("Universal Render Pipeline") != std::string::npos;
    // The pipeline's own shader also needs the keyword switched on for its texture; the others
    // must not carry it.
    EXPECT_EQ(mat->IsKeywordEnabled("_BASEMAP"), urp) << c.expected;
  }
  engine::Graphics::Current().shaders = engine::ShaderRegistry();
  Tarvel::UI::TarvelShaders::Register();
  // Without a texture the slot stays empty and the tint defaults to white, unlike CreateSunlit
  // further down, which puts in the white pixel.
  auto plain = TarvelTexturedUnlit::Create(nullptr);
  EXPECT_EQ(plain->GetColor("_Color"), Color::white());
  EXPECT_EQ(plain->GetTexture("_MainTex"), nullptr);
}

TEST_F(LookTest, TiledAndSunlitMaterials) {
  auto tex = std::make_shared<engine::Texture2D>(2, 2);
  // Clamp is set on purpose: the change to Repeat, without which a scale of 3 by 4 would not tile,
  // is made on the caller's own texture.
  tex->wrapMode = engine::TextureWrapMode::Clamp;
  auto sun = TarvelTexturedUnlit::CreateSunlit(tex, 3, 4, std::nullopt);
  EXPECT_EQ(sun->name, "TQ_Sunlit");
  EXPECT_EQ(sun->shader()->name(), "Tarvel/SunlitTexture");
  EXPECT_EQ(tex->wrapMode, engine::TextureWrapMode::Repeat);
  EXPECT_EQ(tex->anisoLevel, 8);
  EXPECT_EQ(sun->GetTextureScale("_MainTex"), (engine::Vector2{3, 4}));
  EXPECT_EQ(TarvelTexturedUnlit::CreateSunlit(nullptr, 1, 1)->GetTexture("_MainTex"), TarvelTexturedUnlit::WhitePx());

  // Without the sunlit shader the call falls back to a plain tiled material, and scale, tint and
  // wrap mode must still arrive.
  engine::Graphics::Current().shaders.Remove("Tarvel/SunlitTexture");
  auto tex2 = std::make_shared<engine::Texture2D>(2, 2);
  tex2->wrapMode = engine::TextureWrapMode::Clamp;
  auto tiled = TarvelTexturedUnlit::CreateSunlit(tex2, 2, 5, Color{0, 1, 0, 1});
  EXPECT_EQ(tiled->shader()->name(), "Tarvel/UnlitTexture");
  EXPECT_NE(tiled->name, "TQ_Sunlit");
  EXPECT_EQ(tex2->wrapMode, engine::TextureWrapMode::Repeat);
  EXPECT_EQ(tiled->GetTextureScale("_MainTex"), (engine::Vector2{2, 5}));
  EXPECT_EQ(tiled->GetColor("_Color"), (Color{0, 1, 0, 1}));

  auto flat = TarvelTexturedUnlit::CreateColor({0.1f, 0.2f, 0.3f, 0.5f});
  EXPECT_EQ(flat->GetTexture("_MainTex"), TarvelTexturedUnlit::WhitePx());
  EXPECT_EQ(flat->GetColor("_Color"), (Color{0.1f, 0.2f, 0.3f, 0.5f}));
  // Materials are made anew on each call, so tinting one surface does not recolour another; the
  // white pixel is shared.
  EXPECT_NE(flat, TarvelTexturedUnlit::CreateColor({0.1f, 0.2f, 0.3f, 0.5f}));
}

TEST_F(LookTest, SolidCacheKeysOnClampedRgbOnly) {
  auto red = TarvelTexturedUnlit::Solid({1, 0, 0, 1});
  EXPECT_EQ(red->width(), 4);
  EXPECT_EQ(red->name, "TQ_Solid");
  EXPECT_TRUE(engine::HasAll(red->hideFlags, engine::HideFlags::DontSave));
  EXPECT_EQ(TarvelTexturedUnlit::Solid({1, 0, 0, 0.5f}), red);  // the first alpha wins
  // The stored alpha is 1 whatever was asked for, since alpha is not part of the key.
  EXPECT_EQ(red->GetPixel(3, 3).a, 1.0f);
  // Channels are cut, not rounded: 0.999 * 255 = 254.7 gives 254, and 0.996 * 255 = 253.98 gives
  // 253. Red sits 16 bits up.
  EXPECT_EQ(TarvelTexturedUnlit::SolidKey({0.999f, 0, 0, 1}), 254 << 16);
  EXPECT_EQ(TarvelTexturedUnlit::SolidKey({0.996f, 0, 0, 1}), 253 << 16);
  // Out of range: green 2 would spill into red's bits, negative blue would set every bit.
  EXPECT_EQ(TarvelTexturedUnlit::SolidKey({0, 2, 0, 1}), 255 << 8);
  // Unclamped, green 2 would make 510 << 8, which reaches into red's bits; clamped it shares the
  // entry of green 1.
  EXPECT_NE(TarvelTexturedUnlit::Solid({0, 2, 0, 1}), TarvelTexturedUnlit::Solid({1, 0, 0, 1}));
  EXPECT_EQ(TarvelTexturedUnlit::Solid({0, 2, 0, 1}), TarvelTexturedUnlit::Solid({0, 1, 0, 1}));
  EXPECT_EQ(TarvelTexturedUnlit::SolidKey({0, 0, -1, 1}), 0);
}

}  // namespace
