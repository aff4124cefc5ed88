/*
 * Checks what cameras draw, how captures are written to PNG, which camera counts as main, and how
 * primitives, materials, meshes and bounds behave. Most rendering tests place a camera in front of
 * a cube at the origin, render into a small texture and judge the centre pixel against the
 * background. The helpers create objects in the current player, so a PlayerScope must be open. The
 * fixture holds one for its own player, and tests that use further players open nested ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Capture.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/SkinnedMeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// Has no red or green, so a red or green cube at the centre cannot be mistaken for it.
const Color kBackground{0, 0, 0.4f, 1};

// A camera at z = -5 looking at the origin along +z, a light shining the same way.
Camera* AddCamera(const std::string& name = "Main Camera", bool tagged = true) {
  GameObject* go = GameObject::Create(name);
  if (tagged) go->tag = "MainCamera";
  go->transform().set_position({0, 0, -5});
  auto* camera = go->AddComponent<Camera>();
  camera->clearFlags = CameraClearFlags::SolidColor;
  camera->backgroundColor = kBackground;
  return camera;
}

// Relies on the defaults of a new light and an unrotated object, which light the cube face the
// camera sees.
void AddSun() { GameObject::Create("Sun")->AddComponent<Light>(); }

GameObject* AddCube(Color color) {
  GameObject* cube = CreatePrimitive(PrimitiveType::Cube);
  // Asking for material() gives the cube its own copy, so the tint does not reach other primitives
  // that share the default material.
  cube->GetComponent<MeshRenderer>()->material()->set_color(color);
  return cube;
}

Color Centre(const RenderTexture& t) { return t.GetPixel(t.width() / 2, t.height() / 2).ToColor(); }

// Compares red, green and blue and ignores alpha. The default tolerance of 0.02 is about five
// steps of an 8-bit channel.
bool Near(Color a, Color b, float tolerance = 0.02f) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = testing_support::MakePlayer("gfx");
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
  }
  void TearDown() override {
    // The scope closes while its player still exists. The folder's path is copied before the
    // player goes, and the folder is removed only after that.
    scope_.reset();
    auto dir = player_->dataDir();
    player_.reset();
    std::filesystem::remove_all(dir);
  }

  std::unique_ptr<Player> player_;
  // Declared after the player so that it is destroyed first, even when TearDown has not run.
  std::unique_ptr<PlayerScope> scope_;
};

TEST_F(GraphicsTest, CaptureWritesOpaquePngOfTheMainCamera) {
  AddCamera();
  AddSun();
  AddCube(Color::red());
  // The test does not create the shots folder itself; the capture has to.
  auto file = player_->dataDir() / "shots" / "cube.png";

  std::string error;
  ASSERT_TRUE(CaptureMainCamera(*player_, file, 160, 120, &error)) << error;

  auto bytes = ReadFileBytes(file);
  ASSERT_TRUE(bytes);
  // The starting size does not matter, because loading replaces both the size and the format.
  Texture2D picture(2, 2);
  auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  ASSERT_TRUE(LoadImage(picture, span, &error)) << error;
  EXPECT_EQ(picture.width(), 160);
  EXPECT_EQ(picture.height(), 120);
  EXPECT_EQ(picture.format(), TextureFormat::RGB24);  // no alpha channel to leave holes in
  Color centre = picture.GetPixel(80, 60);
  EXPECT_GT(centre.r, 0.9f);
  EXPECT_LT(centre.g, 0.05f);
  EXPECT_LT(centre.b, 0.05f);
  // A pixel near the corner lies outside the cube, so it shows the background.
  EXPECT_TRUE(Near(picture.GetPixel(2, 2), kBackground));
  // The camera's background alpha is 1 here; an alpha-0 background must still come out opaque.
  Camera::main()->backgroundColor.a = 0;
  ASSERT_TRUE(CaptureMainCamera(*player_, file, 8, 8, &error)) << error;
  bytes = ReadFileBytes(file);
  ASSERT_TRUE(LoadImage(picture, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())));
  EXPECT_EQ(picture.format(), TextureFormat::RGB24);
}

TEST_F(GraphicsTest, CaptureFailsClearly) {
  std::string error;
  auto file = player_->dataDir() / "none.png";
  EXPECT_FALSE(CaptureMainCamera(*player_, file, 64, 64, &error));
  EXPECT_EQ(error, "no camera to capture");
  AddCamera();
  // Covers a zero width, a negative height and a width one above the largest texture size.
  for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {Texture2D::kMaxSize + 1, 10}}) {
    // Emptied each time so that the message of an earlier size cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(CaptureMainCamera(*player_, file, w, h, &error)) << w << "x" << h;
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  // A folder where the file should go is a write failure, not a success.
  std::filesystem::create_directories(file);
  EXPECT_FALSE(CaptureMainCamera(*player_, file, 8, 8, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(GraphicsTest, OnlyActiveEnabledVisibleRenderersAreDrawn) {
  // One row of the table: a change made to a finished scene, and whether the cube should still be
  // seen. The lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* what;
    void (*change)(GameObject& cube, Camera& camera);
    bool drawn;
  };
  const Case cases[] = {
      {"plain", [](GameObject&, Camera&) {}, true},
      {"object inactive", [](GameObject& c, Camera&) { c.SetActive(false); }, false},
      {"parent inactive",
       [](GameObject& c, Camera&) {
         GameObject* parent = GameObject::Create("Parent");
         c.transform().SetParent(&parent->transform());
         parent->SetActive(false);
       },
       false},
      {"renderer disabled", [](GameObject& c, Camera&) { c.GetComponent<MeshRenderer>()->set_enabled(false); }, false},
      {"shadows only",
       [](GameObject& c, Camera&) {
         c.GetComponent<MeshRenderer>()->shadowCastingMode = ShadowCastingMode::ShadowsOnly;
       },
       false},
      {"layer culled",
       [](GameObject& c, Camera& cam) {
         c.layer = 5;
         cam.cullingMask = ~(1 << 5);
       },
       false},
      {"other layer kept",
       [](GameObject& c, Camera& cam) {
         c.layer = 4;
         // The mask has one bit per layer. With only bit 5 cleared, a cube on layer 5 is skipped,
         // while one on layer 4 is drawn.
         cam.cullingMask = ~(1 << 5);
       },
       true},
      {"no mesh", [](GameObject& c, Camera&) { c.GetComponent<MeshFilter>()->set_sharedMesh(nullptr); }, false},
      {"no material", [](GameObject& c, Camera&) { c.GetComponent<MeshRenderer>()->set_sharedMaterials({}); }, false},
      {"destroyed", [](GameObject& c, Camera&) { Object::Destroy(&c); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a player of its own, so one change cannot affect the next row. Its scope nests
    // inside the fixture's.
    auto p = testing_support::MakePlayer("vis");
    p->Boot();
    PlayerScope scope(*p);
    Camera* camera = AddCamera();
    camera->targetTexture = std::make_shared<RenderTexture>(32, 32);
    AddSun();
    GameObject* cube = AddCube(Color::green());
    c.change(*cube, *camera);
    // No frame is stepped after the change, so each change, the destruction included, has to take
    // effect at once.
    camera->Render();
    // The two checks complement each other: a hidden cube must leave the plain background, and a
    // drawn one must also be properly lit. A cube drawn black would pass the first and fail the
    // second.
    EXPECT_EQ(Near(Centre(*camera->targetTexture), kBackground), !c.drawn);
    EXPECT_EQ(Centre(*camera->targetTexture).g > 0.9f, c.drawn);
  }
}

TEST_F(GraphicsTest, RenderFillsOnlyTheTargetTexture) {
  Camera* camera = AddCamera();
  AddSun();
  AddCube(Color::red());
  // No target: nothing to draw into, and no harm done.
  EXPECT_EQ(camera->Render().trianglesSubmitted, 0u);

  camera->targetTexture = std::make_shared<RenderTexture>(40, 20);
  EXPECT_GT(camera->Render().trianglesRasterized, 0u);
  EXPECT_GT(Centre(*camera->targetTexture).r, 0.9f);

  // A capture renders into its own texture and leaves the camera's target as it was.
  auto pixels = [&] {
    auto span = camera->targetTexture->colorBuffer();
    // Copies the pixels, because the span only views the live buffer and would show later changes
    // on both sides of the comparison.
    return std::vector<Color32>(span.begin(), span.end());
  };
  auto before = pixels();
  auto* renderer = FindObjectOfType<MeshRenderer>();
  // Recoloured before the capture, so that a capture drawing into the camera's own target would
  // turn its red pixels blue and be noticed.
  renderer->material()->set_color(Color::blue());
  std::string error;
  ASSERT_TRUE(CaptureMainCamera(*player_, player_->dataDir() / "c.png", 16, 16, &error)) << error;
  EXPECT_EQ(pixels(), before);
  EXPECT_EQ(camera->targetTexture->width(), 40);
}

TEST_F(GraphicsTest, MainCameraRules) {
  EXPECT_EQ(Camera::main(), nullptr);
  Camera* untagged = AddCamera("Side", false);
  EXPECT_EQ(Camera::main(), nullptr);
  EXPECT_EQ(CaptureCamera(*player_), untagged);  // no main camera: the first one

  // This camera and the next carry the main tag, but one is disabled and the other sits on an
  // inactive object, so neither may be chosen.
  Camera* disabled = AddCamera("Off");
  disabled->set_enabled(false);
  Camera* hidden = AddCamera("Hidden");
  hidden->gameObject().SetActive(false);
  EXPECT_EQ(Camera::main(), nullptr);

  Camera* first = AddCamera("First");
  Camera* second = AddCamera("Second");
  EXPECT_EQ(Camera::main(), first);
  EXPECT_EQ(CaptureCamera(*player_), first);
  // The list leaves out the disabled and the hidden camera and keeps the rest in the order of
  // their creation.
  EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{untagged, first, second}));

  first->gameObject().tag = "Untagged";
  EXPECT_EQ(Camera::main(), second);
  disabled->set_enabled(true);
  // Once enabled again it comes ahead of Second, because it was created earlier; the time of
  // enabling does not count.
  EXPECT_EQ(Camera::main(), disabled);
  // No frame is stepped here, so the lookup below must skip a destroyed camera at once.
  Object::Destroy(&disabled->gameObject());
  EXPECT_EQ(Camera::main(), second);
}

TEST_F(GraphicsTest, PlayersKeepTheirOwnLookAndShaders) {
  auto other = testing_support::MakePlayer("gfx2");
  other->Boot();
  // Prepares a player inside a scope that ends on return. The camera belongs to the player's
  // scene, so the returned pointer stays usable.
  auto setUp = [](Player& p, Color ambient) {
    PlayerScope scope(p);
    Graphics& g = Graphics::Current();
    g.renderSettings.ambientMode = AmbientMode::Flat;
    g.renderSettings.ambientLight = ambient;
    Camera* camera = AddCamera();
    camera->targetTexture = std::make_shared<RenderTexture>(16, 16);
    AddCube(Color::white());  // no light: only the ambient shows
    return camera;
  };
  Camera* a = setUp(*player_, {0.2f, 0.2f, 0.2f, 1});
  Camera* b = setUp(*other, {0.6f, 0.4f, 0.2f, 1});
  {
    // Both looks were set before either render. If settings were shared, the second player's
    // ambient colour would show in both pictures.
    PlayerScope scope(*other);
    b->Render();
  }
  a->Render();
  EXPECT_TRUE(Near(Centre(*a->targetTexture), {0.2f, 0.2f, 0.2f, 1})) << Centre(*a->targetTexture).r;
  EXPECT_TRUE(Near(Centre(*b->targetTexture), {0.6f, 0.4f, 0.2f, 1})) << Centre(*b->targetTexture).r;

  // Shader lookups and global values are per player too.
  Graphics::Current().shaders.Remove("Unlit/Color");
  Shader::SetGlobalColor("_TQSunColor", Color::red());
  EXPECT_EQ(Shader::Find("Unlit/Color"), nullptr);
  ASSERT_NE(Shader::Find("Standard"), nullptr);
  EXPECT_EQ(Shader::Find("Standard")->name(), "Standard");
  // From here to the end of the test the other player is current, so the first one's globals are
  // reached through Graphics::Of.
  PlayerScope scope(*other);
  EXPECT_NE(Shader::Find("Unlit/Color"), nullptr);
  EXPECT_FALSE(Graphics::Current().globals.FindVector("_TQSunColor"));
  EXPECT_TRUE(Graphics::Of(*player_).globals.FindVector("_TQSunColor"));
}

TEST_F(GraphicsTest, PrimitivesCarryNameMeshMaterialAndCollider) {
  // One row per primitive type, with its expected object name and a check of the collider that
  // belongs to it.
  struct Case {
    PrimitiveType type;
    const char* name;
    bool (*hasCollider)(GameObject&);
  };
  const Case cases[] = {
      {PrimitiveType::Sphere, "Sphere",
       [](GameObject& g) { return g.GetComponent<SphereCollider>() && g.GetComponent<SphereCollider>()->radius == 0.5f; }},
      {PrimitiveType::Capsule, "Capsule", [](GameObject& g) { return g.GetComponent<CapsuleCollider>() != nullptr; }},
      {PrimitiveType::Cylinder, "Cylinder", [](GameObject& g) { return g.GetComponent<CapsuleCollider>() != nullptr; }},
      {PrimitiveType::Cube, "Cube",
       [](GameObject& g) { return g.GetComponent<BoxCollider>() && g.GetComponent<BoxCollider>()->size == Vector3::one(); }},
      {PrimitiveType::Plane, "Plane",
       [](GameObject& g) {
         // The collider must use the very mesh that is drawn, so this compares the pointers and
         // not just the presence of a collider.
         return g.GetComponent<MeshCollider>() &&
                g.GetComponent<MeshCollider>()->sharedMesh == g.GetComponent<MeshFilter>()->sharedMesh();
       }},
      {PrimitiveType::Quad, "Quad", [](GameObject& g) { return g.GetComponent<MeshCollider>() != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* go = CreatePrimitive(c.type);
    EXPECT_EQ(go->name(), c.name);
    // All primitives stay in the same player, and the lookup by name works because each name
    // occurs once.
    EXPECT_EQ(GameObject::Find(c.name), go);
    ASSERT_TRUE(go->GetComponent<MeshFilter>() && go->GetComponent<MeshFilter>()->sharedMesh());
    EXPECT_GT(go->GetComponent<MeshFilter>()->sharedMesh()->vertexCount(), 0u);
    auto material = go->GetComponent<MeshRenderer>()->sharedMaterial();
    ASSERT_TRUE(material && material->shader());
    EXPECT_EQ(material->shader()->name(), "Standard");
    EXPECT_TRUE(c.hasCollider(*go));
    // Asking for the base type counts colliders of every kind, so an extra one of another type
    // would be found.
    EXPECT_EQ(go->GetComponents<Collider>().size(), 1u);
  }
}

TEST_F(GraphicsTest, SharedAssetsAreCopiedOnlyWhenOneObjectAsksForItsOwn) {
  GameObject* a = CreatePrimitive(PrimitiveType::Cube);
  GameObject* b = CreatePrimitive(PrimitiveType::Cube);
  auto* ra = a->GetComponent<MeshRenderer>();
  auto* rb = b->GetComponent<MeshRenderer>();
  ASSERT_EQ(ra->sharedMaterial(), rb->sharedMaterial());
  ASSERT_EQ(a->GetComponent<MeshFilter>()->sharedMesh(), b->GetComponent<MeshFilter>()->sharedMesh());

  // The first call copies the shared material, marks the copy's name and makes it this renderer's
  // own. Later calls return that copy, so edits through it leave the other cube white.
  auto own = ra->material();
  EXPECT_NE(own, rb->sharedMaterial());
  EXPECT_EQ(own->name, "Default-Material (Instance)");
  EXPECT_EQ(ra->material(), own);  // copied once
  own->set_color(Color::red());
  EXPECT_EQ(rb->sharedMaterial()->color(), Color::white());

  // A material given as this renderer's own is not copied again.
  auto given = std::make_shared<Material>(Shader::Find("Unlit/Color"));
  rb->set_material(given);
  EXPECT_EQ(rb->material(), given);

  // A skinned renderer copies the same way.
  auto tint = std::make_shared<Material>(Shader::Find("Standard"));
  tint->name = "Tint";
  auto* skinned = GameObject::Create("Skin")->AddComponent<SkinnedMeshRenderer>();
  auto* other = GameObject::Create("Other Skin")->AddComponent<SkinnedMeshRenderer>();
  skinned->set_sharedMaterials({tint});
  other->set_sharedMaterials({tint});
  // Asking for the whole list replaces each shared entry with a copy, while the other renderer
  // keeps the original tint.
  auto mine = skinned->materials();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_NE(mine[0], tint);
  EXPECT_EQ(mine[0]->name, "Tint (Instance)");
  EXPECT_EQ(skinned->materials()[0], mine[0]);  // copied once
  mine[0]->set_color(Color::red());
  EXPECT_EQ(tint->color(), Color::white());
  EXPECT_EQ(other->sharedMaterials()[0], tint);

  // Meshes follow the same rule: the first call copies, the second returns the same copy, and the
  // equal vertex count shows the copy has its content.
  auto mesh = a->GetComponent<MeshFilter>()->mesh();
  EXPECT_NE(mesh, b->GetComponent<MeshFilter>()->sharedMesh());
  EXPECT_EQ(a->GetComponent<MeshFilter>()->mesh(), mesh);
  EXPECT_EQ(mesh->vertexCount(), b->GetComponent<MeshFilter>()->sharedMesh()->vertexCount());
}

TEST_F(GraphicsTest, PropertyBlockAndExtraSubmeshMaterials) {
  Camera* camera = AddCamera();
  camera->targetTexture = std::make_shared<RenderTexture>(16, 16);
  AddSun();
  GameObject* cube = AddCube(Color::red());
  auto* renderer = cube->GetComponent<MeshRenderer>();
  MaterialPropertyBlock block;
  block.SetColor("_Color", Color::green());
  // The block overrides the colour for this renderer when it draws. The cube comes out green
  // although its material stays red.
  renderer->SetPropertyBlock(block);
  camera->Render();
  EXPECT_GT(Centre(*camera->targetTexture).g, 0.9f);
  EXPECT_LT(Centre(*camera->targetTexture).r, 0.05f);
  EXPECT_EQ(renderer->material()->color(), Color::red());  // the material itself is untouched

  // A second material on a one-submesh mesh draws the same submesh again.
  renderer->SetPropertyBlock({});
  std::size_t once = camera->Render().trianglesSubmitted;
  // Three indices make one triangle, so 36 indices would count as 12. The number submitted covers
  // the whole mesh, including faces turned away from the camera.
  EXPECT_EQ(once, cube->GetComponent<MeshFilter>()->sharedMesh()->triangles().size() / 3);
  renderer->set_sharedMaterials({renderer->sharedMaterial(), std::make_shared<Material>(Shader::Find("Unlit/Color"))});
  // One submesh with two materials is submitted once for each, so the count doubles.
  EXPECT_EQ(camera->Render().trianglesSubmitted, 2 * once);
}

TEST_F(GraphicsTest, SkyClearUsesTheSceneSkyMaterial) {
  Camera* camera = AddCamera();
  camera->clearFlags = CameraClearFlags::Skybox;
  camera->targetTexture = std::make_shared<RenderTexture>(16, 64);
  auto sky = std::make_shared<Material>(Shader::Find("Skybox/Procedural"));
  sky->SetColor("_SkyTint", {0.2f, 0.4f, 0.9f, 1});
  sky->SetColor("_GroundColor", {0.4f, 0.3f, 0.1f, 1});
  // The wide angle makes the outer rows look well above and below the horizon. Row 63 is the top
  // of the picture and row 0 the bottom.
  camera->fieldOfView = 120;
  Graphics::Current().renderSettings.skybox = sky;
  camera->Render();
  Color top = camera->targetTexture->GetPixel(8, 63).ToColor();
  Color bottom = camera->targetTexture->GetPixel(8, 0).ToColor();
  // Compares channels within a pixel instead of exact values: the sky tint has more blue than red,
  // and the ground colour more red than blue.
  EXPECT_GT(top.b, top.r);
  EXPECT_GT(bottom.r, bottom.b);

  // Without a sky material the clear falls back to the background colour.
  Graphics::Current().renderSettings.skybox = nullptr;
  camera->Render();
  EXPECT_TRUE(Near(Centre(*camera->targetTexture), kBackground));
}

TEST_F(GraphicsTest, RendererBoundsFollowTheTransform) {
  GameObject* cube = CreatePrimitive(PrimitiveType::Cube);
  cube->transform().set_position({1, 2, 3});
  cube->transform().set_localScale({2, 4, 2});
  cube->transform().set_eulerAngles({0, 45, 0});
  // The bounds are aligned to the world axes, and extents are half sizes. A height scale of 4
  // gives 2, and the turned square reaches 1 * cos 45 + 1 * sin 45, about 1.414, along x.
  Bounds b = cube->GetComponent<MeshRenderer>()->bounds();
  EXPECT_NEAR(b.center.x, 1, 1e-4f);
  EXPECT_NEAR(b.center.y, 2, 1e-4f);
  EXPECT_NEAR(b.extents.y, 2, 1e-4f);
  EXPECT_NEAR(b.extents.x, std::sqrt(2.0f), 1e-4f);  // a 2 m square turned 45 degrees
}

}  // namespace
