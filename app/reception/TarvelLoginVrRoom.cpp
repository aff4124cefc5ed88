/*
 * Builds the scenery and lights of the reception, puts the XR user in its doorway and takes a
 * picture of the result. The room builder loads pictures, turns each into a material or a flat
 * colour, and passes these with tables of positions and sizes to the shape helpers, which look a
 * piece up by name before making it. Positions are world coordinates, with the entrance towards -Z
 * and the feature wall towards +Z. Player placement moves the rig rather than the head, and is
 * shared by the per-frame doorway hold and the snapshot. The snapshot routine waits, renders
 * through a camera of its own and hands the pixels to the file writer.
 */
#include "app/reception/TarvelLoginVrRoom.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

#include "app/looks/TarvelReceptionLook.h"
#include "app/looks/TarvelStreamingTex.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/FileWriter.h"
#include "platform/text/Format.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::Auth {

using engine::Color;
using engine::GameObject;
using engine::Transform;
using engine::Vector3;
using UI::TarvelReceptionLook;
using UI::TarvelStreamingTex;
using UI::TarvelTexturedUnlit;

namespace {

// With a parent, the search stays under that parent; with none, it goes by name over the scene, so
// an unrelated object of the same name would be taken as the piece.
GameObject* ExistingChild(Transform* parent, const std::string& name) {
  if (parent) {
    Transform* found = parent->Find(name);
    return found ? &found->gameObject() : nullptr;
  }
  return GameObject::Find(name, true);
}

// Finds or makes the piece, then applies position, scale and material in both cases. The name is
// the only key: an existing object keeps its mesh even if `type` differs, so two pieces under one
// parent must not share a name.
GameObject* MakeShape(engine::PrimitiveType type, Transform* parent, const std::string& name, Vector3 position,
                      Vector3 scale, const TarvelLoginVrRoom::MaterialPtr& material) {
  GameObject* go = ExistingChild(parent, name);
  if (!go) {
    go = engine::CreatePrimitive(type);
    go->set_name(name);
    if (parent) go->transform().SetParent(parent, false);
  }
  // Set after parenting, since this is a world position and must hold whatever the parent's own
  // transform is. The scale below stays relative to the parent.
  go->transform().set_position(position);
  go->transform().set_localScale(scale);
  if (auto* renderer = go->GetComponent<engine::MeshRenderer>()) renderer->set_sharedMaterial(material);
  return go;
}

// The picture's material, or its flat colour when the picture is missing.
TarvelLoginVrRoom::MaterialPtr PictureMaterial(const char* file, engine::TextureWrapMode wrap, float tileU,
                                               float tileV, Color fallback, bool& found) {
  // A failed load is not an error: `found` reports it to the caller, the fallback colour takes
  // over and the tiling values go unused.
  auto texture = TarvelStreamingTex::LoadJpg(file, wrap);
  found = texture != nullptr;
  if (!texture) return TarvelTexturedUnlit::CreateColor(fallback);
  return TarvelTexturedUnlit::CreateTiled(texture, tileU, tileV);
}

// One row of a furniture table: `centre` is a world position and `material` an index into the
// `materials` array of BuildReceptionRoom.
struct Piece {
  const char* name;
  Vector3 centre;
  Vector3 scale;
  int material;
};

// Destroys the shot camera and drops the render target however the capture ends, including
// when its owner stops the routine mid-way.
struct ShotCleanup {
  // Held as a Ref, so that get() can tell whether the camera's object is still there when the
  // cleanup runs.
  engine::Ref<GameObject> cameraObject;
  std::shared_ptr<engine::RenderTexture> target;
  ~ShotCleanup() {
    if (GameObject* go = cameraObject.get()) {
      // The camera lets go of the target before it is destroyed, so it does not keep pointing at a
      // texture that is dropped just below.
      if (auto* cam = go->GetComponent<engine::Camera>()) cam->targetTexture = nullptr;
      engine::Object::Destroy(go);
    }
    target.reset();
  }
};

}  // namespace

GameObject* TarvelLoginVrRoom::MakeBoxMat(Transform* parent, const std::string& name, Vector3 position, Vector3 scale,
                                          const MaterialPtr& material) {
  return MakeShape(engine::PrimitiveType::Cube, parent, name, position, scale, material);
}

GameObject* TarvelLoginVrRoom::MakeCylinderMat(Transform* parent, const std::string& name, Vector3 position,
                                               Vector3 scale, const MaterialPtr& material) {
  return MakeShape(engine::PrimitiveType::Cylinder, parent, name, position, scale, material);
}

GameObject* TarvelLoginVrRoom::MakeCylinder(Transform* parent, const std::string& name, Vector3 position,
                                            Vector3 scale, Color colour) {
  return MakeCylinderMat(parent, name, position, scale, TarvelTexturedUnlit::CreateColor(colour));
}

// `basePos` is the point on the floor; the three centres sit 0.22, 0.7 and 1.05 above it. PlantL
// at (-4, 0, 3.6) thus gets its pot at (-4, 0.22, 3.6). The suffixes keep the three names apart,
// which the lookup by name depends on.
void TarvelLoginVrRoom::MakePlantMat(Transform* parent, const std::string& name, Vector3 basePos,
                                     const MaterialPtr& potMat, const MaterialPtr& leafMat) {
  MakeCylinderMat(parent, name + "_Pot", basePos + Vector3{0, 0.22f, 0}, {0.28f, 0.22f, 0.28f}, potMat);
  MakeCylinderMat(parent, name + "_Foliage", basePos + Vector3{0, 0.7f, 0}, {0.45f, 0.4f, 0.45f}, leafMat);
  MakeCylinderMat(parent, name + "_Top", basePos + Vector3{0, 1.05f, 0}, {0.28f, 0.22f, 0.28f}, leafMat);
}

// Materials come first, then the shell, the columns, the furniture and the plants. The returned
// flags tell which pictures loaded; the geometry is the same either way.
TarvelLoginVrRoom::ReceptionPictures TarvelLoginVrRoom::BuildReceptionRoom(Transform* parent) {
  using Wrap = engine::TextureWrapMode;
  ReceptionPictures found;
  // The two numbers after the wrap mode are the repeats across the surface: 3 by 2 here. Each
  // picture has its own fallback colour, so the room stays readable with no pictures at all.
  MaterialPtr walls =
      PictureMaterial("RxWallCream.jpg", Wrap::Repeat, 3, 2, {0.82f, 0.78f, 0.70f, 1}, found.wall);
  MaterialPtr floor =
      PictureMaterial("RxFloorWood.jpg", Wrap::Repeat, 4, 3.5f, {0.28f, 0.18f, 0.10f, 1}, found.floor);
  MaterialPtr carpet =
      PictureMaterial("RxCarpetGreen.jpg", Wrap::Repeat, 2, 4, {0.10f, 0.32f, 0.24f, 1}, found.carpet);
  MaterialPtr desk = PictureMaterial("RxDeskOak.jpg", Wrap::Repeat, 2, 1, {0.48f, 0.28f, 0.14f, 1}, found.desk);
  MaterialPtr ceiling =
      PictureMaterial("RxCeiling.jpg", Wrap::Repeat, 4, 3, {0.88f, 0.88f, 0.86f, 1}, found.ceiling);
  // Kept apart from PictureMaterial because this picture is not tiled: it is clamped and laid once
  // over the whole back wall.
  MaterialPtr feature;
  if (auto picture = TarvelStreamingTex::LoadJpg("RxFeatureWall.jpg", Wrap::Clamp)) {
    found.feature = true;
    feature = TarvelTexturedUnlit::Create(picture, Color::white());
  } else {
    feature = TarvelTexturedUnlit::CreateColor({0.10f, 0.28f, 0.22f, 1});
  }

  MaterialPtr stone = TarvelTexturedUnlit::CreateColor({0.55f, 0.58f, 0.62f, 1});
  MaterialPtr logoBar = TarvelTexturedUnlit::CreateColor({0.88f, 0.72f, 0.28f, 1});
  MaterialPtr sofa = TarvelTexturedUnlit::CreateColor({0.16f, 0.32f, 0.40f, 1});
  MaterialPtr bench = TarvelTexturedUnlit::CreateColor({0.36f, 0.30f, 0.24f, 1});
  MaterialPtr leaves = TarvelTexturedUnlit::CreateColor({0.12f, 0.42f, 0.18f, 1});
  MaterialPtr pots = TarvelTexturedUnlit::CreateColor({0.34f, 0.24f, 0.16f, 1});
  MaterialPtr beams = TarvelTexturedUnlit::CreateColor({0.55f, 0.52f, 0.48f, 1});
  MaterialPtr lamps = TarvelTexturedUnlit::CreateColor({0.95f, 0.92f, 0.82f, 1});

  // The order here must match the enum below entry for entry, as the tables pick materials by
  // index: kDesk is 8 and `desk` is the ninth entry. A swap would still compile and put the wrong
  // surface on a piece. `pots` and `leaves` are left out because the plants take them directly.
  const MaterialPtr materials[] = {floor, carpet, ceiling, beams, lamps,   feature, walls,
                                   stone, desk,   logoBar, sofa,  bench};
  enum { kFloor, kCarpet, kCeiling, kBeams, kLamps, kFeature, kWalls, kStone, kDesk, kLogoBar, kSofa, kBench };
  // Scales are full sizes on a one-unit cube. The floor is 0.04 thick around y = -0.02, so its top
  // lies at 0, and the carpet spans 0.005 to 0.025, clear of it. The entrance walls are 5.4 wide
  // around x = -3 and 3, so they end at -0.3 and 0.3 and leave an opening of 0.6.
  const Piece boxes[] = {
      {"Floor", {0, -0.02f, 1.2f}, {12, 0.04f, 10}, kFloor},
      {"Carpet", {0, 0.015f, 0.9f}, {1.9f, 0.02f, 5.8f}, kCarpet},
      {"Ceiling", {0, 2.85f, 1.2f}, {12, 0.1f, 10}, kCeiling},
      {"Beam1", {0, 2.78f, 0.2f}, {11.2f, 0.08f, 0.18f}, kBeams},
      {"Beam2", {0, 2.78f, 2.4f}, {11.2f, 0.08f, 0.18f}, kBeams},
      {"LampL", {-1.6f, 2.72f, 1.2f}, {0.9f, 0.04f, 0.9f}, kLamps},
      {"LampR", {1.6f, 2.72f, 1.2f}, {0.9f, 0.04f, 0.9f}, kLamps},
      {"BackWall", {0, 1.4f, 5.5f}, {11.5f, 2.9f, 0.12f}, kFeature},
      {"LeftWall", {-5.7f, 1.4f, 1.2f}, {0.12f, 2.9f, 9.5f}, kWalls},
      {"RightWall", {5.7f, 1.4f, 1.2f}, {0.12f, 2.9f, 9.5f}, kWalls},
      {"EntranceWallL", {-3, 1.4f, -2.9f}, {5.4f, 2.9f, 0.12f}, kWalls},
      {"EntranceWallR", {3, 1.4f, -2.9f}, {5.4f, 2.9f, 0.12f}, kWalls},
  };
  for (const Piece& p : boxes) MakeBoxMat(parent, p.name, p.centre, p.scale, materials[p.material]);
  MakeCylinderMat(parent, "ColumnL", {-2.4f, 1.4f, 3.6f}, {0.35f, 1.4f, 0.35f}, stone);
  MakeCylinderMat(parent, "ColumnR", {2.4f, 1.4f, 3.6f}, {0.35f, 1.4f, 0.35f}, stone);
  // Neighbouring pieces overlap a little so no gap shows: DeskFront reaches up to 1.10 while
  // DeskTop starts at 1.08, and KioskBase starts at 1.15, just under the desk top's upper face at
  // 1.16. The "CheckInKiosk" panel is placed at the same x and z as KioskBase, so the two must
  // move together.
  const Piece furniture[] = {
      {"DeskFront", {0, 0.55f, 2.6f}, {3.4f, 1.1f, 0.2f}, kDesk},
      {"DeskTop", {0, 1.12f, 2.95f}, {3.6f, 0.08f, 0.9f}, kDesk},
      {"DeskBack", {0, 0.55f, 3.3f}, {3.4f, 1.1f, 0.14f}, kDesk},
      {"KioskBase", {-0.7f, 1.18f, 2.55f}, {0.7f, 0.06f, 0.35f}, kStone},
      {"LogoBar", {0, 2.55f, 5.35f}, {3.6f, 0.1f, 0.06f}, kLogoBar},
      {"Sofa", {-3.5f, 0.28f, 0.2f}, {1.9f, 0.45f, 0.85f}, kSofa},
      {"Bench", {3.5f, 0.28f, 0.2f}, {1.7f, 0.4f, 0.75f}, kBench},
  };
  for (const Piece& p : furniture) MakeBoxMat(parent, p.name, p.centre, p.scale, materials[p.material]);
  MakePlantMat(parent, "PlantL", {-4, 0, 3.6f}, pots, leaves);
  MakePlantMat(parent, "PlantR", {4, 0, 3.6f}, pots, leaves);
  return found;
}

void TarvelLoginVrRoom::BuildReceptionSignage(Transform* parent) {
  // Unlike the shapes, an existing poster is left exactly as it is, neither moved nor given its
  // picture again.
  if (ExistingChild(parent, "TarvelLogoPoster")) return;
  auto logo = TarvelTexturedUnlit::LoadTex({"TarvelLogo"});
  if (!logo) logo = TarvelStreamingTex::LoadJpg("TarvelLogo.png", engine::TextureWrapMode::Clamp);
  // Nothing has been created yet, so a later call can try both sources again.
  if (!logo) return;
  GameObject* poster = engine::CreatePrimitive(engine::PrimitiveType::Quad);
  poster->set_name("TarvelLogoPoster");
  // The poster is only for show; without a collider it does not catch rays or contacts.
  if (auto* collider = poster->GetComponent<engine::Collider>()) engine::Object::Destroy(collider);
  if (parent) poster->transform().SetParent(parent, false);
  // The back wall is 0.12 thick around z = 5.5, so its near face is at 5.44 and the poster hangs
  // 0.06 in front. On the same plane the two would flicker.
  poster->transform().set_position({0, 2.35f, 5.38f});
  // A quad shows its picture towards -Z, to the entrance, as made: turning it round would show
  // the user its culled back.
  poster->transform().set_localScale({1.4f, 1.4f, 1});
  poster->GetComponent<engine::MeshRenderer>()->set_sharedMaterial(TarvelTexturedUnlit::Create(logo, Color::white()));
}

void TarvelLoginVrRoom::BuildReceptionLights(Transform* parent) {
  struct PointLight {
    const char* name;
    Vector3 position;
    float intensity;
    Color colour;
    float range;
  };
  // BoostLighting later clamps point lights to 0.4 to 0.9, so EntranceFill's 0.35 ends up at 0.4,
  // while 0.55 and 0.45 pass unchanged.
  const PointLight lights[] = {
      {"LobbyKey", {0, 2.8f, 1.5f}, 0.55f, {1, 0.96f, 0.90f, 1}, 10},
      {"DeskSpot", {0, 2.6f, 2.7f}, 0.45f, {1, 0.94f, 0.85f, 1}, 5},
      {"EntranceFill", {0, 2.4f, -1.5f}, 0.35f, {0.85f, 0.92f, 1, 1}, 7},
  };
  for (const PointLight& l : lights) {
    GameObject* go = ExistingChild(parent, l.name);
    if (!go) {
      go = GameObject::Create(l.name);
      if (parent) go->transform().SetParent(parent, false);
    }
    go->transform().set_position(l.position);
    // An existing object may lack the light, so it is added if needed; the settings below are then
    // written again on each call.
    auto* light = go->GetOrAddComponent<engine::Light>();
    light->type = engine::LightType::Point;
    light->shadows = engine::LightShadows::None;
    light->intensity = l.intensity;
    light->color = l.colour;
    light->range = l.range;
  }
  // The discs are plain cylinders that look like fittings; no Light is attached to them.
  const Color disc{0.85f, 0.82f, 0.72f, 1};
  MakeCylinder(parent, "RecessLight1", {-1.5f, 2.72f, 0.2f}, {0.22f, 0.02f, 0.22f}, disc);
  MakeCylinder(parent, "RecessLight2", {1.5f, 2.72f, 0.2f}, {0.22f, 0.02f, 0.22f}, disc);
  MakeCylinder(parent, "RecessLight3", {0, 2.72f, 2.6f}, {0.28f, 0.02f, 0.28f}, disc);
}

// Run this after BuildReceptionLights, or the room's own point lights miss the clamp. Lights that
// are neither directional nor point keep their settings.
void TarvelLoginVrRoom::BoostLighting() {
  TarvelReceptionLook::ApplyEnvironment();
  for (engine::Light* light : engine::FindObjectsOfType<engine::Light>(true)) {
    if (light->type == engine::LightType::Directional) {
      light->intensity = 0.65f;
      light->color = {1, 0.96f, 0.90f, 1};
      light->transform().set_rotation(engine::Quaternion::Euler(48, -20, 0));
    } else if (light->type == engine::LightType::Point) {
      // Limits rather than overwrites, so lights keep their differences inside the range: 0.35
      // becomes 0.4, 0.55 stays and 2 becomes 0.9.
      light->intensity = std::clamp(light->intensity, 0.4f, 0.9f);
    }
  }
}

GameObject* TarvelLoginVrRoom::FindXrOrigin() {
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find()) return &origin->gameObject();
  // The test is for a prefix, so a name such as "XR Origin (Rig)" matches too. The result is null
  // if neither way finds a rig, and callers check for that.
  for (GameObject* go : engine::Player::Current().AllObjects(false))
    if (go->name().rfind("XR Origin", 0) == 0) return go;
  return nullptr;
}

// Prefers the camera the rig itself names, then one tagged "MainCamera" below the origin, then the
// first camera met on the walk. It gives null if there is none.
engine::Camera* TarvelLoginVrRoom::FindOriginCamera(const GameObject& origin) {
  if (auto* rig = origin.GetComponent<engine::xr::XROrigin>())
    if (engine::Camera* camera = rig->Camera.get()) return camera;
  engine::Camera* tagged = nullptr;
  engine::Camera* first = nullptr;
  origin.VisitSubtree(false, [&](const GameObject& go) {
    if (auto* cam = go.GetComponent<engine::Camera>()) {
      if (!first) first = cam;
      if (go.tag == "MainCamera") tagged = cam;
    }
    // Ends the walk at the first tagged camera; an untagged one is remembered, but the search goes
    // on for a better match.
    return tagged == nullptr;
  });
  return tagged ? tagged : first;
}

// Both limits are included: 1.7 stays 1.7, while 0, as from a headset not yet tracked, gives 1.45.
// A NaN fails both comparisons and also gives 1.45.
float TarvelLoginVrRoom::SpawnEyeHeight(float cameraHeight) {
  return cameraHeight >= 0.8f && cameraHeight <= 2.4f ? cameraHeight : 1.45f;
}

// Moves the rig, since the head's own pose is written by tracking and would be overwritten.
// Without a rig or camera it does nothing. Calling it again with the head already at the spawn
// point and facing +Z changes nothing, which lets the hold repeat it each frame.
void TarvelLoginVrRoom::PlacePlayerInReception() {
  GameObject* origin = FindXrOrigin();
  engine::Camera* camera = origin ? FindOriginCamera(*origin) : nullptr;
  if (!camera) return;
  Transform& rig = origin->transform();
  Transform& head = camera->transform();
  const Vector3 spawn{0, SpawnEyeHeight(head.position().y), -1.2f};

  // Turn the rig about the vertical through the head so that the head's heading becomes +Z.
  const Vector3 forward = head.forward();
  // A head looking straight up or down has no horizontal heading to correct, so the rig keeps its
  // present turn.
  if (std::abs(forward.x) > 1e-5f || std::abs(forward.z) > 1e-5f) {
    // The angle is measured from +Z, hence x before z. A head facing +X has forward (1, 0, 0),
    // which gives 90 degrees, and the turn by -90 brings it to +Z.
    const float yaw = std::atan2(forward.x, forward.z) * 57.29578f;
    const engine::Quaternion turn = engine::Quaternion::Euler(0, -yaw, 0);
    // Copied before the rig moves, because the head moves along with it. Swinging the rig's
    // position round this point, and not just its rotation, keeps the head in place during the
    // turn.
    const Vector3 pivot = head.position();
    rig.set_position(pivot + turn * (rig.position() - pivot));
    rig.set_rotation(turn * rig.rotation());
  }
  // Shifts the rig by what the head still lacks. With the head at (0.3, 1.6, 0.5) and the spawn at
  // (0, 1.6, -1.2), the rig moves by (-0.3, 0, -1.7).
  rig.set_position(rig.position() + (spawn - head.position()));

  TarvelReceptionLook::ApplyCamera(camera);
  const Vector3 at = head.position();
  engine::Player::Current().log().Info("[Tarvel Login] player in doorway at " + engine::fmt::Vec(at.x, at.y, at.z));
}

// Tracking keeps moving the head, so the placement is repeated; until the time is up, the user's
// steps and turns are cancelled each frame. Zero or negative `seconds` places nobody.
engine::Routine TarvelLoginVrRoom::HoldPlayerInDoorway(float seconds) {
  const double start = engine::Time::realtimeSinceStartup();
  while (engine::Time::realtimeSinceStartup() - start < seconds) {
    PlacePlayerInReception();
    co_await engine::NextFrame{};
  }
}

// Applied anew each frame, so cameras that appear or are changed during the hold get the look as
// well.
engine::Routine TarvelLoginVrRoom::HoldBrightClear(float seconds) {
  const double start = engine::Time::realtimeSinceStartup();
  while (engine::Time::realtimeSinceStartup() - start < seconds) {
    TarvelReceptionLook::ApplyAllCameras();
    co_await engine::NextFrame{};
  }
}

engine::Routine TarvelLoginVrRoom::CaptureReceptionShot() {
  // Matches the 2.5 seconds of the doorway hold that EnsureRoomGeometry starts just before this
  // routine.
  co_await engine::WaitSeconds{2.5};
  co_await engine::EndOfFrame{};

  // Declared before the camera and the target exist and kept in the routine's frame, so each exit
  // below passes through its destructor.
  ShotCleanup shot;
  GameObject* go = GameObject::Create("TQ_ShotCam");
  shot.cameraObject = engine::Ref(go);
  auto* cam = go->AddComponent<engine::Camera>();
  TarvelReceptionLook::ApplyCamera(cam);
  // Set after ApplyCamera, so these values stand whatever the shared look sets.
  cam->fieldOfView = 70;
  cam->nearClipPlane = 0.05f;
  cam->farClipPlane = 80;

  // This moves the real rig, so the user is put back in the doorway too; the shot camera then
  // copies the head's pose.
  PlacePlayerInReception();
  GameObject* origin = FindXrOrigin();
  engine::Camera* head = origin ? FindOriginCamera(*origin) : nullptr;
  if (head) {
    go->transform().set_position(head->transform().position());
    go->transform().set_rotation(head->transform().rotation());
  } else {
    // With no head to copy, the shot is taken from the doorway at the fallback eye height of
    // SpawnEyeHeight.
    go->transform().set_position({0, 1.45f, -1.2f});
    go->transform().set_rotation(engine::Quaternion::Euler(5, 0, 0));
  }

  shot.target = std::make_shared<engine::RenderTexture>(ShotWidth, ShotHeight);
  shot.target->name = "TQ_ShotRT";
  cam->targetTexture = shot.target;
  co_await engine::NextFrame{};

  // Re-read after each wait: the camera's object may have gone meanwhile.
  for (int pass = 0; pass < 2; ++pass) {
    GameObject* still = shot.cameraObject.get();
    if (!still) co_return;
    // Both passes draw into the same target, so the pixels read afterwards are those of the
    // second.
    if (auto* c = still->GetComponent<engine::Camera>()) c->Render();
    co_await engine::EndOfFrame{};
  }

  // The pixels are read here; the encode and the write run on the player's file writer, and
  // the outcome is logged on the frame loop when it comes back.
  engine::Player& player = engine::Player::Current();
  const std::filesystem::path path = player.dataDir() / ShotFileName;
  engine::FileWrite file;
  file.path = path;
  // A picture of this run, taken again on the next: a power cut may lose it, so no disk syncs.
  file.durable = false;
  // Guards the pixel read, which runs at once as the lambda's capture is set up. The lambda's body
  // runs later, so what it throws does not reach this catch.
  try {
    file.make = [picture = shot.target->ReadPixels(engine::TextureFormat::RGB24)] {
      std::string bytes = engine::EncodeToPNG(picture);
      // An empty result becomes an error here, so no empty file is passed on as a picture.
      if (bytes.empty()) throw std::runtime_error("PNG encoding failed");
      return bytes;
    };
  } catch (const std::exception& e) {
    player.log().Warning(std::string("[Tarvel Login] screenshot failed: ") + e.what());
    co_return;
  }
  std::vector<engine::FileWrite> files;
  files.push_back(std::move(file));
  // The routine is over by the time this callback runs, so `path` is captured by copy; `player`
  // refers to the player object itself and not to a local of the routine.
  player.fileWriter().Submit(std::move(files), [&player, path](const engine::WriteTicket& ticket) {
    if (ticket.ok())
      player.log().Info(engine::fmt::Format("[Tarvel Login] reception screenshot OK {0} bytes={1} urpMono",
                                            path.string(), ticket.bytesWritten()));
    else
      player.log().Warning("[Tarvel Login] screenshot failed: " + ticket.error());
  });
}

}  // namespace Tarvel::Auth
