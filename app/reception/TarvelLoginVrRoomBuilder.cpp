// The interactive reception: its build once the intro is done, the sign-in board and its wiring,
// the check-in kiosk and the zone hotspots.
#include <exception>

#include "app/audio/TarvelNarrationPlayer.h"
#include "app/intro/TarvelEarthLanding360.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "app/reception/ReceptionWidgets.h"
#include "app/reception/TarvelGazeCheckInHud.h"
#include "app/reception/TarvelLoginVrRoom.h"
#include "app/reception/TarvelReceptionist.h"
#include "app/signin/AuthSession.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "app/signin/LoginGate.h"
#include "app/signin/StatusHudText.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/core/Scene.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/text/Format.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRRig.h"
#include "platform/xr/XRSimpleInteractable.h"

namespace Tarvel::Auth {

using engine::Color;
using engine::GameObject;
using engine::Quaternion;
using engine::Ref;
using engine::Transform;
using engine::Vector2;
using engine::Vector3;
using UI::TarvelEarthLanding360;
using UI::TarvelGazeCheckInHud;
using UI::TarvelReceptionLook;
namespace W = UI::ReceptionWidgets;

namespace {

engine::Player& CurrentPlayer() { return engine::Player::Current(); }

// The active object of that name carrying a UI text.
engine::ui::Text* ActiveText(const char* name) {
  GameObject* go = GameObject::Find(name);
  return go ? go->GetComponent<engine::ui::Text>() : nullptr;
}

// Unlike the helper used for the scenery, a null parent gives null here rather than a search of
// the scene, so callers without a parent build their piece anew.
GameObject* ChildNamed(Transform* parent, const std::string& name) {
  if (!parent) return nullptr;
  Transform* found = parent->Find(name);
  return found ? &found->gameObject() : nullptr;
}

// The walk starts at the object itself, so a camera sitting directly on the rig's root counts as
// inside it.
bool UnderXrOrigin(const Transform& t) {
  for (const Transform* p = &t; p; p = p->parent())
    if (p->gameObject().GetComponent<engine::xr::XROrigin>()) return true;
  return false;
}

const char* TrueFalse(bool v) { return v ? "True" : "False"; }

}  // namespace

// Built on the first call and kept for the life of the process, so the reference stays valid.
// `name` is also the key by which BuildInteractiveZonePads recognises a finished pad. The centres
// lie at x = -4.6 and 4.6, in front of the side walls at -5.7 and 5.7.
const std::vector<TarvelLoginVrRoom::Hotspot>& TarvelLoginVrRoom::Hotspots() {
  static const std::vector<Hotspot> hotspots = {
      {"Hot_Studios", {-4.6f, 1.45f, 2.2f}, {0.25f, 0.55f, 0.40f, 1}, "QEP Studios",
       "Point & trigger hotspots to learn each zone.\nCheck in at the desk first, then Host/Join the shared workplace."},
      {"Hot_Mentors", {4.6f, 1.45f, 2.2f}, {0.30f, 0.48f, 0.65f, 1}, "Mentors",
       "Mentor tools unlock from your profile roles after phone approve."},
      {"Hot_Evidence", {-4.6f, 1.45f, 4.2f}, {0.55f, 0.40f, 0.22f, 1}, "Evidence Lab",
       "Evidence & portfolio activities open in the shared session after check-in."},
      {"Hot_Reception", {4.6f, 1.45f, 4.2f}, {0.88f, 0.72f, 0.28f, 1}, "Reception",
       "Welcome to Tarvel. Your access code is on the board that follows your view — approve it on your phone."},
  };
  return hotspots;
}

// Does nothing outside the "Login" scene or when a room component already exists, so one placed in
// the scene by hand takes precedence.
void TarvelLoginVrRoom::Boot() {
  if (engine::SceneManager::GetActiveScene().name != "Login") return;
  if (engine::FindObjectOfType<TarvelLoginVrRoom>(true)) return;
  GameObject::Create("TarvelLoginVrRoom")->AddComponent<TarvelLoginVrRoom>();
}

void TarvelLoginVrRoom::Start() { StartRoutine(StartAfterSplash()); }

// Runs in three stages: rig and hidden login UI, the wait for the intro, then the build. The build
// order matters: lights must exist before BoostLighting adjusts them, the board's "StatusText"
// before WireLoginHud looks it up, and the listeners before BeginLogin sends its first status.
engine::Routine TarvelLoginVrRoom::StartAfterSplash() {
  EnsureOrigin();
  Audio::TarvelNarrationPlayer::EnsureListener();
  TarvelEarthLanding360::HideAllLoginUi(true);
  // Bounds the wait in real time: an intro that never reports its end delays the reception by 20
  // seconds but does not block it.
  const double deadline = engine::Time::realtimeSinceStartup() + IntroWaitSeconds;
  while (!TarvelEarthLanding360::IntroDone() && engine::Time::realtimeSinceStartup() < deadline) {
    // Repeated each frame, so login UI that shows up during the intro is hidden as well.
    TarvelEarthLanding360::HideAllLoginUi(true);
    co_await engine::NextFrame{};
  }

  EnsureRoomGeometry();
  BoostLighting();
  EnsureWorldSpaceLoginCanvas();
  WireLoginHud();
  ImproveLoginBoardLook();
  TarvelGazeCheckInHud::Ensure();

  // Looks for a receptionist below the room's root first, so the greeting is spoken just by one
  // spawned here.
  if (GameObject* root = GameObject::Find(RoomRootName);
      root && !root->GetComponentInChildren<UI::TarvelReceptionist>(true)) {
    UI::TarvelReceptionist::Spawn(&root->transform())->SpeakCheckIn();
  }
  // Comes after WireLoginHud, so the statuses of this run reach the board. An authenticated
  // session needs no new code and skips the sign-in.
  if (auto* controller = engine::FindObjectOfType<DeviceCodeLoginController>();
      controller && !AuthSession::IsAuthenticated())
    controller->BeginLogin();
  CurrentPlayer().log().Info("[Tarvel Login] Interactive reception ready — code HUD + hotspots");
}

// A scene with its own rig keeps it untouched. Otherwise this builds "XR Origin", "Camera Offset"
// and "Main Camera", each a child of the one before, with the tracked camera at the end. Flat main
// cameras are switched off in both cases.
void TarvelLoginVrRoom::EnsureOrigin() {
  if (engine::xr::XROrigin::Find()) {
    DisableOrphanFlatCamera();
    return;
  }
  GameObject* rig = GameObject::Create("XR Origin");
  auto* origin = rig->AddComponent<engine::xr::XROrigin>();
  GameObject* offset = GameObject::Create("Camera Offset");
  offset->transform().SetParent(&rig->transform(), false);
  origin->CameraFloorOffsetObject = Ref<GameObject>(offset);
  GameObject* head = GameObject::Create("Main Camera");
  head->tag = "MainCamera";
  head->transform().SetParent(&offset->transform(), false);
  // A starting height until tracking supplies a pose. At 1.36 it lies within the 0.8 to 2.4 that
  // SpawnEyeHeight accepts, so the user is placed at 1.36 and not at the fallback of 1.45.
  head->transform().set_localPosition({0, 1.36f, 0});
  auto* camera = head->AddComponent<engine::Camera>();
  TarvelReceptionLook::ApplyCamera(camera);
  head->AddComponent<engine::AudioListener>();
  auto* pose = head->AddComponent<engine::xr::TrackedPoseDriver>();
  pose->node = engine::xr::XRNode::Head;
  pose->trackingType = engine::xr::TrackedPoseDriver::TrackingType::RotationAndPosition;
  // FindOriginCamera asks the rig for this reference first; without it, it would have to search
  // the subtree.
  origin->Camera = Ref<engine::Camera>(camera);
  // Called once the new camera hangs below the rig. Any earlier, its tag would make it look like a
  // flat main camera and it would be switched off.
  DisableOrphanFlatCamera();
}

// Disables the components and leaves their objects alive, so other parts on them go on working.
// The camera's listener goes off too, so that it does not compete with the one on the rig's head.
void TarvelLoginVrRoom::DisableOrphanFlatCamera() {
  for (engine::Camera* camera : engine::FindObjectsOfType<engine::Camera>()) {
    if (!camera->enabled() || UnderXrOrigin(camera->transform())) continue;
    GameObject& go = camera->gameObject();
    // Either the tag or the name marks a main camera; those with neither, such as helper cameras,
    // go on rendering.
    if (go.tag != "MainCamera" && go.name() != "Main Camera") continue;
    camera->set_enabled(false);
    if (auto* listener = go.GetComponent<engine::AudioListener>()) listener->set_enabled(false);
  }
}

// The root's name is the guard: if it is found, nothing below runs, neither the build nor the
// three routines. The root is created at the start of the build, so a repeated call cannot begin a
// second one.
void TarvelLoginVrRoom::EnsureRoomGeometry() {
  if (GameObject::Find(RoomRootName)) return;
  GameObject* root = GameObject::Create(RoomRootName);
  Transform* parent = &root->transform();
  // Removed before the modelled room goes up, so the two do not stand in the same scene.
  if (GameObject* photosphere = GameObject::Find("ReceptionPhotosphere")) engine::Object::Destroy(photosphere);

  const ReceptionPictures found = BuildReceptionRoom(parent);
  BuildReceptionSignage(parent);
  BuildReceptionLights(parent);
  BuildInteractiveCheckInKiosk(parent);
  BuildInteractiveZonePads(parent);

  TarvelReceptionLook::ApplyAllCameras();
  PlacePlayerInReception();
  // The look is held for 3 seconds, past the 2.5 seconds CaptureReceptionShot waits, so it is
  // still being applied when the picture is due. The doorway hold runs alongside and ends after
  // 2.5.
  StartRoutine(HoldBrightClear(3));
  StartRoutine(HoldPlayerInDoorway(2.5f));
  // Reports three of the six pictures; carpet, desk and ceiling fall back to a colour without a
  // trace in this line.
  CurrentPlayer().log().Info(engine::fmt::Format(
      "[Tarvel Login] Interactive Orvyn reception ready wall={0} floor={1} feature={2} clear=soft-indoor",
      TrueFalse(found.wall), TrueFalse(found.floor), TrueFalse(found.feature)));
  StartRoutine(CaptureReceptionShot());
}

void TarvelLoginVrRoom::Stretch(engine::ui::RectTransform& rect, Vector2 anchorMin, Vector2 anchorMax) {
  rect.Stretch(anchorMin, anchorMax);
}

// Reuses a board it can find or makes one, then gives both the same size, place and missing
// children. Each child is checked by name, so a board from the scene keeps its own "PanelBg" or
// "NarrationSubtitle", and a second call adds none.
void TarvelLoginVrRoom::EnsureWorldSpaceLoginCanvas() {
  GameObject* board = GameObject::Find("LoginCanvas");
  // An object that has the name but no canvas cannot serve as the board, so it counts as not
  // found.
  if (board && !board->GetComponent<engine::ui::Canvas>()) board = nullptr;
  if (!board) {
    // None placed, or the scene's own board is hidden with the other login canvases.
    board = GameObject::Create("LoginCanvas");
    board->AddComponent<engine::ui::Canvas>();
    board->AddComponent<engine::ui::CanvasScaler>();
    board->AddComponent<engine::ui::GraphicRaycaster>();
    GameObject* status = W::StretchedChild(*board, "StatusText");
    W::AddLabel(*status, "Tarvel VR\nStarting device login…", 48, engine::ui::TextAnchor::MiddleCenter, Color::white());
  }
  auto* canvas = board->GetComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  // Canvas units, scaled below by 0.00135: the board comes out 1.485 wide and 0.864 high in the
  // room.
  board->GetComponent<engine::ui::RectTransform>()->sizeDelta = {1100, 640};
  board->transform().set_position({-0.55f, 1.45f, 1.85f});
  board->transform().set_rotation(Quaternion::Euler(0, 180, 0));
  board->transform().set_localScale(Vector3::one() * 0.00135f);
  // Added to a scene's own board as well, as pointing with XR controllers needs it.
  board->GetOrAddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
  if (engine::Camera* camera = W::OriginCamera()) canvas->worldCamera = Ref<engine::Camera>(camera);

  if (!ChildNamed(&board->transform(), "PanelBg")) {
    GameObject* panel = W::StretchedChild(*board, "PanelBg");
    panel->transform().SetSiblingIndex(0);  // drawn behind the rest
    panel->AddComponent<engine::ui::Image>()->color = {0.12f, 0.16f, 0.22f, 0.94f};
  }
  // The lookup is by name over the active objects, not just below this board, so a "StatusText"
  // placed elsewhere is the one restyled.
  if (engine::ui::Text* status = ActiveText("StatusText")) {
    // The status takes the height from 0.42 to 0.94 and the subtitle 0.06 to 0.40, which leaves
    // 0.02 between them, or 12.8 of the board's 640 units. Change the two ranges together.
    Stretch(status->rectTransform(), {0.06f, 0.42f}, {0.94f, 0.94f});
    status->fontSize = 38;
    status->alignment = engine::ui::TextAnchor::UpperCenter;
    status->horizontalOverflow = engine::ui::HorizontalWrapMode::Wrap;
    status->verticalOverflow = engine::ui::VerticalWrapMode::Overflow;
    // Fills in just a blank text: a status already shown stays, as does the starting text of a
    // board made above.
    if (W::IsBlank(status->text)) status->text = "Tarvel Reception\nChecking you in…";
  }
  if (!ChildNamed(&board->transform(), "NarrationSubtitle")) {
    GameObject* go = W::StretchedChild(*board, "NarrationSubtitle", {0.06f, 0.06f}, {0.94f, 0.40f});
    auto* subtitle = W::AddLabel(*go, "", 34, engine::ui::TextAnchor::MiddleCenter, {0.95f, 0.88f, 0.55f, 1},
                                 engine::ui::FontStyle::Italic);
    subtitle->horizontalOverflow = engine::ui::HorizontalWrapMode::Wrap;
    subtitle->verticalOverflow = engine::ui::VerticalWrapMode::Overflow;
    // Keeps the text from catching pointer rays meant for what lies behind it.
    subtitle->raycastTarget = false;
  }
}

// Call it once the board exists, since the text is looked up here and kept. Without a controller
// nothing is wired. The listeners hold Refs and ask them at each event, so a gate, HUD or text
// that is missing or destroyed later is simply passed over.
void TarvelLoginVrRoom::WireLoginHud() {
  auto* controller = engine::FindObjectOfType<DeviceCodeLoginController>();
  if (!controller) return;
  Ref<LoginGate> gate(engine::FindObjectOfType<LoginGate>());
  Ref<UI::StatusHudText> hud(engine::FindObjectOfType<UI::StatusHudText>());
  Ref<engine::ui::Text> statusText(ActiveText("StatusText"));

  // Listeners of the scene stay; the ones code added before are replaced.
  controller->onStatusChanged.RemoveAllListeners();
  controller->onStatusChanged.AddListener([hud, statusText](const std::string& status) {
    if (UI::StatusHudText* sink = hud.get()) sink->SetText(status);
    if (engine::ui::Text* text = statusText.get()) text->text = status;
  });
  controller->onAuthenticated.RemoveAllListeners();
  controller->onAuthenticated.AddListener([gate] {
    // Decided when the approval arrives, not at wiring time: a gate that has gone by then leads to
    // the direct scene load.
    if (LoginGate* g = gate.get())
      g->EnterXrIfAuthenticated();
    else
      engine::SceneManager::LoadScene("XRPlayground");
  });
  // A status sent before the wiring reached none of these listeners, so the last one is copied to
  // the board now.
  if (!controller->LastStatus().empty())
    if (engine::ui::Text* text = statusText.get()) text->text = controller->LastStatus();
}

// Sets the same place, turn and scale as EnsureWorldSpaceLoginCanvas. It runs later and wins, so a
// change to the board's place has to be made in both.
void TarvelLoginVrRoom::ImproveLoginBoardLook() {
  GameObject* board = GameObject::Find("LoginCanvas");
  if (!board) return;
  board->transform().set_localScale(Vector3::one() * 0.00135f);
  board->transform().set_position({-0.55f, 1.45f, 1.85f});
  board->transform().set_rotation(Quaternion::Euler(0, 180, 0));
  // Replaces the panel's first colour with the shared one; a panel without an image is left alone.
  if (GameObject* panel = ChildNamed(&board->transform(), "PanelBg"))
    if (auto* image = panel->GetComponent<engine::ui::Image>()) image->color = TarvelReceptionLook::UiPanel;
}

// The sheet comes first because the kiosk's button needs a reference to it. The two are checked
// separately, so if just the kiosk is missing, its new button is wired to the sheet already there.
void TarvelLoginVrRoom::BuildInteractiveCheckInKiosk(Transform* parent) {
  GameObject* sheet = ChildNamed(parent, "CheckInBackupSheet");
  if (!sheet) {
    sheet = W::WorldCanvas("CheckInBackupSheet", parent, {720, 420}, 0.00115f, 130);
    sheet->transform().set_position({-0.7f, 1.55f, 2.35f});
    sheet->transform().set_rotation(Quaternion::Euler(8, 0, 0));
    // Made before the text and the button, as earlier siblings are drawn behind later ones.
    W::StretchedChild(*sheet, "Bg")->AddComponent<engine::ui::Image>()->color = {0.06f, 0.09f, 0.10f, 0.94f};
    // ShowBackupSheet looks this child up by the name "KioskStatus"; a rename here has to be made
    // there too.
    auto* status = W::AddLabel(*W::StretchedChild(*sheet, "KioskStatus", {0.08f, 0.22f}, {0.92f, 0.92f}), "", 32,
                               engine::ui::TextAnchor::UpperCenter, Color::white());
    status->horizontalOverflow = engine::ui::HorizontalWrapMode::Wrap;
    status->verticalOverflow = engine::ui::VerticalWrapMode::Overflow;
    status->raycastTarget = false;
    // The press handler keeps a Ref rather than a bare pointer, so a press after the sheet has
    // gone does nothing.
    Ref<GameObject> sheetRef(sheet);
    auto* close = W::AddButton(*sheet, "CloseBtn", {0.25f, 0.04f}, {0.75f, 0.18f}, {0.35f, 0.22f, 0.18f, 1}, "Hide", 28,
                               [sheetRef] {
                                 if (GameObject* s = sheetRef.get()) s->SetActive(false);
                               });
    // Depends on AddButton giving its button a child named "Label" that carries the text; the same
    // holds for the kiosk button below.
    close->transform().Find("Label")->gameObject().GetComponent<engine::ui::Text>()->fontStyle =
        engine::ui::FontStyle::Normal;
    // Hidden once complete; the kiosk's button brings it up through ShowBackupSheet.
    sheet->SetActive(false);
  }
  if (ChildNamed(parent, "CheckInKiosk")) return;
  GameObject* kiosk = W::WorldCanvas("CheckInKiosk", parent, {420, 110}, 0.0011f, 120);
  // Shares x and z with the "KioskBase" box, whose top is at 1.18 + 0.03 = 1.21, so the panel's
  // centre sits 0.01 above it.
  kiosk->transform().set_position({-0.7f, 1.22f, 2.55f});
  kiosk->transform().set_rotation(Quaternion::Euler(12, 0, 0));
  Ref<GameObject> sheetRef(sheet);
  auto* button = W::AddButton(*kiosk, "BackupCodeBtn", {0, 0}, {1, 1}, {0.12f, 0.42f, 0.28f, 0.92f}, "Backup code", 34,
                              [sheetRef] {
                                if (GameObject* s = sheetRef.get()) ShowBackupSheet(*s);
                              });
  Stretch(*button->transform().Find("Label")->gameObject().GetComponent<engine::ui::RectTransform>(), {0.06f, 0.1f},
          {0.94f, 0.9f});
}

// With a code at hand, the sheet shows it. With a controller but no code, it says so and starts a
// sign-in; with no controller, it shows the same text and starts nothing. After a press that
// started a sign-in, the user must press again to see the code.
void TarvelLoginVrRoom::ShowBackupSheet(GameObject& sheet) {
  Transform* statusObject = sheet.transform().Find("KioskStatus");
  auto* status = statusObject ? statusObject->gameObject().GetComponent<engine::ui::Text>() : nullptr;
  auto* controller = engine::FindObjectOfType<DeviceCodeLoginController>();
  // The text is set on the press only; it does not follow later statuses.
  if (!controller || controller->LastUserCode().empty()) {
    if (status) status->text = "Starting check-in…";
    if (controller) controller->BeginLogin();  // nothing while a sign-in run is in flight
  } else if (status) {
    status->text = "BACKUP CODE\n" + controller->LastUserCode() + "\n\nPhone → Me → Approve Quest headset";
  }
  // Done last and in each case, so the sheet opens with its new text, or as it was if
  // "KioskStatus" is missing.
  sheet.SetActive(true);
}

// Each pad can be used in two ways, by selecting the sphere with an XR interactor or by clicking
// the canvas button on it, and both end in ShowHotspotOnHeadBoard. A pad found by name is skipped
// whole, with its canvas and listeners.
void TarvelLoginVrRoom::BuildInteractiveZonePads(Transform* parent) {
  for (const Hotspot& spot : Hotspots()) {
    if (ChildNamed(parent, spot.name)) continue;
    // Copied into strings that both listeners capture by value, so the handlers own their text
    // after this loop has ended.
    const std::string title = spot.title, body = spot.body;
    GameObject* sphere = engine::CreatePrimitive(engine::PrimitiveType::Sphere);
    sphere->set_name(spot.name);
    if (parent) sphere->transform().SetParent(parent, false);
    sphere->transform().set_position(spot.centre);
    sphere->transform().set_localScale(Vector3::one() * 0.28f);
    sphere->GetComponent<engine::MeshRenderer>()->set_sharedMaterial(UI::TarvelTexturedUnlit::CreateColor(spot.colour));
    sphere->AddComponent<engine::xr::XRSimpleInteractable>()->selectEntered.AddListener(
        [title, body] { ShowHotspotOnHeadBoard(title, body); });

    // A child of the sphere, so it follows the sphere's place and scale; the zero local position
    // below centres it there.
    GameObject* hit = W::WorldCanvas(std::string(spot.name) + "_Hit", &sphere->transform(), {280, 280}, 0.012f, 100);
    hit->transform().set_localPosition({});
    GameObject* bg = W::StretchedChild(*hit, "Bg");
    auto* image = bg->AddComponent<engine::ui::Image>();
    // The pad's own colour at 45 percent opacity, so the sphere still shows through the button.
    image->color = {spot.colour.r, spot.colour.g, spot.colour.b, 0.45f};
    auto* button = bg->AddComponent<engine::ui::Button>();
    button->targetGraphic = Ref<engine::ui::Graphic>(image);
    button->onClick.AddListener([title, body] { ShowHotspotOnHeadBoard(title, body); });
    // The dot lies over the button, so it must not take the rays; they pass to the image behind
    // it, which receives the click.
    W::AddLabel(*W::StretchedChild(*bg, "L"), "●", 42, engine::ui::TextAnchor::MiddleCenter, Color::white())
        ->raycastTarget = false;
  }
}

// Asks for the gaze board first and shows the message there. If there is still none, the text goes
// to the login board's subtitle, provided that is active, and the title to the log, so the press
// leaves a trace either way.
void TarvelLoginVrRoom::ShowHotspotOnHeadBoard(const std::string& title, const std::string& body) {
  TarvelGazeCheckInHud::Ensure();
  if (auto* hud = engine::FindObjectOfType<TarvelGazeCheckInHud>()) {
    hud->ShowHotspotMessage(title, body);
    return;
  }
  if (engine::ui::Text* subtitle = ActiveText("NarrationSubtitle")) subtitle->text = title + "\n" + body;
  CurrentPlayer().log().Info("[Tarvel Login] hotspot " + title);
}

}  // namespace Tarvel::Auth
