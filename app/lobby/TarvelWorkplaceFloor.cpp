/*
 * Builds the lobby's surroundings out of coloured primitives and world-space labels. Boot creates
 * the component in the right scene, and its Start then builds the floor, the pads and the sign in
 * turn. The builders share no fields: each looks for its objects by name in the scene and leaves
 * alone what is there, so calling one again adds nothing while its pieces are active.
 */
#include "app/lobby/TarvelWorkplaceFloor.h"

#include "app/lobby/TarvelLobbyOverlay.h"
#include "app/lobby/TarvelLobbyUi.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/ui/Image.h"

namespace Tarvel::XR {

using engine::Color;
using engine::GameObject;
using engine::Vector3;

namespace {

constexpr const char* kFont = "LegacyRuntime.ttf";

// Position is in world space and the scale is set directly, so the caller gives final sizes for an
// object without a parent.
GameObject* Primitive(engine::PrimitiveType type, const std::string& name, Vector3 position, Vector3 scale,
                      Color color) {
  GameObject* go = engine::CreatePrimitive(type);
  go->set_name(name);
  go->transform().set_position(position);
  go->transform().set_localScale(scale);
  TarvelWorkplaceFloor::ApplyColor(go, color);
  return go;
}

bool Exists(const char* name) { return GameObject::Find(name) != nullptr; }

}  // namespace

// Only a scene with exactly this name gets the floor. The second check keeps a floor component
// already in the scene from getting a twin.
void TarvelWorkplaceFloor::Boot() {
  if (engine::SceneManager::GetActiveScene().name != "XRPlayground") return;
  if (engine::FindObjectOfType<TarvelWorkplaceFloor>()) return;
  GameObject::Create(ObjectName)->AddComponent<TarvelWorkplaceFloor>();
}

// Puts a new flat-colour material on the object with each call. A null object, or one without a
// mesh renderer, is left as it is.
void TarvelWorkplaceFloor::ApplyColor(GameObject* object, Color color) {
  if (!object) return;
  if (auto* renderer = object->GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(UI::TarvelTexturedUnlit::CreateColor(color));
}

void TarvelWorkplaceFloor::Start() {
  BuildFloor();
  BuildPads();
  BuildWayfindingSign();
  engine::Debug::Log("[Tarvel Workplace] multi-stakeholder floor ready \xE2\x80\x94 use stick/teleport to move");
}

// The early return skips the sky as well as the pieces. The sky is optional: whatever its set-up
// throws is swallowed, and the floor is still built.
void TarvelWorkplaceFloor::BuildFloor() {
  if (Exists("TQ_WorkplaceFloor")) return;  // a floor the scene placed keeps its own rails and table
  try {
    UI::TarvelReceptionLook::ApplyOpenBlueSky();
  } catch (...) {
  }
  using engine::PrimitiveType;
  Primitive(PrimitiveType::Plane, "TQ_WorkplaceFloor", {0, 0, 0}, {7, 1, 7}, {0.42f, 0.38f, 0.32f, 1});
  const Color rail{0.28f, 0.32f, 0.30f, 1};
  struct Rail {
    const char* name;
    Vector3 position, scale;
  };
  // Four rails, each 21 long and 10.5 from the centre, close a 21 by 21 square. They are 0.9 high
  // and centred at 0.45, so they stand on the floor at y 0.
  const Rail rails[] = {{"RailN", {0, 0.45f, 10.5f}, {21, 0.9f, 0.12f}},
                        {"RailS", {0, 0.45f, -10.5f}, {21, 0.9f, 0.12f}},
                        {"RailE", {10.5f, 0.45f, 0}, {0.12f, 0.9f, 21}},
                        {"RailW", {-10.5f, 0.45f, 0}, {0.12f, 0.9f, 21}}};
  for (const Rail& r : rails)
    if (!Exists(r.name)) Primitive(PrimitiveType::Cube, r.name, r.position, r.scale, rail);
  // One check on the table top covers the legs too. The top spans y 0.36 to 0.44 and the legs
  // reach from 0 to 0.4, ending inside it.
  if (!Exists("TQ_LobbyTable")) {
    Primitive(PrimitiveType::Cube, "TQ_LobbyTable", {0, 0.4f, 1.6f}, {1.6f, 0.08f, 0.9f}, {0.45f, 0.32f, 0.20f, 1});
    const Color leg{0.35f, 0.25f, 0.16f, 1};
    Primitive(PrimitiveType::Cube, "TQ_LobbyTableLegL", {-0.6f, 0.2f, 1.6f}, {0.08f, 0.4f, 0.08f}, leg);
    Primitive(PrimitiveType::Cube, "TQ_LobbyTableLegR", {0.6f, 0.2f, 1.6f}, {0.08f, 0.4f, 0.08f}, leg);
  }
}

// The label is a child of the pad, so hiding or moving the pad takes it along, and the check on
// the pad's name covers both.
void TarvelWorkplaceFloor::SpawnPad(const std::string& name, Vector3 position, Color color, const std::string& label) {
  if (GameObject::Find(name)) return;
  GameObject* pad = Primitive(engine::PrimitiveType::Cylinder, name, position, {1.4f, 0.03f, 1.4f}, color);
  GameObject* canvas = UI::LobbyUi::WorldCanvas(name + "_Label", {400, 120}, 0.01f, 40);
  canvas->transform().SetParent(&pad->transform(), false);
  // Local values are stretched by the pad's scale: 40 times the pad's y scale of 0.03 puts the
  // label 1.2 above the pad's centre. Changing the pad's thickness therefore moves the label.
  canvas->transform().set_localPosition({0, 40, 0});
  canvas->transform().set_localEulerAngles({90, 0, 0});
  canvas->transform().set_localScale(Vector3::one() * 0.01f);
  UI::LobbyUi::Label(*canvas, "Text", kFont, label, 48, true, Color::white());
}

void TarvelWorkplaceFloor::BuildPads() {
  // The pads are centred 0.02 above the floor's y of 0, which keeps their tops out of the floor's
  // plane.
  SpawnPad("Pad_Host", {0, 0.02f, 2.5f}, {0.78f, 0.64f, 0.28f, 1}, "HOST");
  SpawnPad("Pad_Mentor", {-2.2f, 0.02f, 1.2f}, {0.20f, 0.55f, 0.35f, 1}, "MENTOR");
  SpawnPad("Pad_Worker", {2.2f, 0.02f, 1.2f}, {0.20f, 0.40f, 0.55f, 1}, "WORKER");
  SpawnPad("Pad_Observer", {0, 0.02f, -1.8f}, {0.45f, 0.35f, 0.55f, 1}, "OBSERVER");
  SpawnPad("Pad_Centre", {0, 0.02f, 0.4f}, {0.35f, 0.40f, 0.38f, 1}, "SHARED");
}

// Placed once, at build time. The position follows the full gaze, so looking up raises the sign,
// while the rotation uses only the horizontal heading and keeps it upright. With a level gaze from
// a height of 1.6 the sign hangs at 2.0. A gaze close to vertical leaves the rotation untouched,
// and without a camera a fixed spot is used.
void TarvelWorkplaceFloor::BuildWayfindingSign() {
  if (Exists("TQ_WorkplaceSign")) return;
  GameObject* sign = UI::LobbyUi::WorldCanvas("TQ_WorkplaceSign", {1100, 320}, 0.0014f, 70);
  if (engine::Camera* camera = UI::TarvelLobbyOverlay::ResolveCamera()) {
    engine::Transform& head = camera->transform();
    sign->transform().set_position(head.position() + head.forward() * 2.4f + Vector3::up() * 0.4f);
    Vector3 flat{head.forward().x, 0, head.forward().z};
    if (flat.sqrMagnitude() > 0.01f) sign->transform().set_rotation(engine::Quaternion::LookRotation(flat));
  } else {
    sign->transform().set_position({0, 1.7f, 2.2f});
  }
  UI::LobbyUi::AddImage(*UI::LobbyUi::Child(*sign, "Bg"), {0.05f, 0.14f, 0.10f, 0.94f}, false);
  engine::ui::Text* text = UI::LobbyUi::Label(
      *sign, "Text", kFont,
      "Tarvel stakeholder lobby\nFloating board: HOST \xC2\xB7 JOIN \xC2\xB7 Dynamic/Live/VOD \xC2\xB7 CAST \xC2\xB7 SIGN OUT\n"
      "Colour blocks under the board: green HOST \xC2\xB7 blue JOIN \xC2\xB7 purple CAST \xC2\xB7 red OUT\n"
      "Thumbstick walk \xC2\xB7 teleport \xC2\xB7 stand on a role pad",
      34, false, {0.95f, 0.90f, 0.70f, 1}, {0.06f, 0.08f}, {0.94f, 0.92f});
  // Lines longer than the text box break inside it instead of running past the sign's edges.
  text->horizontalOverflow = engine::ui::HorizontalWrapMode::Wrap;
}

}  // namespace Tarvel::XR
