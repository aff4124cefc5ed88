/*
 * Checks the two looks a scene can be given, a flat indoor one and an open blue sky, on the render
 * settings and on the cameras. Each test first builds cameras and leaves unsuitable settings
 * behind, applies a look, then reads back the fields or the pixels of a captured picture. Settings
 * and cameras belong to the fixture's player, so the looks can be applied one after the other
 * within a test without reaching the next. The last two tests follow the same state into the end
 * of the intro and into the choice of the camera that hears the narration.
 */
#include <gtest/gtest.h>

#include "app/intro/TarvelEarthLanding360.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/looks/TarvelStreamingTex.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/audio/AudioSource.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Capture.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::Camera;
using engine::CameraClearFlags;
using engine::Color;
using engine::GameObject;
using Tarvel::UI::TarvelReceptionLook;

// Members are set up in the order they are declared, and that order is needed: the player boots,
// the scope makes it current, and only then can the reference to the current render settings be
// taken.
struct ReceptionLookTest : ::testing::Test {
  std::unique_ptr<engine::Player> player = [] {
    auto p = testing_support::MakePlayer("look");
    p->Boot();
    return p;
  }();
  engine::PlayerScope scope{*player};
  engine::RenderSettings& rs = engine::Graphics::Current().renderSettings;

  // The far plane is a parameter because the looks treat near and far ones differently; the tag is
  // what makes a camera the main one.
  Camera* AddCamera(const std::string& name, float far, bool tagged = false) {
    GameObject* go = GameObject::Create(name);
    if (tagged) go->tag = "MainCamera";
    auto* cam = go->AddComponent<Camera>();
    cam->farClipPlane = far;
    return cam;
  }
  // Whatever a scene left behind: a sky, fog, sky ambient.
  void DirtySettings() {
    // Each value differs from what the indoor look demands, so a setting the look forgets to write
    // shows up as a failure.
    rs.skybox = std::make_shared<engine::Material>(engine::Shader::Find("Skybox/Procedural"));
    rs.fog = true;
    rs.ambientMode = engine::AmbientMode::Skybox;
    rs.ambientLight = Color::red();
    rs.subtractiveShadowColor = Color::white();
  }
  // The counterpart of DirtySettings: it reads back the same settings, so a new one should be
  // added to both.
  void ExpectIndoorSettings() {
    EXPECT_EQ(rs.skybox, nullptr);
    EXPECT_EQ(rs.ambientMode, engine::AmbientMode::Flat);
    EXPECT_EQ(rs.ambientLight, TarvelReceptionLook::Ambient);
    EXPECT_FALSE(rs.fog);
    EXPECT_EQ(rs.subtractiveShadowColor, Color::black());
  }
  // Pixel (x, y) from the top left of a PNG file.
  static Color At(const engine::Texture2D& t, int x, int yFromTop) {
    // Texture rows count from the bottom. In a picture 48 high, row 0 from the top is y 47, row 23
    // is y 24 and row 47 is y 0.
    return t.GetPixel(x, t.height() - 1 - yFromTop);
  }
  // Goes the whole way through a PNG file: the main camera is captured, the file read back and
  // decoded. The 2x2 size is a placeholder that the decoded picture replaces.
  engine::Texture2D Capture(int w, int h) {
    auto png = testing_support::FreshDir("look-shot") / "shot.png";
    std::string error;
    EXPECT_TRUE(engine::CaptureMainCamera(*player, png, w, h, &error)) << error;
    auto bytes = engine::ReadFileBytes(png);
    engine::Texture2D t(2, 2);
    // If the file could not be read, the left side stops the expression before the empty result is
    // dereferenced.
    EXPECT_TRUE(bytes && engine::LoadImage(t, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                          bytes->size())));
    return t;
  }
};

// Four cameras mark out who is reached: a switched-off camera component still gets the look, while
// a camera on an inactive object is passed over.
TEST_F(ReceptionLookTest, IndoorLookOnSettingsAndEveryCameraOfAnActiveObject) {
  DirtySettings();
  Camera* shortFar = AddCamera("Short", 30);
  Camera* longFar = AddCamera("Long", 60);
  Camera* switchedOff = AddCamera("Off", 10);
  switchedOff->set_enabled(false);
  Camera* hidden = AddCamera("Hidden", 10);
  hidden->gameObject().SetActive(false);

  TarvelReceptionLook::ApplyAllCameras();
  ExpectIndoorSettings();
  for (Camera* cam : {shortFar, longFar, switchedOff}) {
    EXPECT_EQ(cam->clearFlags, CameraClearFlags::SolidColor) << cam->gameObject().name();
    EXPECT_EQ(cam->backgroundColor, TarvelReceptionLook::ClearColor);
    EXPECT_FLOAT_EQ(cam->nearClipPlane, 0.05f);
  }
  // The far plane is not simply raised to 80: 30 and 10 become 80, but 60 is left at 60.
  EXPECT_FLOAT_EQ(shortFar->farClipPlane, 80);
  EXPECT_FLOAT_EQ(longFar->farClipPlane, 60);
  EXPECT_FLOAT_EQ(switchedOff->farClipPlane, 80);
  // Untouched: still the clear flags of a new camera and the far plane of 10 it was given.
  EXPECT_EQ(hidden->clearFlags, CameraClearFlags::Skybox);
  EXPECT_FLOAT_EQ(hidden->farClipPlane, 10);

  // Applying the look to no camera must be harmless; the test passes by getting beyond this line.
  TarvelReceptionLook::ApplyCamera(nullptr);
  EXPECT_EQ(TarvelReceptionLook::UiPanel, (Color{0.12f, 0.12f, 0.14f, 0.94f}));
}

TEST_F(ReceptionLookTest, OpenBlueSkyMadeOnceAndSetOnEveryCamera) {
  DirtySettings();
  Camera* mid = AddCamera("Mid", 60);
  Camera* deep = AddCamera("Deep", 300);
  TarvelReceptionLook::ApplyOpenBlueSky();
  auto sky = TarvelReceptionLook::OpenSkyMaterial();
  ASSERT_TRUE(sky);
  EXPECT_EQ(sky->name, "TQ_OpenBlueSky");
  EXPECT_EQ(sky->shader()->name(), "Skybox/Procedural");
  EXPECT_EQ(sky->GetColor("_SkyTint"), (Color{0.55f, 0.65f, 0.85f, 1}));
  EXPECT_EQ(sky->GetColor("_GroundColor"), (Color{0.35f, 0.38f, 0.32f, 1}));
  EXPECT_FLOAT_EQ(sky->GetFloat("_Exposure"), 1.35f);
  EXPECT_FLOAT_EQ(sky->GetFloat("_AtmosphereThickness"), 0.95f);
  EXPECT_FLOAT_EQ(sky->GetFloat("_SunSize"), 0.04f);
  EXPECT_FLOAT_EQ(sky->GetFloat("_SunSizeConvergence"), 5);
  // Compares pointers: the scene must hold this very material, not one that looks alike.
  EXPECT_EQ(rs.skybox, sky);
  EXPECT_EQ(rs.ambientMode, engine::AmbientMode::Skybox);
  EXPECT_FLOAT_EQ(rs.ambientIntensity, 1.05f);
  EXPECT_FALSE(rs.fog);
  EXPECT_EQ(rs.subtractiveShadowColor, Color::black());
  for (Camera* cam : {mid, deep}) {
    EXPECT_EQ(cam->clearFlags, CameraClearFlags::Skybox);
    EXPECT_FLOAT_EQ(cam->nearClipPlane, 0.05f);
  }
  // The open sky needs more depth than the room: 60 is raised to 200, while 300 is already enough
  // and stays.
  EXPECT_FLOAT_EQ(mid->farClipPlane, 200);
  EXPECT_FLOAT_EQ(deep->farClipPlane, 300);

  // Indoors and out again: still the one material.
  TarvelReceptionLook::ApplyAllCameras();
  TarvelReceptionLook::ApplyOpenBlueSky();
  EXPECT_EQ(rs.skybox, sky);
  EXPECT_EQ(TarvelReceptionLook::OpenSkyMaterial(), sky);
}

TEST_F(ReceptionLookTest, MissingSkyShaderKeepsTheSceneSkyAndAppliesTheRest) {
  // The shader has to go before the sky is first asked for, since a material once made is kept and
  // used again.
  engine::Graphics::Current().shaders.Remove("Skybox/Procedural");
  auto sceneSky = std::make_shared<engine::Material>(engine::Shader::Find("Unlit/Texture"));
  rs.skybox = sceneSky;
  rs.fog = true;
  Camera* cam = AddCamera("Cam", 50);
  TarvelReceptionLook::ApplyOpenBlueSky();
  EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning,
                                     "[Tarvel Look] Skybox/Procedural missing — keeping scene skybox"));
  EXPECT_EQ(TarvelReceptionLook::OpenSkyMaterial(), nullptr);
  // The scene's own sky survives, but fog, ambient intensity and far plane (50 to 200) are still
  // set: a missing shader does not end the look early.
  EXPECT_EQ(rs.skybox, sceneSky);
  EXPECT_FALSE(rs.fog);
  EXPECT_FLOAT_EQ(rs.ambientIntensity, 1.05f);
  EXPECT_FLOAT_EQ(cam->farClipPlane, 200);
}

// What a capture of the main camera shows under each look.
TEST_F(ReceptionLookTest, CapturesShowTheSkyGradientAndTheIndoorWall) {
  Camera* cam = AddCamera("Main Camera", 1000, true);
  TarvelReceptionLook::ApplyOpenBlueSky();
  engine::Texture2D sky = Capture(64, 48);
  ASSERT_EQ(sky.width(), 64);
  // Three samples down the middle column: the top row, the row just above half of 48, where a
  // level camera has its horizon, and the bottom row. They are compared with each other, so the
  // exact shades may change.
  const Color top = At(sky, 32, 0), horizon = At(sky, 32, 23), bottom = At(sky, 32, 47);
  EXPECT_GT(top.b - top.r, 0.25f);                  // a deep blue overhead
  EXPECT_GT(horizon.r + horizon.g, top.r + top.g);  // paling towards the horizon
  EXPECT_LT(bottom.r + bottom.g + bottom.b, horizon.r + horizon.g + horizon.b);
  EXPECT_GT(bottom.g, bottom.b);                    // the greyish-green ground below
  EXPECT_EQ(At(sky, 0, 0), At(sky, 63, 0));         // the sky does not depend on the heading

  // Indoors: a cream wall ahead on the clear colour.
  TarvelReceptionLook::ApplyAllCameras();
  // Three units back, the quad covers the middle of the picture and not its corners, so one
  // capture shows both the wall and the clear colour.
  cam->transform().set_position({0, 0, -3});
  GameObject* wall = engine::CreatePrimitive(engine::PrimitiveType::Quad);
  auto picture = Tarvel::UI::TarvelStreamingTex::LoadJpg("RxWallCream.jpg", engine::TextureWrapMode::Repeat);
  ASSERT_TRUE(picture);
  wall->GetComponent<engine::MeshRenderer>()->set_sharedMaterial(
      Tarvel::UI::TarvelTexturedUnlit::CreateTiled(picture, 3, 2));
  engine::Texture2D room = Capture(64, 48);
  const Color centre = At(room, 32, 24), corner = At(room, 0, 0);
  // The middle should read as the average colour of the cream picture; the wide tolerance leaves
  // room for its grain. The corner is plain clear colour and is held to 0.01.
  EXPECT_NEAR(centre.r, 0.84f, 0.08f);
  EXPECT_NEAR(centre.g, 0.79f, 0.08f);
  EXPECT_NEAR(centre.b, 0.71f, 0.08f);
  EXPECT_NEAR(corner.r, TarvelReceptionLook::ClearColor.r, 0.01f);
  EXPECT_NEAR(corner.g, TarvelReceptionLook::ClearColor.g, 0.01f);
  EXPECT_NEAR(corner.b, TarvelReceptionLook::ClearColor.b, 0.01f);
}

TEST_F(ReceptionLookTest, EndingTheIntroLeavesTheIndoorLook) {
  // A Ref turns false once its object is destroyed, which a raw pointer could not tell. The intro
  // did not make this root itself, yet its cleanup has to remove it.
  engine::Ref<GameObject> root(GameObject::Create("TQ_EarthLanding360"));  // a handle taken while it lives
  DirtySettings();
  auto* intro = GameObject::Create("TarvelEarthLanding360")->AddComponent<Tarvel::UI::TarvelEarthLanding360>();
  intro->CleanupVisuals();
  ExpectIndoorSettings();
  // The root is checked after a frame has run, to give the destruction time to take effect.
  player->Step();
  EXPECT_FALSE(root);
}

// The head camera is the main camera itself, not any object that merely carries the tag.
TEST_F(ReceptionLookTest, HeadCameraIsTheMainCamera) {
  using Tarvel::Audio::TarvelNarrationPlayer;
  // Created first and without a Camera component, so a search by tag alone would return the prop
  // where nullptr is expected.
  GameObject::Create("Tagged Prop")->tag = "MainCamera";
  EXPECT_EQ(TarvelNarrationPlayer::ResolveCamera(), nullptr);
  Camera* cam = AddCamera("Main Camera", 100, true);
  EXPECT_EQ(TarvelNarrationPlayer::ResolveCamera(), &cam->gameObject());
  TarvelNarrationPlayer::EnsureListener();
  auto listeners = engine::FindObjectsOfType<engine::AudioListener>();
  // One listener in the whole scene, and on the camera's object: the sound is heard from the head.
  ASSERT_EQ(listeners.size(), 1u);
  EXPECT_EQ(&listeners[0]->gameObject(), &cam->gameObject());
}

}  // namespace
