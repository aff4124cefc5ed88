// The layout half of the walkable workplace: the primitive makers, the six built-in templates and
// the builder of a server-described layout.
#include <algorithm>
#include <cmath>

#include "app/looks/TarvelStreamingTex.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "app/workplace/TarvelSiteAtmosphere.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "app/workplace/TarvelWalkableWorkplaceState.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/text/Strings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/TeleportationArea.h"

namespace Tarvel::XR {
namespace {

using detail::Walkable;
using engine::Color;
using engine::GameObject;
using engine::Quaternion;
using engine::Transform;
using engine::Vector3;
using UI::TarvelTexturedUnlit;

// BuildTrench indexes this with 0 to 7, one entry for each cliff block, and centres the block at
// half its entry so that its foot stays at y = 0. The loop count there and the length here must
// change together.
constexpr float CliffHeights[] = {3.2f, 4.6f, 5.4f, 4.1f, 6.2f, 3.8f, 5.1f, 4.4f};

// Sets the sunlit look for one build and clears it however the build ends.
struct SunlitBuild {
  // The flag is overwritten, not saved and put back, so two of these must not overlap: the inner
  // one's destructor would switch the look off for the rest of the outer build.
  explicit SunlitBuild(bool on) { Walkable().sunlit = on; }
  ~SunlitBuild() { Walkable().sunlit = false; }
  // A copy would clear the flag when it went out of scope, before the build had finished.
  SunlitBuild(const SunlitBuild&) = delete;
  SunlitBuild& operator=(const SunlitBuild&) = delete;
};

// The pose is written after parenting and in local terms, so a layout's numbers are offsets from
// its parent wherever that parent stands in the world.
GameObject* Shape(engine::PrimitiveType type, Transform& parent, const std::string& name, Vector3 pos, Quaternion rot,
                  Vector3 scale) {
  GameObject* go = engine::CreatePrimitive(type);
  go->set_name(name);
  go->transform().SetParent(&parent, false);
  go->transform().set_localPosition(pos);
  go->transform().set_localRotation(rot);
  go->transform().set_localScale(scale);
  return go;
}

Quaternion Yaw(float degrees) { return Quaternion::Euler(0, degrees, 0); }

}  // namespace

// ---- primitive makers ----

GameObject* TarvelWalkableWorkplace::Floor(Transform& parent, const std::string& name, Vector3 pos, float scale,
                                           Color color) {
  // The scale multiplies the plane mesh's own size along x and z alike; it is not a side length as
  // a Box scale is.
  GameObject* go = Shape(engine::PrimitiveType::Plane, parent, name, pos, Quaternion::identity(), {scale, 1, scale});
  Paint(go, color);
  // The area takes a bit mask rather than a layer index, hence the shift. Boxes get no such area,
  // so a walkable surface has to be made here even if it is painted again afterwards.
  go->AddComponent<engine::xr::TeleportationArea>()->interactionLayers = 1u << TeleportLayer;
  return go;
}

GameObject* TarvelWalkableWorkplace::Box(Transform& parent, const std::string& name, Vector3 pos, Vector3 scale,
                                         Color color) {
  // A null texture makes PaintTex use the colour, so plain and textured boxes share one path.
  return RotBox(parent, name, pos, scale, Quaternion::identity(), nullptr, 1, 1, color);
}

GameObject* TarvelWalkableWorkplace::RotBox(Transform& parent, const std::string& name, Vector3 pos, Vector3 scale,
                                            Quaternion localRot, const std::shared_ptr<engine::Texture2D>& tex,
                                            float tileU, float tileV, Color fallback) {
  GameObject* go = Shape(engine::PrimitiveType::Cube, parent, name, pos, localRot, scale);
  PaintTex(go, tex, tileU, tileV, fallback);
  return go;
}

GameObject* TarvelWalkableWorkplace::Cyl(Transform& parent, const std::string& name, Vector3 pos, Vector3 scale,
                                         Color color) {
  GameObject* go = Shape(engine::PrimitiveType::Cylinder, parent, name, pos, Quaternion::identity(), scale);
  Paint(go, color);
  return go;
}

void TarvelWalkableWorkplace::Board(Transform& parent, const std::string& name, const std::string& title, Vector3 pos,
                                    engine::Vector2 size) {
  GameObject* board = GameObject::Create(name);
  board->transform().SetParent(&parent, false);
  board->transform().set_localPosition(pos);
  board->transform().set_localRotation(Quaternion::identity());
  // Canvas units shrink to world size here: a 700 by 220 board becomes 2.8 by 0.88 under an
  // unscaled parent.
  board->transform().set_localScale({0.004f, 0.004f, 0.004f});
  auto* canvas = board->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  // With no viewing camera the board is still built; its canvas is just not given a camera.
  if (Transform* camera = ViewingCamera())
    canvas->worldCamera = engine::Ref<engine::Camera>(camera->gameObject().GetComponent<engine::Camera>());
  // Get-or-add works whether or not adding the Canvas has already brought a RectTransform along.
  board->GetOrAddComponent<engine::ui::RectTransform>()->sizeDelta = size;

  GameObject* textGo = GameObject::Create("Text");
  textGo->transform().SetParent(&board->transform(), false);
  textGo->AddComponent<engine::ui::RectTransform>()->Stretch();
  auto* text = textGo->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->fontSize = 48;
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->color = {0.15f, 0.1f, 0.05f, 1};
  text->text = title;
  // The label takes no pointer rays, so it cannot catch one meant for something behind it.
  text->raycastTarget = false;
}

void TarvelWalkableWorkplace::WallRun(Transform& parent, const std::string& name, float halfX, float halfZ, float height,
                                      Color color, Vector3 center, bool northDoor) {
  // Boxes are placed by their centre, so center.y is the level the walls stand on and they rise a
  // full height from it.
  const float y = center.y + height / 2;
  const float t = 0.15f;
  if (northDoor) {
    // Each half is 0.7 halfX wide around 0.55 halfX, so it covers 0.2 to 0.9 of halfX. With halfX
    // = 8 that is 1.6 to 7.2 on either side, which leaves a doorway 3.2 wide in the middle.
    Box(parent, name + "N1", {center.x - 0.55f * halfX, y, center.z + halfZ}, {0.7f * halfX, height, t}, color);
    Box(parent, name + "N2", {center.x + 0.55f * halfX, y, center.z + halfZ}, {0.7f * halfX, height, t}, color);
  } else {
    Box(parent, name + "N", {center.x, y, center.z + halfZ}, {2 * halfX, height, t}, color);
  }
  Box(parent, name + "E", {center.x + halfX, y, center.z}, {t, height, 2 * halfZ}, color);
  Box(parent, name + "W", {center.x - halfX, y, center.z}, {t, height, 2 * halfZ}, color);
  // The south side is split by the same sums whatever northDoor says, so a room can be entered
  // from the south in either case.
  Box(parent, name + "S1", {center.x - 0.55f * halfX, y, center.z - halfZ}, {0.7f * halfX, height, t}, color);
  Box(parent, name + "S2", {center.x + 0.55f * halfX, y, center.z - halfZ}, {0.7f * halfX, height, t}, color);
}

void TarvelWalkableWorkplace::Paint(GameObject* go, Color color) { PaintTex(go, nullptr, 1, 1, color); }

void TarvelWalkableWorkplace::PaintTex(GameObject* go, const std::shared_ptr<engine::Texture2D>& tex, float tileU,
                                       float tileV, Color fallback) {
  // A missing object or one without a mesh renderer is passed over, so callers need not check
  // first.
  if (!go) return;
  auto* renderer = go->GetComponent<engine::MeshRenderer>();
  if (!renderer) return;
  // Anisotropic filtering keeps ground textures sharp at flat viewing angles. It is set on the
  // shared texture itself, so it holds for each surface that uses that texture.
  if (tex) tex->anisoLevel = 8;
  std::shared_ptr<engine::Material> material;
  // The sunlit look is tested first because its maker takes the texture, null or not, together
  // with the fallback colour. Outside it, the fallback is passed on only when there is no texture.
  if (Walkable().sunlit)
    material = TarvelTexturedUnlit::CreateSunlit(tex, tileU, tileV, fallback);
  else if (tex)
    material = TarvelTexturedUnlit::CreateTiled(tex, tileU, tileV, std::nullopt);
  else
    material = TarvelTexturedUnlit::CreateColor(fallback);
  // Each call makes a new material and replaces the one before, which is why a floor painted plain
  // by Floor can be painted again with a texture.
  renderer->set_sharedMaterial(std::move(material));
}

// ---- textures ----

void TarvelWalkableWorkplace::EnsureRoadTextures() {
  detail::WalkableState& s = Walkable();
  if (s.roadTexTried) return;
  // Set before the loads, so each player's state goes through them once and a load that yields
  // nothing is not tried again. PaintTex then falls back to the plain colour for that surface.
  s.roadTexTried = true;
  // Tile counts above 1 need the picture to repeat; clamping would smear its edge pixels instead.
  const auto repeat = engine::TextureWrapMode::Repeat;
  s.asphalt = UI::TarvelStreamingTex::LoadJpg("road-asphalt.jpg", repeat);
  s.rock = UI::TarvelStreamingTex::LoadJpg("road-rock.jpg", repeat);
  s.dirt = UI::TarvelStreamingTex::LoadJpg("road-dirt.jpg", repeat);
  s.concrete = UI::TarvelStreamingTex::LoadJpg("road-concrete.jpg", repeat);
}

std::shared_ptr<engine::Texture2D> TarvelWalkableWorkplace::Tex(std::string_view name) {
  // Case and outer spaces do not matter: " Rock " finds the rock texture. An unknown or empty name
  // gives null, and so does a known one if EnsureRoadTextures has not run yet.
  const std::string n = engine::ToLower(engine::Trim(name));
  detail::WalkableState& s = Walkable();
  if (n == "dirt") return s.dirt;
  if (n == "asphalt") return s.asphalt;
  if (n == "rock") return s.rock;
  if (n == "concrete") return s.concrete;
  return nullptr;
}

// ---- templates ----

void TarvelWalkableWorkplace::BuildTrench(Transform& root) {
  // Has to stay in scope until the last part is painted, because PaintTex reads the flag each time
  // it makes a material.
  const SunlitBuild sunlit(true);
  // Must come before the first use of s.dirt, s.asphalt, s.rock or s.concrete below, which are
  // read directly and would still be null.
  EnsureRoadTextures();
  detail::WalkableState& s = Walkable();

  const Color groundColor{0.45f, 0.38f, 0.28f};
  GameObject* ground = Floor(root, "Ground", {0, 0, 0}, 8, groundColor);
  PaintTex(ground, s.dirt, 8, 8, groundColor);
  const Color roadColor{0.22f, 0.22f, 0.22f};
  GameObject* road = Box(root, "Road", {0, 0.05f, 18}, {6.2f, 0.1f, 34}, roadColor);
  PaintTex(road, s.asphalt, 4, 16, roadColor);
  // The road's top is at 0.05 + 0.1 / 2 = 0.10 and the line's at 0.12, so the line shows above the
  // asphalt without flickering against it.
  Box(root, "CentreLine", {0, 0.11f, 18}, {0.12f, 0.02f, 32}, {0.85f, 0.72f, 0.15f});
  Box(root, "Sea", {9.5f, 0.02f, 18}, {10, 0.04f, 40}, {0.15f, 0.32f, 0.42f});
  for (int i = 0; i < 8; ++i) {
    const float h = CliffHeights[i];
    // The i % 3 term staggers the blocks at x = -5.4, -5.85 and -6.3, and the turn alternates
    // between 8 and -6 degrees, so the row does not read as one flat wall. Centres run from z = 4
    // to 29.2.
    RotBox(root, "Cliff" + std::to_string(i), {-5.4f - 0.45f * static_cast<float>(i % 3), h / 2, 4 + 3.6f * static_cast<float>(i)},
           {2.4f, h, 3.2f}, Yaw(i % 2 == 0 ? 8.0f : -6.0f), s.rock, 2, 2, {0.48f, 0.40f, 0.32f});
  }
  RotBox(root, "FallA", {-2.15f, 0.55f, 13.5f}, {1.4f, 1.1f, 1.6f}, Quaternion::Euler(8, 20, 12), s.rock, 1.5f, 1.5f,
         {0.42f, 0.36f, 0.30f});
  RotBox(root, "FallB", {-1.7f, 0.35f, 15.2f}, {0.9f, 0.7f, 1.1f}, Quaternion::Euler(-10, 40, 6), s.rock, 1.2f, 1.2f,
         {0.40f, 0.34f, 0.28f});
  RotBox(root, "FallC", {-2.5f, 0.28f, 16.4f}, {0.7f, 0.55f, 0.8f}, Quaternion::Euler(4, -15, 18), s.rock, 1, 1,
         {0.45f, 0.38f, 0.30f});
  // Barriers are 1.7 long and 2.15 apart, which leaves gaps of 0.45. They stand at x = -1.55,
  // between the road's middle and the centres of the fallen rocks.
  for (int i = 0; i < 6; ++i)
    RotBox(root, "Barrier" + std::to_string(i), {-1.55f, 0.42f, 8.2f + 2.15f * static_cast<float>(i)}, {0.45f, 0.82f, 1.7f},
           Quaternion::identity(), s.concrete, 1, 2, {0.72f, 0.72f, 0.70f});
  // The machine's boxes are siblings under the root, fitted by hand: the tracks end at 0.505 and
  // the body starts at 0.5. Moving one means moving the others by the same amount.
  Box(root, "Tracks", {3.35f, 0.28f, 23}, {2.2f, 0.45f, 4.4f}, {0.18f, 0.18f, 0.18f});
  Box(root, "Body", {3.35f, 0.9f, 23.2f}, {1.6f, 0.8f, 2.6f}, {0.85f, 0.62f, 0.08f});
  Box(root, "Cab", {3.35f, 1.55f, 22.2f}, {1.35f, 0.7f, 1.2f}, {0.90f, 0.70f, 0.12f});
  Box(root, "Boom", {3.2f, 1.7f, 24.4f}, {0.28f, 0.28f, 2.4f}, {0.82f, 0.58f, 0.08f});
  Box(root, "Bucket", {2.3f, 0.55f, 25.4f}, {0.7f, 0.45f, 0.55f}, {0.3f, 0.3f, 0.3f});
  for (int i = 0; i < 5; ++i)
    Cyl(root, "Cone" + std::to_string(i), {1.5f, 0.4f, 6 + 3.2f * static_cast<float>(i)}, {0.28f, 0.4f, 0.28f},
        {0.95f, 0.45f, 0.08f});
  Box(root, "RockfallPlate", {-2.4f, 1.7f, 7.05f}, {1.8f, 0.85f, 0.08f}, {0.95f, 0.78f, 0.15f});
  Board(root, "RockfallBoard", "ROCKFALL\nbarrier check", {-2.4f, 1.7f, 7.2f}, {700, 220});

  // Stations are in the root's local space and their order is the order of the stops. The fifth,
  // at x = 2.2, stands just clear of the tracks, whose near side is at 3.35 - 1.1 = 2.25.
  SetStations({{0, 0, 3.2f}, {-0.4f, 0, 8.5f}, {-0.6f, 0, 14}, {0.4f, 0, 18}, {2.2f, 0, 23}, {0, 0, 28}});
}

void TarvelWalkableWorkplace::BuildPlant(Transform& root) {
  // This template uses plain colours only, so it neither loads the road textures nor sets the
  // sunlit flag.
  Floor(root, "Slab", {0, 0, 0}, 5.5f, {0.42f, 0.44f, 0.46f});
  WallRun(root, "Shed", 16, 12, 3.2f, {0.32f, 0.36f, 0.40f}, Vector3::zero(), false);
  for (int i = 0; i < 4; ++i) {
    const float z = 4 + 3.2f * static_cast<float>(i);
    Box(root, "MachineL" + std::to_string(i), {-4.5f, 0.8f, z}, {2.2f, 1.6f, 1.8f}, {0.25f, 0.32f, 0.38f});
    Box(root, "MachineR" + std::to_string(i), {4.5f, 0.8f, z}, {2.2f, 1.6f, 1.8f}, {0.30f, 0.28f, 0.26f});
  }
  Box(root, "BayLine", {0, 0.02f, 10}, {2.2f, 0.04f, 12}, {0.75f, 0.62f, 0.15f});
  // The machines reach inward to x = 3.4 on either side (4.5 - 1.1), so the stops at x = 2 and -2
  // stay in the open aisle.
  SetStations({{0, 0, 2}, {-2, 0, 5.5f}, {2, 0, 5.5f}, {0, 0, 8.5f}, {-2, 0, 10.5f}, {2, 0, 10.5f}});
}

void TarvelWalkableWorkplace::BuildClinic(Transform& root) {
  Floor(root, "ClinicFloor", {0, 0, 0}, 3.2f, {0.82f, 0.86f, 0.88f});
  // The north door is needed here because the last two stations lie beyond the north wall at z =
  // 7.
  WallRun(root, "Clinic", 8, 7, 2.8f, {0.90f, 0.93f, 0.94f}, Vector3::zero(), true);
  Box(root, "Bed", {2.2f, 0.4f, 4}, {2, 0.7f, 1}, {0.75f, 0.82f, 0.86f});
  Box(root, "Basin", {-2.6f, 0.7f, 5}, {1.1f, 0.8f, 0.55f}, {0.70f, 0.78f, 0.80f});
  Box(root, "Trolley", {0.2f, 0.45f, 2.2f}, {0.7f, 0.9f, 0.45f}, {0.55f, 0.62f, 0.66f});
  // Raised by 0.01 so that the two floor planes are not at the same height where they overlap,
  // which would make them flicker.
  Floor(root, "Corridor", {0, 0.01f, 12}, 2.2f, {0.78f, 0.80f, 0.76f});
  Box(root, "Store", {4, 0.8f, 12}, {1.4f, 1.6f, 1.2f}, {0.62f, 0.70f, 0.66f});
  SetStations({{0, 0, 1.5f}, {-2, 0, 3.5f}, {1.6f, 0, 3.2f}, {0, 0, 6.2f}, {0, 0, 11}, {2.5f, 0, 12}});
}

void TarvelWalkableWorkplace::BuildWarehouse(Transform& root) {
  Floor(root, "WarehouseFloor", {0, 0, 0}, 6, {0.55f, 0.50f, 0.40f});
  // j picks the row, at x = -8, -2 and 4; i steps along it from z = 6 to 15.6. Racks are 1.6 deep
  // and 2.4 apart, so 0.8 stays open between neighbours, and the stations at x = -3 and 3 keep to
  // the aisles.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i)
      Box(root, "Rack" + std::to_string(j) + "_" + std::to_string(i),
          {6 * static_cast<float>(j) - 8, 1.4f, 6 + 2.4f * static_cast<float>(i)}, {1.3f, 2.8f, 1.6f}, {0.35f, 0.38f, 0.42f});
  Box(root, "PalletA", {2, 0.35f, 3}, {1.2f, 0.7f, 1.2f}, {0.62f, 0.48f, 0.28f});
  Box(root, "PalletB", {-2, 0.35f, 3.5f}, {1.2f, 0.7f, 1.2f}, {0.58f, 0.44f, 0.26f});
  Box(root, "Dock", {0, 1.6f, 20}, {6, 3.2f, 0.3f}, {0.40f, 0.42f, 0.45f});
  SetStations({{0, 0, 2}, {-3, 0, 7}, {3, 0, 7}, {0, 0, 12}, {-3, 0, 16}, {3, 0, 16}});
}

void TarvelWalkableWorkplace::BuildKitchen(Transform& root) {
  Floor(root, "KitchenFloor", {0, 0, 0}, 3.4f, {0.72f, 0.70f, 0.64f});
  WallRun(root, "Kitchen", 9, 8, 2.7f, {0.86f, 0.84f, 0.78f}, Vector3::zero(), false);
  // The two counters end at x = -1.2 and 1.2, which leaves a way through 2.4 wide to the last
  // station behind them.
  Box(root, "PassL", {-2.4f, 0.55f, 5.5f}, {2.4f, 1.1f, 0.7f}, {0.75f, 0.76f, 0.78f});
  Box(root, "PassR", {2.4f, 0.55f, 5.5f}, {2.4f, 1.1f, 0.7f}, {0.75f, 0.76f, 0.78f});
  Box(root, "Range", {-3, 0.5f, 3}, {1.6f, 1, 0.8f}, {0.45f, 0.46f, 0.48f});
  Box(root, "Prep", {2.5f, 0.5f, 3}, {2, 1, 0.8f}, {0.80f, 0.80f, 0.78f});
  Box(root, "Cold", {3.4f, 1, 6}, {1, 2, 1}, {0.70f, 0.78f, 0.80f});
  SetStations({{0, 0, 1.6f}, {-2, 0, 2.2f}, {2, 0, 2.2f}, {0, 0, 4.2f}, {1.5f, 0, 6.2f}});
}

void TarvelWalkableWorkplace::BuildInduction(Transform& root) {
  Floor(root, "RoomFloor", {0, 0, 0}, 4, {0.62f, 0.58f, 0.50f});
  WallRun(root, "RoomA", 7, 6, 2.6f, {0.78f, 0.74f, 0.66f}, Vector3::zero(), true);
  Box(root, "Table", {0, 0.4f, 3.2f}, {2.2f, 0.08f, 1}, {0.45f, 0.32f, 0.20f});
  Box(root, "Board", {0, 1.5f, 5.6f}, {2.4f, 1.2f, 0.08f}, {0.20f, 0.32f, 0.28f});
  Floor(root, "RoomBFloor", {0, 0.01f, 12}, 3, {0.58f, 0.60f, 0.56f});
  // This room's south wall falls at z = 12 - 5 = 7, one unit past the first room's north wall at z
  // = 6. Both openings are centred on x = 0, so the stations lead straight from one room into the
  // next.
  WallRun(root, "RoomB", 6, 5, 2.6f, {0.70f, 0.72f, 0.68f}, {0, 0, 12}, false);
  Box(root, "Bench", {0, 0.45f, 13}, {2.4f, 0.9f, 0.7f}, {0.55f, 0.50f, 0.42f});
  SetStations({{0, 0, 1.6f}, {-1.6f, 0, 3}, {1.6f, 0, 3}, {0, 0, 5}, {0, 0, 10}, {0, 0, 13.5f}});
}

// ---- server layout ----

bool TarvelWalkableWorkplace::LayoutHasCrew(const Net::TqWorkplace* layout) {
  // No layout counts as no crew; otherwise the search stops at the first crew prop, whatever the
  // case of its kind.
  if (!layout) return false;
  return std::any_of(layout->props.begin(), layout->props.end(),
                     [](const Net::TqProp& p) { return engine::ToLower(p.kind) == "crew"; });
}

std::string TarvelWalkableWorkplace::PropName(std::string_view raw, std::string_view kind, int index) {
  std::string name = engine::Trim(raw);
  // A blank name is made from kind and index, for example "box3".
  if (name.empty()) name = std::string(kind) + std::to_string(index);
  // Cut whole code points, never inside a UTF-8 sequence.
  std::size_t cut = 0, characters = 0;
  // The limit is 48 characters, not bytes. Each round takes one leading byte and then its
  // continuation bytes (those of the form 10xxxxxx), so 48 two-byte letters give cut = 96. Both
  // loops check the size, so a sequence broken off at the end is not read past.
  while (cut < name.size() && characters < 48) {
    ++cut;
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    ++characters;
  }
  name.resize(cut);
  // Slashes become spaces byte for byte, which cannot damage UTF-8: bytes of a multi-byte
  // character are all 0x80 or above.
  std::replace(name.begin(), name.end(), '/', ' ');
  std::replace(name.begin(), name.end(), '\\', ' ');
  return name;
}

Color TarvelWalkableWorkplace::PropColor(const Net::TqProp& prop) {
  // No positive channel means no colour was given, so the prop turns light grey. Pure black
  // therefore cannot be asked for; a very small value such as 0.01 comes close.
  if (prop.r <= 0 && prop.g <= 0 && prop.b <= 0) return {0.7f, 0.7f, 0.7f, 1};
  // NaN is caught first because clamp would hand it back unchanged. An input of (2, -1, 0.5) gives
  // (1, 0, 0.5).
  const auto channel = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  return {channel(prop.r), channel(prop.g), channel(prop.b), 1};
}

Vector3 TarvelWalkableWorkplace::PropScale(const Net::TqProp& prop, float fallback) {
  // Each axis falls back by itself: sizes 2, 0, 3 with a fallback of 1 give 2, 1, 3. Negative
  // values and NaN fail the comparison too and take the fallback.
  const auto size = [&](float v) { return v > 0.01f ? v : fallback; };
  return {size(prop.sx), size(prop.sy), size(prop.sz)};
}

void TarvelWalkableWorkplace::PlaceProp(Transform& root, const Net::TqProp& prop, int index) {
  // The kind is settled before the name, since PropName may build the name from it.
  std::string kind = engine::ToLower(engine::Trim(prop.kind));
  if (kind.empty()) kind = "box";  // an absent kind: the record reads it as empty text
  const std::string name = PropName(prop.name, kind, index);
  const Color color = PropColor(prop);
  const float tileU = prop.tile_u > 0.01f ? prop.tile_u : 1, tileV = prop.tile_v > 0.01f ? prop.tile_v : 1;
  const Vector3 pos{prop.x, prop.y, prop.z};

  if (kind == "floor") {
    // Only sx sizes a floor, for both directions, with 4 when it is 0.05 or less. The second paint
    // adds the texture; if the name is unknown it just gives the same colour again.
    GameObject* floor = Floor(root, name, pos, prop.sx > 0.05f ? prop.sx : 4, color);
    PaintTex(floor, Tex(prop.tex), tileU, tileV, color);
  } else if (kind == "cyl" || kind == "cylinder") {
    GameObject* cyl = Cyl(root, name, pos, PropScale(prop, 0.3f), color);
    // Cyl has no rotation parameter, so the turn is applied afterwards.
    cyl->transform().set_localRotation(Yaw(prop.yaw));
  } else if (kind == "sign") {
    // A sign without text makes no object, though BuildListed has already counted it towards its
    // limit.
    if (engine::Trim(prop.text).empty()) return;
    // For a sign, sx and sy are canvas units, so values up to 10 are taken as unset, each axis by
    // itself: 1000 and 2 give a board of 1000 by 220.
    Board(root, name, prop.text, pos, {prop.sx > 10 ? prop.sx : 700, prop.sy > 10 ? prop.sy : 220});
  } else if (kind == "crew") {
    // Crew without a role text are placed under the prop's name, which may be a made-up one such
    // as "crew4".
    const std::string role = engine::Trim(prop.text);
    TarvelSiteAtmosphere::PlaceCrew(&root, role.empty() ? name : role, pos, prop.yaw);
  } else {
    // A kind that matches none of the above ends up here as well, so an unknown prop still shows
    // as a box.
    RotBox(root, name, pos, PropScale(prop, 1), Yaw(prop.yaw), Tex(prop.tex), tileU, tileV, color);
  }
}

void TarvelWalkableWorkplace::BuildListed(Transform& root, const Net::TqWorkplace& layout) {
  const SunlitBuild sunlit(engine::ToLower(layout.atmosphere) == "coastal");
  // Needed before the first PlaceProp, because Tex only looks textures up and does not load them.
  EnsureRoadTextures();
  int placed = 0;
  for (const Net::TqProp& prop : layout.props) {
    if (placed >= MaxProps) break;
    // Counted before placing, so made-up names start at 1 and the limit applies to records read,
    // not to objects made. Props past MaxProps are dropped.
    ++placed;
    PlaceProp(root, prop, placed);
  }
  std::vector<Vector3> stations;
  for (const Net::TqStation& station : layout.stations) {
    if (static_cast<int>(stations.size()) >= MaxStations) break;
    stations.push_back({station.x, station.y, station.z});
  }
  // SetStations always receives at least one stop from here, even when the layout lists none.
  if (stations.empty()) stations.push_back({0, 0, 2});
  SetStations(std::move(stations));
}

}  // namespace Tarvel::XR
