/*
 * Checks the built-in shader table and the materials made from it. A test builds its own
 * ShaderRegistry, looks shaders up by exact name and hands the result to a Material; the shader's
 * property list then decides which names the material knows. The material tests go on to values,
 * reading colours, textures, keywords and the render queue first as shader defaults and then after
 * writes. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include "platform/render/Material.h"
#include "platform/render/Shader.h"
#include "tests/support/TestShaders.h"

namespace engine {
namespace {

TEST(ShaderRegistryTest, FindsTheBuiltInNamesTheAppLooksUp) {
  ShaderRegistry registry;
  EXPECT_FALSE(registry.Find("Tarvel/UnlitTexture")) << "the app adds its own shaders";
  for (const char* name :
       {"Unlit/Texture", "Unlit/Color", "Universal Render Pipeline/Unlit", "Universal Render Pipeline/Lit",
        "Universal Render Pipeline/Particles/Unlit", "Particles/Standard Unlit", "Standard", "Sprites/Default",
        "Skybox/Procedural"}) {
    auto shader = registry.Find(name);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_TRUE(shader) << name;
    EXPECT_EQ(shader->name(), name);
  }
  EXPECT_FALSE(registry.Find("unlit/texture")) << "names are case-sensitive";
  EXPECT_FALSE(registry.Find("Hidden/Nothing"));
}

TEST(ShaderRegistryTest, RemovedShaderIsNotFoundButMaterialsKeepIt) {
  ShaderRegistry registry;
  // The material has to take its shader while the registry still lists it; after Remove the lookup
  // comes back empty.
  Material material(registry.Find("Standard"));
  EXPECT_TRUE(registry.Remove("Standard"));
  EXPECT_FALSE(registry.Find("Standard"));
  EXPECT_FALSE(registry.Remove("Standard"));
  ASSERT_TRUE(material.shader());
  EXPECT_TRUE(material.HasProperty("_MainTex"));

  ShaderRegistry other;  // registries are per app instance
  EXPECT_TRUE(other.Find("Standard"));
}

TEST(ShaderRegistryTest, PropertyListsDecideHasProperty) {
  ShaderRegistry registry;
  testing_support::AddTestShaders(registry);
  struct Case {
    const char* shader;
    const char* property;
    bool has;
  };
  // The rows show that _MainTex and _BaseMap are not aliases: Test/UnlitTexture has only the
  // first, Universal Render Pipeline/Unlit only the second.
  const Case cases[] = {
      {"Test/UnlitTexture", "_MainTex", true},     {"Test/UnlitTexture", "_Color", true},
      {"Test/UnlitTexture", "_BaseMap", false},    {"Test/UnlitTexture", "_Cull", true},
      {"Unlit/Texture", "_Color", false},            {"Universal Render Pipeline/Unlit", "_BaseMap", true},
      {"Universal Render Pipeline/Unlit", "_MainTex", false},
      {"Universal Render Pipeline/Lit", "_Metallic", true},
      {"Standard", "_EmissionColor", true},          {"Test/FlatColor", "_Color", true},
      {"Skybox/Procedural", "_SkyTint", true},       {"Skybox/Procedural", "_GroundColor", true},
      {"Skybox/Procedural", "_Exposure", true},      {"Sprites/Default", "_MainTex", true},
  };
  for (const Case& c : cases) {
    Material m(registry.Find(c.shader));
    EXPECT_EQ(m.HasProperty(c.property), c.has) << c.shader << " " << c.property;
  }
  // With no shader there is no property list, so the answer is false rather than a crash.
  EXPECT_FALSE(Material(nullptr).HasProperty("_Color"));
}

TEST(MaterialTest, ValuesDefaultsAndMainProperties) {
  ShaderRegistry registry;
  Material pipelineUnlit(registry.Find("Universal Render Pipeline/Unlit"));
  EXPECT_EQ(pipelineUnlit.color(), Color::white()) << "shader default";
  // Written through the main-colour accessor and read back by name, which shows that for this
  // shader both reach _BaseColor.
  pipelineUnlit.set_color({0.1f, 0.2f, 0.3f, 0.4f});
  EXPECT_EQ(pipelineUnlit.GetColor("_BaseColor"), (Color{0.1f, 0.2f, 0.3f, 0.4f})) << "main colour is the shader's";
  EXPECT_EQ(pipelineUnlit.GetVector("_BaseColor"), (Vector4{0.1f, 0.2f, 0.3f, 0.4f})) << "colours and vectors share storage";
  // An unlisted name reads as clear, not white, so this fallback can be told apart from the shader
  // default above.
  EXPECT_EQ(pipelineUnlit.GetColor("_Unknown"), Color::clear());
  EXPECT_FLOAT_EQ(pipelineUnlit.GetFloat("_Cull"), 2);

  auto texture = std::make_shared<Texture2D>(2, 2);
  pipelineUnlit.set_mainTexture(texture);
  EXPECT_EQ(pipelineUnlit.GetTexture("_BaseMap"), texture);
  // The main texture went to _BaseMap alone; _MainTex is not a second name for it.
  EXPECT_EQ(pipelineUnlit.GetTexture("_MainTex"), nullptr);

  // Scale and offset are kept per texture property: {3, 4} shows up as the main texture's scale,
  // while _MainTex still reads {1, 1}.
  pipelineUnlit.SetTextureScale("_BaseMap", {3, 4});
  pipelineUnlit.SetTextureOffset("_BaseMap", {0.5f, 0.25f});
  EXPECT_EQ(pipelineUnlit.mainTextureScale(), (Vector2{3, 4}));
  EXPECT_EQ(pipelineUnlit.GetTextureOffset("_BaseMap"), (Vector2{0.5f, 0.25f}));
  EXPECT_EQ(pipelineUnlit.GetTextureScale("_MainTex"), (Vector2{1, 1}));

  pipelineUnlit.EnableKeyword("_BASEMAP");
  EXPECT_TRUE(pipelineUnlit.IsKeywordEnabled("_BASEMAP"));
  EXPECT_FALSE(pipelineUnlit.IsKeywordEnabled("_basemap"));
  pipelineUnlit.DisableKeyword("_BASEMAP");
  EXPECT_FALSE(pipelineUnlit.IsKeywordEnabled("_BASEMAP"));

  EXPECT_EQ(pipelineUnlit.renderQueue(), kGeometryQueue);
  EXPECT_EQ(Material(registry.Find("Sprites/Default")).renderQueue(), kTransparentQueue);
  // A queue set on the material takes the place of the one its shader gave.
  pipelineUnlit.set_renderQueue(3100);
  EXPECT_EQ(pipelineUnlit.renderQueue(), 3100);

  Material copy = pipelineUnlit;  // a new material with the same values
  copy.SetColor("_BaseColor", Color::red());
  EXPECT_EQ(pipelineUnlit.GetColor("_BaseColor"), (Color{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(copy.GetTexture("_BaseMap"), texture) << "textures are shared, not copied";
}

TEST(MaterialTest, ShaderWithoutMainColourIgnoresIt) {
  ShaderRegistry registry;
  Material m(registry.Find("Unlit/Texture"));
  // The write finds no main colour and is dropped, so color() falls back to white while the named
  // read falls back to clear.
  m.set_color(Color::red());
  EXPECT_EQ(m.color(), Color::white());
  EXPECT_EQ(m.GetColor("_Color"), Color::clear());
}

}  // namespace
}  // namespace engine
