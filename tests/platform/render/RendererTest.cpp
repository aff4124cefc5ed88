/*
 * Renders small scenes into a texture and checks single pixels, depths and triangle counts. A test
 * queues items with Draw, which borrow their meshes and materials, then Render hands view, items,
 * settings and globals to RenderView, and the pixels are read back from the target. Items stay
 * queued after a render, so a test can change a material or a setting and render again; it clears
 * the list when it wants a new scene.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/Files.h"
#include "tests/support/TestShaders.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Primitives.h"
#include "platform/render/Renderer.h"

namespace engine {
namespace {

constexpr Color kBackground{0, 0, 1, 1};

// A camera at the origin looking along +z, a registry, and the meshes and
// materials that the draw items borrow.
class RenderFixture : public ::testing::Test {
 protected:
  RenderFixture() {
    testing_support::AddTestShaders(registry);
    view.fieldOfView = 60;
    view.nearClipPlane = 0.1f;
    view.farClipPlane = 100;
    view.clearFlags = ClearMode::SolidColor;
    view.backgroundColor = kBackground;
  }

  // The mesh lives behind its own pointer, so the address given to draw items holds when the
  // vector grows. Materials are kept the same way.
  const Mesh* Primitive(PrimitiveType type) {
    meshes.push_back(std::make_unique<Mesh>(CreatePrimitiveMesh(type)));
    return meshes.back().get();
  }
  Material* Make(const char* shader, Color color, std::shared_ptr<Texture2D> texture = nullptr) {
    auto s = registry.Find(shader);
    // EXPECT rather than ASSERT, as an ASSERT macro returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(s) << shader;
    materials.push_back(std::make_unique<Material>(s));
    Material* m = materials.back().get();
    m->set_color(color);
    if (texture) m->set_mainTexture(std::move(texture));
    return m;
  }
  // Only queues the item; nothing is drawn until Render. The mesh and material are kept by address
  // and must outlive the last render that uses them.
  void Draw(const Mesh* mesh, const Material* material, Vector3 position, Quaternion rotation = {},
            Vector3 scale = Vector3::one()) {
    items.push_back({mesh, material, Matrix4x4::TRS(position, rotation, scale)});
  }
  // Passes no lights; a test that needs one calls RenderView itself.
  RenderStats Render(int threads = 1) { return RenderView(view, items, {}, settings, globals, target, {threads}); }
  Color32 At(int x, int y) const { return target.GetPixel(x, y); }
  Color32 Centre() const { return At(target.width() / 2, target.height() / 2); }

  ShaderRegistry registry;
  ViewParams view;
  RenderSettings settings;
  GlobalShaderValues globals;
  RenderTexture target{64, 64};
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<std::unique_ptr<Material>> materials;
  std::vector<DrawItem> items;
};

const Color32 kRed{255, 0, 0, 255};
const Color32 kGreen{0, 255, 0, 255};
const Color32 kBlue32{0, 0, 255, 255};

std::shared_ptr<Texture2D> Checker(Color32 a, Color32 b, Color32 c, Color32 d) {
  // Row 0 (bottom): a b; row 1 (top): c d.
  auto t = std::make_shared<Texture2D>(2, 2, TextureFormat::RGBA32, false);
  t->SetPixels32(std::vector<Color32>{a, b, c, d});
  // Point filtering gives whole texels, so a sample is exactly one of the four colours.
  t->filterMode = FilterMode::Point;
  return t;
}

TEST_F(RenderFixture, RedCubeCoversTheCentreAndLeavesCornersToTheBackground) {
  Draw(Primitive(PrimitiveType::Cube), Make("Unlit/Color", Color::red()), {0, 0, 3});
  RenderStats stats = Render();
  EXPECT_EQ(Centre(), kRed);
  EXPECT_EQ(At(0, 0), Color32::From(kBackground));
  EXPECT_EQ(At(63, 63), Color32::From(kBackground));
  // Six faces of two triangles are submitted. Seen from the axis, the four sides and the back face
  // away, which leaves the two in front.
  EXPECT_EQ(stats.trianglesSubmitted, 12u);
  EXPECT_EQ(stats.trianglesRasterized, 2u) << "only the face toward the camera survives culling";
  EXPECT_FLOAT_EQ(target.GetDepth(32, 32), 2.5f) << "the near face is 2.5 m ahead";
}

TEST_F(RenderFixture, LeftHandedAxesPutThingsWhereTheyAre) {
  // Row 0 is the bottom of the image.
  struct Case {
    const char* what;
    Vector3 cube;
    Quaternion camera;
    int x, y;
  };
  // Turned 90 about y, the camera looks along +x with -z on its right, so {4, 0, -1} is 4 ahead
  // and 1 to the right. Tilted 90 about x, it looks along -y with +z up, so {0, -4, 1} is 4 ahead
  // and 1 up. Both land where the unturned cases do.
  const Case cases[] = {
      {"right of the view", {1, 0, 4}, {}, 48, 32},
      {"above the view", {0, 1, 4}, {}, 32, 48},
      {"camera turned right sees +x", {4, 0, -1}, Quaternion::Euler(0, 90, 0), 48, 32},
      {"camera tilted down sees below", {0, -4, 1}, Quaternion::Euler(90, 0, 0), 32, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items.clear();
    view.SetPose(Matrix4x4::TRS({}, c.camera, {2, 2, 2}));  // a camera's scale does not matter
    Draw(Primitive(PrimitiveType::Cube), Make("Unlit/Color", Color::red()), c.cube, {}, {1.2f, 1.2f, 1.2f});
    Render();
    EXPECT_EQ(At(c.x, c.y), kRed);
    // The pixel mirrored through the centre must be empty, which catches a flipped axis: for (48,
    // 32) it is (16, 32).
    EXPECT_EQ(At(64 - c.x, 64 - c.y), Color32::From(kBackground));
  }
}

TEST_F(RenderFixture, NearerSurfaceWinsWhateverTheOrder) {
  for (bool nearFirst : {true, false}) {
    items.clear();
    const Mesh* cube = Primitive(PrimitiveType::Cube);
    Material* nearMat = Make("Unlit/Color", Color::green());
    Material* farMat = Make("Unlit/Color", Color::red());
    if (nearFirst) Draw(cube, nearMat, {0, 0, 3});
    // The near cube reaches about 11 pixels from the centre, 0.5 / (2.5 * tan 30) * 32, and this
    // one about 20, 2 / (5.5 * tan 30) * 32, so a pixel 12 to the side shows the far one.
    Draw(cube, farMat, {0, 0, 6}, {}, {4, 4, 1});
    if (!nearFirst) Draw(cube, nearMat, {0, 0, 3});
    Render();
    EXPECT_EQ(Centre(), kGreen) << "near first: " << nearFirst;
    EXPECT_EQ(At(32 + 12, 32), kRed) << "the far one shows around the near one";
  }
}

TEST_F(RenderFixture, CullingFollowsFacingCullPropertyAndMirroring) {
  struct Case {
    const char* what;
    const char* shader;
    Quaternion rotation;
    float cull;  // < 0: leave the material's value
    bool visible;
  };
  const Case cases[] = {
      {"quad facing the camera", "Test/UnlitTexture", {}, -1, true},
      {"quad facing away", "Test/UnlitTexture", Quaternion::Euler(0, 180, 0), -1, false},
      {"facing away, _Cull off", "Test/UnlitTexture", Quaternion::Euler(0, 180, 0), 0, true},
      {"facing the camera, front culled", "Test/UnlitTexture", {}, 1, false},
      {"sprite shader draws both sides", "Sprites/Default", Quaternion::Euler(0, 180, 0), -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items.clear();
    Material* m = Make(c.shader, Color::red());
    // A float property picks the culled side: here 0 culls none and 1 culls the front.
    if (c.cull >= 0) m->SetFloat("_Cull", c.cull);
    Draw(Primitive(PrimitiveType::Quad), m, {0, 0, 2}, c.rotation);
    Render();
    EXPECT_EQ(Centre() == kRed, c.visible);
  }
}

TEST_F(RenderFixture, InsideShaderShowsTheInsideOfASphereAroundTheCamera) {
  struct Case {
    const char* shader;
    Vector3 scale;
    bool visible;
  };
  const Case cases[] = {
      {"Test/UnlitTextureInside", {20, 20, 20}, true},
      {"Test/UnlitTextureInside", {-20, 20, 20}, true},  // mirrored to read from inside
      {"Test/UnlitTexture", {20, 20, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shader) + " x scale " + std::to_string(c.scale.x));
    items.clear();
    // A sphere 1 across scaled by 20 has radius 10 and surrounds the camera, between the near and
    // far planes. A single negative scale mirrors it, and the inside must still show.
    Draw(Primitive(PrimitiveType::Sphere), Make(c.shader, Color::green()), {}, {}, c.scale);
    Render();
    EXPECT_EQ(Centre() == kGreen, c.visible);
    EXPECT_EQ(At(2, 60) == kGreen, c.visible);
  }
}

TEST_F(RenderFixture, TexturedQuadSamplesTheRightTexels) {
  view.fieldOfView = 90;
  auto checker = Checker(kRed, kGreen, kBlue32, {255, 255, 255, 255});
  Material* m = Make("Test/UnlitTexture", Color::white(), checker);
  // A 2 m quad 1 m ahead fills a 90 degree view exactly.
  Draw(Primitive(PrimitiveType::Quad), m, {0, 0, 1}, {}, {2, 2, 1});

  struct Case {
    const char* what;
    Vector2 scale;
    TextureWrapMode wrap;
    Color32 at20, at40;  // along the bottom row, at 5/16 and 10/16 of the width
  };
  // Pixel 20 has u = 20.5 / 64 = 0.32, left half, red; pixel 40 has 0.63, right half, green.
  // Doubled they are 0.64, green, and 1.27, which wraps to 0.27, red, or clamps to 1, green.
  const Case cases[] = {
      {"one copy", {1, 1}, TextureWrapMode::Repeat, kRed, kGreen},
      {"scale repeats", {2, 2}, TextureWrapMode::Repeat, kGreen, kRed},
      {"clamp holds the edge", {2, 2}, TextureWrapMode::Clamp, kGreen, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m->SetTextureScale("_MainTex", c.scale);
    checker->wrapMode = c.wrap;
    Render();
    EXPECT_EQ(At(2, 2), kRed) << "texel (0, 0) is the bottom left";
    // The same in each case: v = 61.5 / 64 = 0.96 is in the top row, and doubled to 1.92 it wraps
    // to 0.92 or clamps to 1, still the top row.
    EXPECT_EQ(At(2, 61), kBlue32);
    EXPECT_EQ(At(20, 2), c.at20);
    EXPECT_EQ(At(40, 2), c.at40);
  }

  const Color32 white{255, 255, 255, 255};
  // Tint multiplies, and a property block overrides the material.
  m->SetTextureScale("_MainTex", {1, 1});
  // The queued item points at this material, so the change shows without queueing it again.
  m->set_color({0.5f, 0.5f, 0.5f, 1});
  Render();
  EXPECT_EQ(At(61, 61), (Color32{128, 128, 128, 255}));
  MaterialPropertyBlock block;
  block.SetColor("_Color", Color::white());
  // The item keeps the address of the block, which must live until the render is done. Had the two
  // tints multiplied, the pixel would stay at 128.
  items[0].properties = &block;
  Render();
  EXPECT_EQ(At(61, 61), white);
}

TEST_F(RenderFixture, BilinearFilteringBlendsNeighbours) {
  view.fieldOfView = 90;
  auto t = std::make_shared<Texture2D>(2, 1, TextureFormat::RGBA32, false);
  t->SetPixels32(std::vector<Color32>{{0, 0, 0, 255}, {255, 255, 255, 255}});
  // With clamping the outer half texel stays flat. With repeat, pixel 1 would blend in about 45
  // percent of the white texel from the far side.
  t->wrapMode = TextureWrapMode::Clamp;
  t->filterMode = FilterMode::Bilinear;
  Draw(Primitive(PrimitiveType::Quad), Make("Test/UnlitTexture", Color::white(), t), {0, 0, 1}, {}, {2, 2, 1});
  Render();
  EXPECT_LT(At(1, 32).r, 10);
  // Pixel 32 lies just right of the middle: 32.5 / 64 * 2 - 0.5 = 0.516 of the way from black to
  // white, about 132.
  EXPECT_NEAR(At(32, 32).r, 128, 6);
  EXPECT_GT(At(62, 32).r, 245);
  EXPECT_LT(At(24, 32).r, At(40, 32).r);
}

TEST_F(RenderFixture, FogBlendsTowardItsColourWithDistance) {
  struct Case {
    FogMode mode;
    float density;
  };
  for (Case c : {Case{FogMode::Linear, 0}, Case{FogMode::Exponential, 0.05f}, Case{FogMode::ExponentialSquared, 0.04f}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    items.clear();
    settings.fog = true;
    settings.fogMode = c.mode;
    settings.fogDensity = c.density;
    settings.fogStartDistance = 2;
    settings.fogEndDistance = 60;
    settings.fogColor = {0.5f, 0.5f, 0.5f, 1};
    Material* white = Make("Unlit/Color", Color::white());
    // Left: a quad 3 m away; right: one 40 m away, each filling its half.
    Draw(Primitive(PrimitiveType::Quad), white, {-1.5f, 0, 3}, {}, {3, 3, 1});
    Draw(Primitive(PrimitiveType::Quad), white, {20, 0, 40}, {}, {40, 40, 1});
    Render();
    // White mixed into the 0.5 fog by the usual formulas: at 40 m linear keeps (60 - 40) / 58 =
    // 0.345 of the white, giving 171; exponential keeps exp(-2) = 0.135, giving 145; squared keeps
    // exp(-2.56) = 0.077, giving 137. At 3 m the results are about 253, 237 and 253, just clear of
    // the limit of 235.
    Color32 nearPx = At(16, 32), farPx = At(48, 32);
    EXPECT_GT(nearPx.r, farPx.r);
    EXPECT_GT(farPx.r, 127) << "fog colour is the floor";
    EXPECT_LT(farPx.r, 200) << "40 m of fog is thick";
    EXPECT_GT(nearPx.r, 235) << "3 m of fog is thin";
  }
  settings.fog = false;
  Render();
  EXPECT_EQ(At(48, 32), (Color32{255, 255, 255, 255}));
}

TEST_F(RenderFixture, ProceduralSkyIsAGradientFromGroundToTint) {
  Material sky(registry.Find("Skybox/Procedural"));
  sky.SetColor("_SkyTint", {0.55f, 0.65f, 0.85f, 1});
  sky.SetColor("_GroundColor", {0.35f, 0.38f, 0.32f, 1});
  sky.SetFloat("_Exposure", 1.35f);
  sky.SetFloat("_AtmosphereThickness", 0.95f);
  // A copy goes to the settings; the local one is evaluated directly for the zenith check.
  settings.skybox = std::make_shared<Material>(sky);
  view.clearFlags = ClearMode::Skybox;
  view.fieldOfView = 90;
  Render();
  Color32 top = At(32, 63), horizon = At(32, 32), bottom = At(32, 0);
  EXPECT_GT(top.b, top.r + 60) << "blue overhead";
  EXPECT_GT(horizon.r, top.r) << "paler at the horizon";
  EXPECT_LT(bottom.b, bottom.g) << "ground colour below";
  EXPECT_LT(bottom.r + bottom.g + bottom.b, horizon.r + horizon.g + horizon.b);

  // Looking straight up shows the zenith everywhere near the centre.
  view.rotation = Quaternion::Euler(-90, 0, 0);
  Render();
  Color zenith = ProceduralSkyColor(sky, Vector3::up());
  // The picture must match the sky function evaluated for straight up, so the two cannot drift
  // apart.
  EXPECT_EQ(Centre(), Color32::From(zenith));

  // Geometry covers the sky.
  view.rotation = {};
  Draw(Primitive(PrimitiveType::Cube), Make("Unlit/Color", Color::red()), {0, 0, 3});
  Render();
  EXPECT_EQ(Centre(), kRed);

  // No sky material: the background colour.
  settings.skybox = nullptr;
  Render();
  EXPECT_EQ(At(0, 0), Color32::From(kBackground));
}

TEST_F(RenderFixture, SunlitShadingFollowsTheGlobalSun) {
  view.rotation = Quaternion::Euler(90, 0, 0);  // look down at a floor
  view.position = {0, 3, 0};
  Material* m = Make("Test/SunlitTexture", {0.8f, 0.8f, 0.8f, 1});
  Draw(Primitive(PrimitiveType::Plane), m, {});

  Render();
  EXPECT_EQ(Centre(), Color32::From({0.8f, 0.8f, 0.8f, 1})) << "unset sun values light like unlit";

  globals.SetGlobalFloat("_TQAmbient", 0.42f);
  globals.SetGlobalColor("_TQSunColor", {1.05f, 0.96f, 0.82f, 1});
  globals.SetGlobalVector("_TQSunDir", {0, 1, 0, 0});  // sun overhead
  Render();
  Color32 noon = Centre();
  // Ambient plus sun at full angle, per channel: 0.42 + 1.05 = 1.47, 0.42 + 0.96 = 1.38, 0.42 +
  // 0.82 = 1.24. Times 0.8, red and green exceed 1 and blue comes to 0.992.
  EXPECT_EQ(noon, Color32::From({0.8f * 1.47f, 0.8f * 1.38f, 0.8f * 1.24f, 1}));

  globals.SetGlobalVector("_TQSunDir", {1, 0, 0, 0});  // on the horizon
  Render();
  // Light along the floor has a cosine of 0 and adds nothing, which leaves ambient.
  EXPECT_EQ(Centre(), Color32::From({0.8f * 0.42f, 0.8f * 0.42f, 0.8f * 0.42f, 1}));

  globals.SetGlobalVector("_TQSunDir", {0, -1, 0, 0});  // below the floor
  Render();
  // The cosine is -1 here and counts as 0: a sun below must not darken the floor under its ambient
  // light.
  EXPECT_EQ(Centre(), Color32::From({0.8f * 0.42f, 0.8f * 0.42f, 0.8f * 0.42f, 1}));
}

TEST_F(RenderFixture, LitShaderUsesAmbientLightsAndEmission) {
  settings.ambientMode = AmbientMode::Flat;
  settings.ambientLight = {0.2f, 0.2f, 0.2f, 1};
  Material* m = Make("Standard", Color::white());
  Draw(Primitive(PrimitiveType::Quad), m, {0, 0, 2});
  Render();
  EXPECT_EQ(Centre(), Color32::From({0.2f, 0.2f, 0.2f, 1}));

  LightItem sun;
  sun.direction = {0, 0, 1};  // shining away from the camera onto the quad's front
  sun.intensity = 0.5f;
  RenderView(view, items, std::span(&sun, 1), settings, globals, target);
  // Ambient 0.2 plus 0.5 from a light that meets the surface head on gives 0.7. A light's
  // direction is that of travel, the reverse of _TQSunDir.
  EXPECT_EQ(Centre(), Color32::From({0.7f, 0.7f, 0.7f, 1}));

  m->SetColor("_EmissionColor", {0, 0.3f, 0, 1});
  RenderView(view, items, std::span(&sun, 1), settings, globals, target);
  // Emission is added on top of the lighting: green goes from 0.7 to 1.0, the others stay.
  EXPECT_EQ(Centre(), Color32::From({0.7f, 1.0f, 0.7f, 1}));
}

TEST_F(RenderFixture, VertexColoursAndBlending) {
  Mesh quad = CreatePrimitiveMesh(PrimitiveType::Quad);
  quad.SetColors(std::vector<Color>(quad.vertexCount(), Color::green()));
  Draw(&quad, Make("Test/FlatColor", Color::white()), {0, 0, 2});
  Render();
  EXPECT_EQ(Centre(), kGreen);

  items.clear();
  Draw(Primitive(PrimitiveType::Quad), Make("Sprites/Default", {1, 0, 0, 0.5f}), {0, 0, 2});
  Render();
  Color32 c = Centre();
  // Half red over the blue background gives 127.5 in both red and blue, so 1 either way is
  // allowed.
  EXPECT_NEAR(c.r, 128, 1);
  EXPECT_EQ(c.g, 0);
  EXPECT_NEAR(c.b, 128, 1);
  // Infinity is what the clear left there.
  EXPECT_TRUE(std::isinf(target.GetDepth(32, 32))) << "blended draws leave depth alone";
}

TEST_F(RenderFixture, SharedEdgesAreDrawnOnceAndLeaveNoCracks) {
  // Half-transparent white over black: every covered pixel of a flat surface is
  // one layer, of a closed cube (both sides drawn) two; a double-drawn edge or a
  // crack between triangles shows as another value.
  view.backgroundColor = Color::black();
  view.fieldOfView = 90;
  struct Case {
    const char* what;
    PrimitiveType type;
    Quaternion rotation;
    Vector3 position, scale;
    float layers;
  };
  const Case cases[] = {
      {"plane of 200 triangles", PrimitiveType::Plane, Quaternion::Euler(-80, 10, 0), {0.1f, 0, 4}, {0.5f, 1, 0.5f}, 1},
      {"sphere", PrimitiveType::Sphere, Quaternion::Euler(10, 20, 30), {-0.2f, 0.1f, 3}, {3, 3, 3}, 2},
      {"cube", PrimitiveType::Cube, Quaternion::Euler(10, 20, 30), {0.2f, 0.1f, 2}, {0.9f, 0.9f, 0.9f}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items.clear();
    Draw(Primitive(c.type), Make("Sprites/Default", {1, 1, 1, 0.5f}), c.position, c.rotation, c.scale);
    Render();
    // One layer gives 255 * 0.5 = 127.5, two give 255 * 0.75 = 191.25. In the cube a third layer
    // would read about 223 and a missing one about 128.
    const float expected = 255.0f * (1.0f - std::pow(0.5f, c.layers));
    int covered = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        int r = At(x, y).r;
        if (r == 0) continue;
        ++covered;
        ASSERT_NEAR(r, expected, 1.5f) << "pixel " << x << "," << y;
      }
    // Keeps the test from passing on an empty picture, in which no pixel would be compared.
    EXPECT_GT(covered, 200);
  }
}

TEST_F(RenderFixture, SkipsBrokenGeometry) {
  Mesh broken = CreatePrimitiveMesh(PrimitiveType::Quad);
  auto vertices = broken.vertices();
  // Two triangles make up the quad and this vertex belongs to one of them, so the other can still
  // be drawn.
  vertices[1].x = std::nanf("");
  broken.SetVertices(vertices);
  Mesh shrunk = CreatePrimitiveMesh(PrimitiveType::Cube);
  shrunk.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});  // indices now point past the end
  Draw(&broken, Make("Unlit/Color", Color::red()), {0, 0, 2});
  Draw(&shrunk, Make("Unlit/Color", Color::red()), {0, 0, 2});
  Draw(nullptr, Make("Unlit/Color", Color::red()), {0, 0, 2});
  RenderStats stats = Render();
  // Three draws are queued and one counts as skipped. The quad is not that one, as its intact
  // triangle is still drawn.
  EXPECT_EQ(stats.drawsSkipped, 1u);
  EXPECT_EQ(stats.trianglesRasterized, 1u) << "only the quad's intact half";
}

TEST_F(RenderFixture, ClipsGeometryThatPassesBehindTheCamera) {
  view.position = {0, 1, 0};
  // The plane becomes 100 by 100 and reaches 50 behind the camera, which stands 1 above it. Points
  // behind the eye have no place in the image, so these triangles have to be cut before
  // projection.
  Draw(Primitive(PrimitiveType::Plane), Make("Unlit/Color", Color::green()), {0, 0, 0}, {}, {10, 1, 10});
  RenderStats stats = Render();
  EXPECT_GT(stats.trianglesRasterized, 0u);
  for (int x = 0; x < 64; x += 9) {
    EXPECT_EQ(At(x, 0), kGreen) << "floor below";
    EXPECT_EQ(At(x, 63), Color32::From(kBackground)) << "nothing above";
  }
}

TEST_F(RenderFixture, ClearModesAndThreadsDoNotChangeThePicture) {
  RenderTexture big(160, 120);
  auto checker = Checker(kRed, kGreen, kBlue32, {255, 255, 255, 255});
  checker->filterMode = FilterMode::Trilinear;
  checker->Apply();
  Material* m = Make("Test/UnlitTexture", Color::white(), checker);
  m->SetTextureScale("_MainTex", {8, 8});
  for (int i = 0; i < 12; ++i)
    Draw(Primitive(PrimitiveType::Cube), m, {static_cast<float>(i % 4) - 1.5f, static_cast<float>(i / 4) - 1, 4 + i * 0.3f},
         Quaternion::Euler(20.0f * i, 33.0f * i, 0));
  RenderView(view, items, {}, settings, globals, big, {1});
  // Copied out, because the next render overwrites the buffer.
  std::vector<Color32> one(big.colorBuffer().begin(), big.colorBuffer().end());
  // Seven divides neither 160 nor 120, so the work cannot be split into equal shares of rows or
  // columns.
  RenderView(view, items, {}, settings, globals, big, {7});
  std::vector<Color32> seven(big.colorBuffer().begin(), big.colorBuffer().end());
  EXPECT_EQ(one, seven);
  // Nor does the width of the vectors the pixel loop runs on.
  RenderView(view, items, {}, settings, globals, big, {1, false});
  EXPECT_EQ(std::vector<Color32>(big.colorBuffer().begin(), big.colorBuffer().end()), one);

  // Depth-only clear keeps the colour; nothing-clear keeps depth too.
  items.clear();
  view.clearFlags = ClearMode::Depth;
  RenderView(view, items, {}, settings, globals, big, {1});
  // Nothing is queued, so the buffer matches only if the clear left the colour as it was.
  EXPECT_EQ(std::vector<Color32>(big.colorBuffer().begin(), big.colorBuffer().end()), one);
}

TEST_F(RenderFixture, CaptureOfATestSceneEncodesToPng) {
  RenderTexture capture(320, 240);
  Material sky(registry.Find("Skybox/Procedural"));
  sky.SetColor("_SkyTint", {0.55f, 0.65f, 0.85f, 1});
  sky.SetColor("_GroundColor", {0.35f, 0.38f, 0.32f, 1});
  sky.SetFloat("_Exposure", 1.35f);
  settings.skybox = std::make_shared<Material>(sky);
  settings.fog = true;
  settings.fogMode = FogMode::Linear;
  // The cube checked below is about 6 m from the camera, short of where the fog starts, so it
  // keeps its red.
  settings.fogStartDistance = 16;
  settings.fogEndDistance = 72;
  settings.fogColor = {0.64f, 0.74f, 0.80f, 1};
  globals.SetGlobalFloat("_TQAmbient", 0.42f);
  globals.SetGlobalColor("_TQSunColor", {1.05f, 0.96f, 0.82f, 1});
  globals.SetGlobalVector("_TQSunDir", Vector4{0.3f, 0.8f, -0.5f, 0});
  view.clearFlags = ClearMode::Skybox;
  view.position = {0, 1.6f, -4};
  view.rotation = Quaternion::Euler(10, 0, 0);

  auto checker = Checker({200, 200, 200, 255}, {90, 90, 90, 255}, {90, 90, 90, 255}, {200, 200, 200, 255});
  checker->filterMode = FilterMode::Trilinear;
  checker->Apply();
  Material* floor = Make("Test/SunlitTexture", Color::white(), checker);
  floor->SetTextureScale("_MainTex", {20, 20});
  // The floor lies at y = 0, and the shapes stand on it with centres raised by half their height:
  // 0.5 for the cube, 0.75 for the sphere, 1 for the capsule and cylinder.
  Draw(Primitive(PrimitiveType::Plane), floor, {}, {}, {10, 1, 10});
  Draw(Primitive(PrimitiveType::Cube), Make("Test/SunlitTexture", {0.9f, 0.2f, 0.2f, 1}), {-1.5f, 0.5f, 2},
       Quaternion::Euler(0, 30, 0));
  Draw(Primitive(PrimitiveType::Sphere), Make("Test/SunlitTexture", {0.2f, 0.5f, 0.9f, 1}), {1.2f, 0.75f, 1.5f}, {},
       {1.5f, 1.5f, 1.5f});
  Draw(Primitive(PrimitiveType::Capsule), Make("Test/SunlitTexture", {0.95f, 0.55f, 0.08f, 1}), {0, 1, 6});
  Draw(Primitive(PrimitiveType::Cylinder), Make("Unlit/Color", {0.3f, 0.8f, 0.3f, 1}), {3, 1, 12});
  RenderView(view, items, {}, settings, globals, capture, {4});

  std::string png = EncodeToPNG(capture.ReadPixels(TextureFormat::RGB24));
  std::filesystem::path file = testing_support::FreshDir("render-capture") / "render_capture.png";
  // The temporary stream is closed at the end of this statement, so the file is complete when it
  // is read back.
  std::ofstream(file, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));

  Texture2D back(1, 1);
  std::ifstream in(file, std::ios::binary);
  std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(LoadImage(back, {reinterpret_cast<const std::uint8_t*>(read.data()), read.size()}));
  EXPECT_EQ(back.width(), 320);
  EXPECT_EQ(back.height(), 240);
  // Row 239 is the top here too. PNG stores the top row first, so encoding and decoding have to
  // agree on turning the rows over.
  Color top = back.GetPixel(160, 239);
  EXPECT_GT(top.b, top.r) << "sky at the top";
  Color cube = back.GetPixel(95, 95);
  EXPECT_GT(cube.r, cube.b) << "the red cube at the lower left";
}

}  // namespace
}  // namespace engine
