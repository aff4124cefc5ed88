/*
 * Exercises the reception room component piece by piece in a small player whose one scene holds
 * only an XR rig, an empty room root and the component. Each test boots the scene, then calls the
 * build, lighting, placement, hold and snapshot operations itself and checks the resulting
 * objects, pixels, log lines and files. Settings such as the head height or asset folder are read
 * when the player boots, so a test changes them first. The routines run only while the test
 * advances frames, and time is measured on the player's own clocks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/app/AppShaders.h"
#include "app/reception/TarvelLoginVrRoom.h"
#include "app/looks/TarvelReceptionLook.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Capture.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/FileWriter.h"
#include "platform/xr/XRRig.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::GameObject;
using engine::Vector3;
using Tarvel::Auth::TarvelLoginVrRoom;

// The reception's scenery operations on their own: the build that would start when the
// component first runs is left out.
class SceneryOnly : public TarvelLoginVrRoom {
 protected:
  void Start() override {}
};

// A "Login" scene with an XR rig whose head is tracked off to one side and turned away from
// the room, plus the reception component and its root.
struct ReceptionFixture : ::testing::Test {
  std::unique_ptr<engine::Player> player;
  // Declared after the player, so it is destroyed first: members go in reverse order, and the
  // scope must not outlive the player it refers to.
  std::optional<engine::PlayerScope> scope;
  engine::Ref<TarvelLoginVrRoom> room;
  // The origin, the head height and the asset folder below are inputs to Boot. Changing them
  // afterwards has no effect on a scene that is already built.
  bool withOrigin = true;
  float headHeight = 1.6f;
  std::optional<std::filesystem::path> assetsDir;

  void Boot() {
    auto o = testing_support::TestOptions("reception");
    testing_support::WithAppShaders(o);
    if (assetsDir) o.assetsDir = *assetsDir;
    o.firstScene = "Login";
    // The builder captures copies of the two settings, so the stored function holds no pointer to
    // the fixture.
    const bool origin = withOrigin;
    const float height = headHeight;
    o.scenes.emplace_back("Login", [origin, height] {
      if (origin) {
        GameObject* rig = GameObject::Create("XR Origin (XR Rig)");
        auto* xrOrigin = rig->AddComponent<engine::xr::XROrigin>();
        rig->transform().set_position({2, 0, 3});
        // The rig is turned by 140 degrees and the head by a further 35, so the head starts at a
        // yaw of 175, nearly opposite to the view into the room.
        rig->transform().set_eulerAngles({0, 140, 0});
        GameObject* offset = GameObject::Create("Camera Offset");
        offset->transform().SetParent(&rig->transform(), false);
        GameObject* head = GameObject::Create("Main Camera");
        head->tag = "MainCamera";
        head->AddComponent<engine::Camera>();
        head->transform().SetParent(&offset->transform(), false);
        head->transform().set_localPosition({0.3f, height, 0.2f});
        head->transform().set_localEulerAngles({0, 35, 0});
        xrOrigin->Camera = engine::Ref<engine::Camera>(head->GetComponent<engine::Camera>());
      }
      GameObject::Create(TarvelLoginVrRoom::RoomRootName);
      GameObject::Create("TarvelLoginVrRoom")->AddComponent<SceneryOnly>();
    });
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    scope.emplace(*player);
    // The search is by the base type and finds the SceneryOnly instance that the scene added.
    room = engine::Ref(engine::FindObjectOfType<TarvelLoginVrRoom>());
    ASSERT_TRUE(room);
  }

  static engine::Transform* Root() { return &GameObject::Find(TarvelLoginVrRoom::RoomRootName)->transform(); }
  static engine::Transform& Head() { return GameObject::Find("Main Camera")->transform(); }

  // The room as the reception builder puts it together.
  TarvelLoginVrRoom::ReceptionPictures BuildRoom() {
    // The order matters: the lights must exist before BoostLighting so that its pass covers them
    // too. The result says which pictures were found, and tests use it to tell a textured room
    // from one in flat colours.
    auto found = TarvelLoginVrRoom::BuildReceptionRoom(Root());
    room->BuildReceptionSignage(Root());
    room->BuildReceptionLights(Root());
    TarvelLoginVrRoom::BoostLighting();
    Tarvel::UI::TarvelReceptionLook::ApplyAllCameras();
    TarvelLoginVrRoom::PlacePlayerInReception();
    return found;
  }

  static engine::Color ColourOf(const char* name) {
    // Expects the named object to exist and to carry a renderer, so it suits only pieces that the
    // room has just built.
    return GameObject::Find(name)->GetComponent<engine::MeshRenderer>()->sharedMaterial()->GetColor("_Color");
  }
  std::filesystem::path Shot() const { return player->dataDir() / TarvelLoginVrRoom::ShotFileName; }
};

// Compares each axis by itself to within 0.001, so a failure names the axis that is off.
void ExpectNear(Vector3 actual, Vector3 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f);
  EXPECT_NEAR(actual.y, expected.y, 1e-3f);
  EXPECT_NEAR(actual.z, expected.z, 1e-3f);
}

// Counts direct children only. The alive check leaves out a destroyed object that is still listed
// under its parent, which would otherwise look like a duplicate.
std::size_t ChildrenNamed(const engine::Transform& parent, const std::string& name) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < parent.childCount(); ++i)
    if (parent.GetChild(i)->gameObject().name() == name && parent.GetChild(i)->gameObject().alive()) ++n;
  return n;
}

TEST_F(ReceptionFixture, CaptureShowsTheWarmRoomFromTheDoorway) {
  Boot();
  auto found = BuildRoom();
  // With the normal asset folder all six pictures must load; one missing file fails here, before
  // the pixel checks turn confusing.
  EXPECT_TRUE(found.wall && found.floor && found.carpet && found.desk && found.ceiling && found.feature);
  player->RunFrames(1);

  const auto png = player->dataDir() / "reception_view.png";
  std::string error;
  ASSERT_TRUE(engine::CaptureMainCamera(*player, png, 640, 360, &error)) << error;
  auto bytes = engine::ReadFileBytes(png);
  ASSERT_TRUE(bytes);
  engine::Texture2D picture(2, 2);
  ASSERT_TRUE(engine::LoadImage(picture, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())));
  std::printf("reception capture: %s\n", png.string().c_str());

  // Rows run from the bottom up. The carpet runner leads ahead along the floor: green above red.
  engine::Color carpet = picture.GetPixel(320, 15);
  // Pixel (320, 15) lies in the middle column near the bottom edge. The margin of 0.05 is over ten
  // times one 8-bit colour step of about 0.004, so rounding cannot decide the result.
  EXPECT_GT(carpet.g, carpet.r + 0.05f);
  // The ceiling is pale and neutral, nothing like the clear colour.
  engine::Color ceiling = picture.GetPixel(320, 350);
  EXPECT_GT(ceiling.r, 0.6f);
  EXPECT_NEAR(ceiling.r, ceiling.b, 0.15f);
  // The logo poster faces the doorway above the desk: its dark margin shows on the green wall.
  engine::Color poster = picture.GetPixel(292, 230);
  EXPECT_LT(poster.g, 0.1f);
  // No pixel shows the clear colour: the room closes around the camera.
  const engine::Color clear = Tarvel::UI::TarvelReceptionLook::ClearColor;
  int cleared = 0;
  // A grid of every sixth pixel keeps this quick: 60 rows by 107 columns, 6420 samples. A gap
  // narrower than the grid could slip between them.
  for (int y = 0; y < 360; y += 6)
    for (int x = 0; x < 640; x += 6) {
      engine::Color c = picture.GetPixel(x, y);
      // All three channels must match within 0.01 before a pixel counts, so a surface that shares
      // just one channel with the clear colour is not mistaken for a hole.
      if (std::abs(c.r - clear.r) < 0.01f && std::abs(c.g - clear.g) < 0.01f && std::abs(c.b - clear.b) < 0.01f)
        ++cleared;
    }
  EXPECT_EQ(cleared, 0);
}

TEST_F(ReceptionFixture, MissingPicturesFallBackToFlatColoursAndRebuildingMakesNothingTwice) {
  // An existing but empty folder makes every picture lookup miss. It has to be set before Boot,
  // which copies it into the player's options.
  assetsDir = testing_support::FreshDir("reception-empty");
  Boot();
  auto found = BuildRoom();
  // Joined with "or", so a single picture that is still found fails the check.
  EXPECT_FALSE(found.wall || found.floor || found.carpet || found.desk || found.ceiling || found.feature);
  // The poster has no flat-colour substitute: without its picture it is not created at all.
  EXPECT_FALSE(GameObject::Find("TarvelLogoPoster"));

  struct Case {
    const char* piece;
    engine::Color colour;
  };
  for (const Case& c : {Case{"Floor", {0.28f, 0.18f, 0.10f, 1}}, Case{"LeftWall", {0.82f, 0.78f, 0.70f, 1}},
                        Case{"BackWall", {0.10f, 0.28f, 0.22f, 1}}, Case{"Carpet", {0.10f, 0.32f, 0.24f, 1}},
                        Case{"DeskTop", {0.48f, 0.28f, 0.14f, 1}}, Case{"Ceiling", {0.88f, 0.88f, 0.86f, 1}},
                        Case{"PlantR_Top", {0.12f, 0.42f, 0.18f, 1}}}) {
    SCOPED_TRACE(c.piece);
    engine::Color got = ColourOf(c.piece);
    EXPECT_NEAR(got.r, c.colour.r, 1e-4f);
    EXPECT_NEAR(got.g, c.colour.g, 1e-4f);
    EXPECT_NEAR(got.b, c.colour.b, 1e-4f);
  }

  // The second build runs on the same root, so pieces that already exist have to be reused or
  // replaced, not added again.
  const std::size_t before = Root()->childCount();
  BuildRoom();
  EXPECT_EQ(Root()->childCount(), before);
  // The total alone would miss one piece doubled while another is lost, so a floor, a plant part
  // and two lights are also counted by name.
  for (const char* name : {"Floor", "PlantL_Pot", "LobbyKey", "RecessLight3"}) EXPECT_EQ(ChildrenNamed(*Root(), name), 1u) << name;
}

TEST_F(ReceptionFixture, PiecesSitWhereTheRoomPutsThem) {
  Boot();
  BuildRoom();
  struct Case {
    const char* name;
    Vector3 centre, scale;
  };
  // Centres are world positions and scales are local. For a mesh one unit long, the carpet's 5.8
  // centred on z 0.9 runs from -2.0 to 3.8, which takes it under the doorway position at z -1.2.
  for (const Case& c : {Case{"Carpet", {0, 0.015f, 0.9f}, {1.9f, 0.02f, 5.8f}},
                        Case{"ColumnR", {2.4f, 1.4f, 3.6f}, {0.35f, 1.4f, 0.35f}},
                        Case{"PlantL_Foliage", {-4, 0.7f, 3.6f}, {0.45f, 0.4f, 0.45f}},
                        Case{"RecessLight1", {-1.5f, 2.72f, 0.2f}, {0.22f, 0.02f, 0.22f}},
                        Case{"TarvelLogoPoster", {0, 2.35f, 5.38f}, {1.4f, 1.4f, 1}}}) {
    SCOPED_TRACE(c.name);
    GameObject* go = GameObject::Find(c.name);
    ASSERT_TRUE(go);
    // Every listed piece hangs directly below the root, which is what lets the rebuild test
    // compare child counts.
    EXPECT_EQ(go->transform().parent(), Root());
    ExpectNear(go->transform().position(), c.centre);
    ExpectNear(go->transform().localScale(), c.scale);
  }
  // The poster shows its picture to the entrance and blocks nothing; the columns keep their
  // shape's collider.
  player->RunFrames(1);
  // The entrance is on the negative z side, so a forward of +z means the picture is seen on the
  // side opposite to the poster's forward.
  ExpectNear(GameObject::Find("TarvelLogoPoster")->transform().forward(), {0, 0, 1});
  EXPECT_FALSE(GameObject::Find("TarvelLogoPoster")->GetComponent<engine::Collider>());
  EXPECT_TRUE(GameObject::Find("ColumnL")->GetComponent<engine::Collider>());
}

TEST_F(ReceptionFixture, LightPassClampsPointLightsAndSetsTheSun) {
  Boot();
  // Both extra lights are made before BuildRoom, because the light pass inside it adjusts the
  // lights that exist at that moment.
  GameObject* sun = GameObject::Create("Sun");
  auto* directional = sun->AddComponent<engine::Light>();
  GameObject* hot = GameObject::Create("Hot");
  auto* bright = hot->AddComponent<engine::Light>();
  // Only this light is given a type. The sun keeps the default one, which the pass handles as
  // directional: it ends at 0.65, not at the point light's limit.
  bright->type = engine::LightType::Point;
  bright->intensity = 3;
  BuildRoom();

  // The room's own lights end at 0.4, 0.55 and 0.45, all under the 0.9 to which the bright light
  // is cut from 3.
  EXPECT_FLOAT_EQ(GameObject::Find("EntranceFill")->GetComponent<engine::Light>()->intensity, 0.4f);
  EXPECT_FLOAT_EQ(GameObject::Find("LobbyKey")->GetComponent<engine::Light>()->intensity, 0.55f);
  EXPECT_FLOAT_EQ(GameObject::Find("DeskSpot")->GetComponent<engine::Light>()->intensity, 0.45f);
  EXPECT_EQ(GameObject::Find("DeskSpot")->GetComponent<engine::Light>()->range, 5);
  EXPECT_FLOAT_EQ(bright->intensity, 0.9f);
  EXPECT_FLOAT_EQ(directional->intensity, 0.65f);
  // Compares directions instead of angles, since different Euler triples can describe the same
  // rotation.
  ExpectNear(sun->transform().forward(), engine::Quaternion::Euler(48, -20, 0) * Vector3::forward());
  auto& look = engine::Graphics::Current().renderSettings;
  EXPECT_EQ(look.ambientMode, engine::AmbientMode::Flat);
  EXPECT_FALSE(look.fog);
}

TEST_F(ReceptionFixture, SpawnPutsTheHeadAtTheDoorwayLookingIn) {
  struct Case {
    float tracked, expected;
  };
  // A height out of range is replaced by 1.45, not moved to the nearest limit: 2.6 gives 1.45 and
  // not 2.4. The values 0.8 and 2.4 are still accepted as they are.
  for (const Case& c : {Case{2.6f, 1.45f}, Case{0.5f, 1.45f}, Case{1.7f, 1.7f}, Case{0.8f, 0.8f}, Case{2.4f, 2.4f}})
    EXPECT_FLOAT_EQ(TarvelLoginVrRoom::SpawnEyeHeight(c.tracked), c.expected) << c.tracked;

  headHeight = 2.6f;
  Boot();
  TarvelLoginVrRoom::PlacePlayerInReception();
  // The tracked 2.6 is implausible, so the eyes land at 1.45. The rig's offset of (2, 0, 3) and
  // the head's own offset inside it must both be cancelled.
  ExpectNear(Head().position(), {0, 1.45f, -1.2f});
  ExpectNear(Head().forward(), {0, 0, 1});
  ExpectNear(Head().up(), {0, 1, 0});
  EXPECT_TRUE(player->log().Contains("[Tarvel Login] player in doorway at (0.00, 1.45, -1.20)"));
  auto* cam = Head().gameObject().GetComponent<engine::Camera>();
  // BuildRoom is not run in this test, so these camera settings do not come from its
  // ApplyAllCameras call.
  EXPECT_EQ(cam->clearFlags, engine::CameraClearFlags::SolidColor);
  EXPECT_FLOAT_EQ(cam->nearClipPlane, 0.05f);

  // A head already at a plausible height stays there.
  Head().set_position({-0.4f, 1.7f, 0.5f});
  // The height of 1.7 is within range and survives, while x returns from -0.4 to 0 and z from 0.5
  // to -1.2.
  TarvelLoginVrRoom::PlacePlayerInReception();
  ExpectNear(Head().position(), {0, 1.7f, -1.2f});
}

TEST_F(ReceptionFixture, WithoutAnOriginNobodyIsPlaced) {
  withOrigin = false;
  Boot();
  // Named like the rig's camera but without an XR origin, so placement must leave it alone instead
  // of moving whichever camera it can find.
  GameObject* flat = GameObject::Create("Main Camera");
  flat->AddComponent<engine::Camera>();
  flat->transform().set_position({1, 1, 1});
  TarvelLoginVrRoom::PlacePlayerInReception();
  ExpectNear(flat->transform().position(), {1, 1, 1});
  EXPECT_FALSE(player->log().Contains("player in doorway"));
}

TEST_F(ReceptionFixture, DoorwayHoldPutsTheHeadBackUntilItsTimeIsUp) {
  Boot();
  room->StartRoutine(room->HoldPlayerInDoorway(2.5f));
  const double start = player->realtimeSinceStartup();
  // Head tracking moves the head every frame; the hold undoes it for 2.5 s, then lets go.
  int held = 0;
  // Stops 0.05 s short of the hold's 2.5 s, so the last frame checked still falls inside it.
  while (player->realtimeSinceStartup() - start < 2.45) {
    Head().set_localPosition(Head().localPosition() + Vector3{0.05f, 0, 0});
    player->RunFrames(1);
    ExpectNear(Head().position(), {0, 1.6f, -1.2f});
    ++held;
  }
  // Guards against a loop that ends after a few long frames and proves little. At 72 frames a
  // second, 2.45 s is about 176 rounds.
  EXPECT_GT(held, 100);
  // Carries the clock past 2.5 s before the head is moved again; ten frames at 72 a second add
  // about 0.14 s.
  player->RunFrames(10);
  Head().set_localPosition(Head().localPosition() + Vector3{0.5f, 0, 0});
  player->RunFrames(3);
  // The head was pushed by 0.5, so a distance above 0.4 means the push stayed. A hold still
  // running would bring it back to almost 0.
  EXPECT_GT((Head().position() - Vector3{0, 1.6f, -1.2f}).magnitude(), 0.4f);
}

TEST_F(ReceptionFixture, BrightClearHoldReappliesTheLookForItsTime) {
  Boot();
  room->StartRoutine(room->HoldBrightClear(3));
  auto* cam = Head().gameObject().GetComponent<engine::Camera>();
  // Undoes two separate parts of the look, the camera's clear mode and the scene's fog, so the
  // hold has to restore both.
  auto spoil = [&] {
    cam->clearFlags = engine::CameraClearFlags::Skybox;
    engine::Graphics::Current().renderSettings.fog = true;
  };
  spoil();
  player->RunFrames(1);
  EXPECT_EQ(cam->clearFlags, engine::CameraClearFlags::SolidColor);
  EXPECT_FALSE(engine::Graphics::Current().renderSettings.fog);
  // This clock counts from startup, and the routine began right after Boot, so 3.2 leaves a little
  // room beyond its 3 s.
  player->RunUntil([&] { return player->realtimeSinceStartup() > 3.2; }, 10);
  spoil();
  player->RunFrames(2);
  // The spoiled value surviving two frames shows that the routine has ended.
  EXPECT_EQ(cam->clearFlags, engine::CameraClearFlags::Skybox);
}

TEST_F(ReceptionFixture, SnapshotIsWrittenAfterTheWaitReplacingTheOldOne) {
  Boot();
  BuildRoom();
  // An older file at the target lets the test see both that it stays whole during the wait and
  // that it is replaced afterwards.
  ASSERT_TRUE(engine::WriteFileAtomic(Shot(), "old snapshot"));
  const double start = engine::Time::time();
  room->StartRoutine(room->CaptureReceptionShot());

  player->RunUntil([&] { return engine::Time::time() - start >= 2.4; }, 10);
  // Checked at 2.4 s, just before the 2.5 s wait is over. A missing file reads as an empty string
  // and fails as a mismatch.
  EXPECT_EQ(engine::ReadFileBytes(Shot()).value_or(""), "old snapshot");
  EXPECT_TRUE(player->RunUntil([&] { return player->log().Contains("reception screenshot OK"); }, 5));
  EXPECT_GE(engine::Time::time() - start, 2.5);

  auto bytes = engine::ReadFileBytes(Shot());
  ASSERT_TRUE(bytes);
  engine::Texture2D picture(2, 2);
  ASSERT_TRUE(engine::LoadImage(picture, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())));
  EXPECT_EQ(picture.width(), 1280);
  EXPECT_EQ(picture.height(), 720);
  // The logged byte count must equal the size of the file on disk, so the message describes what
  // was really written.
  EXPECT_TRUE(player->log().Contains("[Tarvel Login] reception screenshot OK " + Shot().string() +
                                     " bytes=" + std::to_string(bytes->size()) + " urpMono"));
  // The shot shows the room, not the clear colour: the carpet runs up the middle.
  engine::Color carpet = picture.GetPixel(640, 20);
  EXPECT_GT(carpet.g, carpet.r + 0.05f);
  player->RunFrames(1);
  // The second argument includes inactive objects, so a shot camera that was only switched off
  // would fail here.
  EXPECT_FALSE(GameObject::Find("TQ_ShotCam", true));
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(player->dataDir()))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// The frame reads the pixels only: the encode and the write go to the player's file writer, and
// an app that ends while they are on their way still finishes the picture.
TEST_F(ReceptionFixture, SnapshotIsEncodedAndWrittenOffTheFrameLoopAndFinishedWhenTheAppEnds) {
  Boot();
  BuildRoom();
  // Copied now because both paths are needed after the player has been destroyed.
  const std::filesystem::path shot = Shot(), dataDir = player->dataDir();
  room->StartRoutine(room->CaptureReceptionShot());
  ASSERT_TRUE(player->RunUntil([&] { return player->fileWriter().Pending(); }, 10));
  // A pending job with no file and no success line shows that the frame loop did not do the write
  // itself.
  EXPECT_FALSE(std::filesystem::exists(shot));
  EXPECT_FALSE(player->log().Contains("reception screenshot OK"));
  // The scope refers to the player and has to go first. Destroying the player must then wait for
  // the pending picture, since the file is read straight afterwards.
  scope.reset();
  player.reset();
  auto bytes = engine::ReadFileBytes(shot);
  ASSERT_TRUE(bytes);
  engine::Texture2D picture(2, 2);
  ASSERT_TRUE(engine::LoadImage(picture, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())));
  EXPECT_EQ(picture.width(), 1280);
  std::filesystem::remove_all(dataDir);
}

TEST_F(ReceptionFixture, SnapshotWithoutAnOriginUsesTheDefaultPose) {
  withOrigin = false;
  Boot();
  BuildRoom();
  room->StartRoutine(room->CaptureReceptionShot());
  player->RunFrames(3);
  GameObject* shotCam = nullptr;
  // The shot camera exists only during the capture, so the condition both looks for it after each
  // step and keeps the pointer for the checks below.
  ASSERT_TRUE(player->RunUntil([&] { return (shotCam = GameObject::Find("TQ_ShotCam")) != nullptr; }, 5));
  ExpectNear(shotCam->transform().position(), {0, 1.45f, -1.2f});
  // Without a head to copy, the camera pitches 5 degrees down, a forward of about (0, -0.087,
  // 0.996).
  ExpectNear(shotCam->transform().forward(), engine::Quaternion::Euler(5, 0, 0) * Vector3::forward());
  auto* cam = shotCam->GetComponent<engine::Camera>();
  EXPECT_FLOAT_EQ(cam->fieldOfView, 70);
  EXPECT_FLOAT_EQ(cam->farClipPlane, 80);
  ASSERT_TRUE(cam->targetTexture);
  EXPECT_EQ(cam->targetTexture->width(), 1280);
  EXPECT_TRUE(player->RunUntil([&] { return std::filesystem::exists(Shot()); }, 5));
}

TEST_F(ReceptionFixture, FailedSnapshotOnlyWarnsAndCleansUp) {
  Boot();
  BuildRoom();
  // A folder in the file's place: the write cannot replace it.
  std::filesystem::create_directories(Shot() / "blocked");
  // The folder at the target is not empty, so replacing it with a file must fail, and the routine
  // has to turn that into a warning.
  room->StartRoutine(room->CaptureReceptionShot());
  ASSERT_TRUE(player->RunUntil(
      [&] { return player->log().Contains(engine::LogLevel::Warning, "[Tarvel Login] screenshot failed: "); }, 10));
  player->RunFrames(1);
  EXPECT_FALSE(GameObject::Find("TQ_ShotCam", true));
  // Cleanup after a failure removes the shot camera only; the room stays.
  EXPECT_TRUE(GameObject::Find("Floor"));
}

TEST_F(ReceptionFixture, StoppedSnapshotLeavesNoCameraBehind) {
  Boot();
  room->StartRoutine(room->CaptureReceptionShot());
  // Waiting for the camera makes sure the stop lands in the middle of the capture, when there is
  // something to clean up.
  ASSERT_TRUE(player->RunUntil([&] { return GameObject::Find("TQ_ShotCam") != nullptr; }, 5));
  room->StopAllRoutines();
  player->RunFrames(1);
  EXPECT_FALSE(GameObject::Find("TQ_ShotCam", true));
  // Stopping before the picture is handed on must also mean that no file appears.
  EXPECT_FALSE(std::filesystem::exists(Shot()));

  // The app ending mid-capture tears the shot camera down with everything else.
  room->StartRoutine(room->CaptureReceptionShot());
  ASSERT_TRUE(player->RunUntil([&] { return GameObject::Find("TQ_ShotCam") != nullptr; }, 5));
  scope.reset();
  player.reset();
}

}  // namespace
