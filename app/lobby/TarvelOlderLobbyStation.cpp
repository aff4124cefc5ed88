/*
 * Builds two lobby objects at fixed places: a scaled-down station whose content comes from
 * TarvelDedicatedLobby, and a world-space canvas with a status line, a room code field and
 * buttons. Each builder first looks for its object by name and returns it if found, so placing
 * them again makes no second copy. The canvas's widgets are created first and then handed to a
 * TarvelLobbyHud component through its reference fields; no click handlers are attached here.
 */
#include "app/lobby/TarvelOlderLobbyStation.h"

#include <cmath>

#include "app/lobby/TarvelDedicatedLobby.h"
#include "app/lobby/TarvelLobbyHud.h"
#include "app/lobby/TarvelLobbyUi.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::UI {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr const char* kFont = "LegacyRuntime.ttf";
// The two places mirror each other across the z axis, 1.9 to either side at the same depth, so
// FacingSpawn turns them by opposite angles.
constexpr Vector3 kStationAt{1.9f, 1.05f, -3.0f};
constexpr Vector3 kHudAt{-1.9f, 1.35f, -3.0f};
constexpr float kStationScale = 0.6f;

// Turned so that a user at the spawn faces it.
engine::Quaternion FacingSpawn(Vector3 at) {
  // Takes the spawn to be at x and z zero and turns about the vertical axis alone. For the
  // station, atan2(1.9, -3.0) gives about 147.6 degrees, which points its forward axis away from
  // the spawn; a canvas is read from the side its forward axis points away from.
  return engine::Quaternion::Euler(0, std::atan2(at.x, at.z) * 57.29578f, 0);
}

// `min` and `max` are the corners as fractions of the parent, so the layout keeps its proportions
// if the canvas size changes.
engine::ui::Button* HudButton(GameObject& parent, const char* name, const std::string& label, Vector2 min, Vector2 max,
                              Color color) {
  GameObject* go = LobbyUi::Child(parent, name, min, max);
  auto* image = LobbyUi::AddImage(*go, color, true);
  auto* button = go->AddComponent<engine::ui::Button>();
  // The button tints and reacts through this image, so the image has to exist before it is
  // assigned.
  button->targetGraphic = Ref<engine::ui::Graphic>(image);
  LobbyUi::Label(*go, "Label", kFont, label, 30, true, {1, 1, 1, 1});
  return button;
}

}  // namespace

GameObject* TarvelOlderLobbyStation::PlaceDedicatedLobby() {
  // An object already there is returned as it stands; its position, scale and content are not
  // reset.
  if (GameObject* existing = GameObject::Find(StationName)) return existing;
  GameObject* station = GameObject::Create(StationName);
  station->transform().set_position(kStationAt);
  station->transform().set_rotation(FacingSpawn(kStationAt));
  station->transform().set_localScale(Vector3::one() * kStationScale);
  station->AddComponent<TarvelDedicatedLobby>()->BuildNow(station);
  return station;
}

GameObject* TarvelOlderLobbyStation::PlaceLobbyHud() {
  if (GameObject* existing = GameObject::Find(HudName)) return existing;
  GameObject* root = LobbyUi::WorldCanvas(HudName, {1000, 760}, 0.0012f, 70);
  // Lets tracked controllers point at the canvas's widgets, which a plain mouse raycaster does not
  // do.
  root->AddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
  // Rig and camera may each be absent; the canvas is then still built, without an event camera
  // assigned here.
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find())
    if (engine::Camera* camera = origin->Camera.get())
      root->GetComponent<engine::ui::Canvas>()->worldCamera = Ref<engine::Camera>(camera);
  root->transform().set_position(kHudAt);
  root->transform().set_rotation(FacingSpawn(kHudAt));

  // Created first because later siblings are drawn over earlier ones; added last, the panel would
  // cover the text and buttons.
  LobbyUi::AddImage(*LobbyUi::Child(*root, "Panel"), {0.07f, 0.09f, 0.12f, 0.96f}, false);
  LobbyUi::Label(*root, "Title", kFont, "Lobby HUD", 48, true, {0.95f, 0.82f, 0.4f, 1}, {0.05f, 0.88f}, {0.95f, 0.98f},
                 engine::ui::TextAnchor::MiddleLeft);
  // Starts empty and is filled through the HUD component's `statusText`.
  engine::ui::Text* status = LobbyUi::Label(*root, "Status", kFont, "", 28, false, {1, 1, 1, 1}, {0.05f, 0.70f},
                                            {0.95f, 0.87f}, engine::ui::TextAnchor::UpperLeft);
  GameObject* codeGo = LobbyUi::Child(*root, "RoomCodeInput", {0.05f, 0.58f}, {0.95f, 0.68f});
  auto* codeBg = LobbyUi::AddImage(*codeGo, {1, 1, 1, 0.12f}, true);
  engine::ui::Text* codeText = LobbyUi::Label(*codeGo, "Text", kFont, "", 34, false, {1, 1, 1, 1});
  engine::ui::Text* placeholder =
      LobbyUi::Label(*codeGo, "Placeholder", kFont, "ROOM CODE", 30, false, {1, 1, 1, 0.45f});
  // The field writes what is typed into one label and shows the other while it is empty, so both
  // labels are made beforehand and linked below.
  auto* field = codeGo->AddComponent<engine::ui::InputField>();
  field->targetGraphic = Ref<engine::ui::Graphic>(codeBg);
  field->textComponent = Ref<engine::ui::Text>(codeText);
  field->placeholder = Ref<engine::ui::Graphic>(placeholder);
  // Input stops at 12 characters, whatever their kind.
  field->characterLimit = 12;

  const Color green{0.15f, 0.55f, 0.32f, 1}, blue{0.18f, 0.4f, 0.55f, 1}, grey{0.2f, 0.25f, 0.28f, 1},
      brown{0.45f, 0.25f, 0.18f, 1}, dark{0.25f, 0.22f, 0.18f, 1};
  // The rows are spaced by hand: 0.02 lies between neighbours, as from Host's right edge at 0.34
  // to Join's left at 0.36, and 0.03 between rows, as from 0.41 up to 0.44. Moving one button
  // means checking the corners of those around it.
  auto* host = HudButton(*root, "HostButton", "Host", {0.05f, 0.44f}, {0.34f, 0.55f}, green);
  auto* join = HudButton(*root, "JoinButton", "Join", {0.36f, 0.44f}, {0.65f, 0.55f}, blue);
  auto* enter = HudButton(*root, "EnterXrButton", "Enter XR", {0.67f, 0.44f}, {0.95f, 0.55f}, grey);
  auto* dynamic = HudButton(*root, "ModeDynamic", "Dynamic", {0.05f, 0.30f}, {0.34f, 0.41f}, grey);
  auto* live = HudButton(*root, "ModeLive", "Live", {0.36f, 0.30f}, {0.65f, 0.41f}, grey);
  auto* vod = HudButton(*root, "ModeVod", "VOD", {0.67f, 0.30f}, {0.95f, 0.41f}, grey);
  auto* mute = HudButton(*root, "MuteButton", "Mute mic", {0.05f, 0.16f}, {0.49f, 0.27f}, dark);
  auto* leave = HudButton(*root, "LeaveButton", "Leave room", {0.51f, 0.16f}, {0.95f, 0.27f}, brown);
  auto* vignette = HudButton(*root, "VignetteButton", "Vignette", {0.05f, 0.03f}, {0.49f, 0.13f}, grey);
  auto* snapMinus = HudButton(*root, "SnapMinus", "Snap \xE2\x88\x92", {0.51f, 0.03f}, {0.72f, 0.13f}, grey);
  auto* snapPlus = HudButton(*root, "SnapPlus", "Snap +", {0.74f, 0.03f}, {0.95f, 0.13f}, grey);

  // The references are assigned after the component is added, so code that runs during the adding
  // itself finds them still empty.
  auto* hud = root->AddComponent<Net::TarvelLobbyHud>();
  hud->statusText = Ref<engine::ui::Text>(status);
  hud->roomCodeInput = Ref<engine::ui::InputField>(field);
  hud->hostButton = Ref(host);
  hud->joinButton = Ref(join);
  hud->enterXrButton = Ref(enter);
  hud->modeDynamicButton = Ref(dynamic);
  hud->modeLiveButton = Ref(live);
  hud->modeVodButton = Ref(vod);
  hud->muteButton = Ref(mute);
  hud->leaveButton = Ref(leave);
  hud->vignetteButton = Ref(vignette);
  hud->snapMinusButton = Ref(snapMinus);
  hud->snapPlusButton = Ref(snapPlus);
  return root;
}

// Can be called repeatedly, since each step returns early when its object is found; one that has
// gone is built again on its own.
void TarvelOlderLobbyStation::Place() {
  PlaceDedicatedLobby();
  PlaceLobbyHud();
}

}  // namespace Tarvel::UI
