/*
 * Builds a world-space lobby board in code and turns presses on it, and on four coloured cubes
 * below it, into calls on the session, voice, cast, sign-out and exit services. BuildNow comes
 * first: it looks up the scene's services, builds the board and then the cubes, and hooks the
 * bridge's status messages to the board's text. The cubes write their own texts through the lobby
 * component's SetStatus, so both sets of buttons share one status line. Services found in the
 * scene are held as Ref and tested before use, so a press with a missing service changes at most
 * the status text.
 */
#include "app/lobby/TarvelDedicatedLobby.h"

#include "app/lobby/TarvelLobbyUi.h"
#include "app/lobby/TarvelRoleToolsHud.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "app/session/TarvelComfortController.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelSessionLifecycle.h"
#include "app/session/TarvelSignOut.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/shared/TarvelConfig.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/signin/AuthSession.h"
#include "app/signin/TarvelAppExit.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/physics/Collider.h"
#include "platform/text/Strings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Sprites.h"
#include "platform/xr/XRRig.h"
#include "platform/xr/XRSimpleInteractable.h"

namespace Tarvel::UI {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr const char* kFont = "LegacyRuntime.ttf";
constexpr Color kWhite{1, 1, 1, 1};

// Null when the scene has no XR origin; BuildLobbyBoard then leaves the canvas's worldCamera as it
// was created.
engine::Camera* OriginCamera() {
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find()) return origin->Camera.get();
  return nullptr;
}

// An opaque button with its "Label".
GameObject* BoardButton(GameObject& parent, const char* name, const std::string& label, Vector2 min, Vector2 max,
                        Color color, std::function<void()> action) {
  GameObject* go = LobbyUi::Child(parent, name, min, max);
  auto* image = LobbyUi::AddImage(*go, color, true);
  auto* button = go->AddComponent<engine::ui::Button>();
  button->targetGraphic = Ref<engine::ui::Graphic>(image);
  button->onClick.AddListener(std::move(action));
  LobbyUi::Label(*go, "Label", kFont, label, 36, true, kWhite);
  return go;
}

// Compares names one level down only, so a same-named object deeper in the tree does not count.
// The board and the cubes use it to avoid being built twice under one parent.
bool HasDirectChild(GameObject& parent, const std::string& name) {
  for (std::size_t i = 0; i < parent.transform().childCount(); ++i)
    if (parent.transform().GetChild(i)->gameObject().name() == name) return true;
  return false;
}

}  // namespace

// Trailing slashes go first, then everything up to and including the scheme mark, so the fixed
// path joins with exactly one slash. A configured scheme, HOST and two slashes become
// HOST/qep/tarvel/cast; the secure form puts its own scheme in front, whatever the configured one
// was.
std::string TarvelDedicatedLobby::CastPageUrl(bool secure) {
  std::string host = Config::BackendHost();
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  return (secure ? "https://" : "") + host + "/qep/tarvel/cast";
}

// Reads the name and role at the moment of the call, so it belongs after the sign-in check in
// BuildNow. The last line shows host and path alone, while the cast toggle shows the secure
// address.
std::string TarvelDedicatedLobby::WelcomeText() {
  return "Welcome " + Auth::AuthSession::DisplayName() + " (" + Auth::AuthSession::Role() + ").\n" +
         "Stakeholder lobby \xE2\x80\x94 board stays still so you can aim.\n"
         "GREEN HOST / BLUE JOIN / purple CAST blocks under the board.\n"
         "RED OUT block or SIGN OUT on the panel = switch profile.\n"
         "Cast \xE2\x86\x92 " +
         CastPageUrl(false);
}

// The flag is set before any work, so a second call does nothing, also when the first one found
// nobody signed in.
void TarvelDedicatedLobby::BuildNow(GameObject* parent) {
  if (_built) return;
  _built = true;
  // The lookups come before BuildLobbyBoard because it hands the bridge on to the world blocks.
  // The voice and the lifecycle may still be absent here; OnMute and OnLeave search again when
  // their Ref is empty.
  _bridge = Ref<Net::TarvelSessionBridge>(engine::FindObjectOfType<Net::TarvelSessionBridge>());
  _voice = Ref<Voice::TarvelLiveKitVoiceCalls>(Voice::TarvelLiveKitVoiceCalls::Find());
  _lifecycle = Ref<Session::TarvelSessionLifecycle>(engine::FindObjectOfType<Session::TarvelSessionLifecycle>());
  _comfort = Ref<Comfort::TarvelComfortController>(engine::FindObjectOfType<Comfort::TarvelComfortController>());
  BuildLobbyBoard(parent ? *parent : gameObject());
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) {
    const Ref<TarvelDedicatedLobby> self(this);
    // Hooked after the board is built, so a message from the bridge finds the status text in
    // place. The listener holds a Ref instead of the raw pointer, so a message that comes after
    // this component has gone is dropped.
    _statusHook = bridge->onStatus.AddScopedListener([self](const std::string& message) {
      if (TarvelDedicatedLobby* lobby = self.get()) lobby->SetStatus(message);
    });
  }
  // Someone not signed in still gets the board and the blocks, but no welcome text and no role
  // tools.
  if (!Auth::AuthSession::IsAuthenticated()) {
    SetStatus("Not signed in \xE2\x80\x94 complete device login first.");
    return;
  }
  SetStatus(WelcomeText());
  // A role tools panel already in the scene is reused, and Build is called on it either way.
  TarvelRoleToolsHud* tools = engine::FindObjectOfType<TarvelRoleToolsHud>();
  if (!tools) tools = GameObject::Create("TarvelRoleToolsHud")->AddComponent<TarvelRoleToolsHud>();
  tools->Build();
}

// Ends the subscription to the bridge, which may outlive this component.
void TarvelDedicatedLobby::OnDestroy() { _statusHook.Reset(); }

void TarvelDedicatedLobby::BuildLobbyBoard(GameObject& parent) {
  // When the parent already has a board of this name, nothing is built and this component's status
  // and room-code Refs stay empty. SetStatus then only logs, and the code reads as an empty
  // string. The world blocks are handled in both cases.
  if (!HasDirectChild(parent, RootName)) {
    GameObject* board = LobbyUi::WorldCanvas(RootName, {1400, 900}, 1, 80);
    board->AddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
    board->transform().SetParent(&parent.transform(), false);
    board->transform().set_localPosition({0, 0, 0});
    board->transform().set_localRotation(engine::Quaternion::identity());
    // At 0.002 the 1400 by 900 canvas units measure 2.8 by 1.8 in the parent's units. The children
    // below are placed by fractions of the board, so their layout does not depend on this scale.
    board->transform().set_localScale(Vector3::one() * 0.002f);
    // The board stands on its lower edge, so that the world blocks hang under it, not behind it.
    board->GetComponent<engine::ui::RectTransform>()->pivot = {0.5f, 0};
    if (engine::Camera* camera = OriginCamera())
      board->GetComponent<engine::ui::Canvas>()->worldCamera = Ref<engine::Camera>(camera);

    GameObject* panel = LobbyUi::Child(*board, "Panel");
    LobbyUi::AddImage(*panel, {0.04f, 0.12f, 0.09f, 0.96f}, false);
    // The logo is optional: without the sprite the board is built without it. It takes no
    // raycasts, so it cannot catch a ray meant for the board's controls.
    if (auto logo = engine::ui::Sprites::Find("TarvelLogo")) {
      GameObject* go = LobbyUi::Child(*board, "Logo", {0.78f, 0.82f}, {0.96f, 0.98f});
      auto* raw = go->AddComponent<engine::ui::RawImage>();
      raw->texture = logo;
      raw->raycastTarget = false;
    }
    // The title ends at 0.76 of the width, which keeps it clear of the logo that begins at 0.78.
    LobbyUi::Label(*board, "Title", kFont, "Tarvel Lobby", 64, false, {0.95f, 0.82f, 0.4f, 1}, {0.05f, 0.86f},
                   {0.76f, 0.98f}, engine::ui::TextAnchor::MiddleLeft);
    LobbyUi::Label(*board, "Subtitle", kFont,
                   "Walk the floor \xC2\xB7 stand on a role pad \xC2\xB7 Host or Join stakeholders", 26, false,
                   {0.75f, 0.88f, 0.8f, 1}, {0.05f, 0.78f}, {0.95f, 0.86f}, engine::ui::TextAnchor::MiddleLeft);
    engine::ui::Text* status = LobbyUi::Label(*board, "Status", kFont, "Starting\xE2\x80\xA6", 34, false, kWhite,
                                              {0.06f, 0.52f}, {0.94f, 0.76f}, engine::ui::TextAnchor::UpperLeft);
    // Long lines wrap inside the box, and text taller than the box runs on below it instead of
    // being cut, because the welcome text has five lines of its own before any wrapping.
    status->horizontalOverflow = engine::ui::HorizontalWrapMode::Wrap;
    status->verticalOverflow = engine::ui::VerticalWrapMode::Overflow;
    _status = Ref<engine::ui::Text>(status);

    GameObject* codeGo = LobbyUi::Child(*board, "RoomCodeInput", {0.06f, 0.4f}, {0.94f, 0.5f});
    auto* codeBg = LobbyUi::AddImage(*codeGo, {1, 1, 1, 0.12f}, true);
    engine::ui::Text* codeText = LobbyUi::Label(*codeGo, "Text", kFont, "", 40, false, kWhite);
    engine::ui::Text* placeholder =
        LobbyUi::Label(*codeGo, "Placeholder", kFont, "ROOM CODE (to join)", 36, false, {1, 1, 1, 0.45f});
    auto* field = codeGo->AddComponent<engine::ui::InputField>();
    field->targetGraphic = Ref<engine::ui::Graphic>(codeBg);
    field->textComponent = Ref<engine::ui::Text>(codeText);
    field->placeholder = Ref<engine::ui::Graphic>(placeholder);
    // Typing stops at 12 characters; the field itself does no other check on the code.
    field->characterLimit = 12;
    _roomCode = Ref<engine::ui::InputField>(field);

    // The two helpers differ only in the argument: act wraps a member without one, mode binds the
    // mode's name for OnMode. The buttons stand in three rows between 0.06 and 0.94 of the width,
    // at heights 0.26 to 0.38, 0.14 to 0.23 and 0.03 to 0.12. The lower two rows leave gaps of
    // 0.02 between neighbours, so widening one button means moving the next.
    const Ref<TarvelDedicatedLobby> self(this);
    auto act = [self](void (TarvelDedicatedLobby::*member)()) { return LobbyUi::Calling(self, member); };
    auto mode = [self](const char* m) { return LobbyUi::Calling(self, &TarvelDedicatedLobby::OnMode, m); };
    BoardButton(*board, "TQ_HostSessionBtn", "HOST SESSION", {0.06f, 0.26f}, {0.48f, 0.38f}, {0.15f, 0.55f, 0.32f, 1},
                act(&TarvelDedicatedLobby::OnHost));
    BoardButton(*board, "TQ_JoinRoomBtn", "JOIN ROOM", {0.52f, 0.26f}, {0.94f, 0.38f}, {0.18f, 0.4f, 0.55f, 1},
                act(&TarvelDedicatedLobby::OnJoinRoom));
    BoardButton(*board, "ModeDynamic", "Dynamic", {0.06f, 0.14f}, {0.34f, 0.23f}, {0.2f, 0.28f, 0.24f, 1},
                mode("dynamic"));
    BoardButton(*board, "ModeLive", "Live", {0.36f, 0.14f}, {0.64f, 0.23f}, {0.2f, 0.28f, 0.24f, 1}, mode("live"));
    BoardButton(*board, "ModeVod", "VOD", {0.66f, 0.14f}, {0.94f, 0.23f}, {0.2f, 0.28f, 0.24f, 1}, mode("vod"));
    BoardButton(*board, "MuteButton", "Mute mic", {0.06f, 0.03f}, {0.28f, 0.12f}, {0.25f, 0.22f, 0.18f, 1},
                act(&TarvelDedicatedLobby::OnMute));
    BoardButton(*board, "LeaveButton", "Leave room", {0.3f, 0.03f}, {0.48f, 0.12f}, {0.45f, 0.25f, 0.18f, 1},
                act(&TarvelDedicatedLobby::OnLeave));
    BoardButton(*board, "CastButton", "Cast", {0.5f, 0.03f}, {0.66f, 0.12f}, {0.35f, 0.28f, 0.55f, 1},
                act(&TarvelDedicatedLobby::ToggleCast));
    BoardButton(*board, "SignOutButton", "SIGN OUT", {0.68f, 0.03f}, {0.82f, 0.12f}, {0.55f, 0.16f, 0.16f, 1},
                act(&TarvelDedicatedLobby::OnSignOut));
    BoardButton(*board, "ExitAppButton", "EXIT", {0.84f, 0.03f}, {0.94f, 0.12f}, {0.4f, 0.1f, 0.1f, 1},
                act(&TarvelDedicatedLobby::OnExit));
  }
  // The component is reused if the parent already has one. Building again is harmless to existing
  // cubes, since SpawnButton skips names that are taken.
  TarvelLobbyWorldButtons* blocks = parent.GetComponent<TarvelLobbyWorldButtons>();
  if (!blocks) blocks = parent.AddComponent<TarvelLobbyWorldButtons>();
  blocks->Build(parent, _bridge.get(), this);
}

std::string TarvelDedicatedLobby::StatusLine() const {
  const engine::ui::Text* status = _status.get();
  return status ? status->text : std::string();
}

// The board keeps the line breaks, while the log gets the same message flattened to one line. With
// no board text the message still reaches the log.
void TarvelDedicatedLobby::SetStatus(const std::string& msg) {
  if (engine::ui::Text* status = _status.get()) status->text = msg;
  std::string line = msg;
  for (char& c : line)
    if (c == '\n') c = ' ';
  engine::Debug::Log("[Tarvel Lobby] " + line);
}

void TarvelDedicatedLobby::OnHost() {
  // Written before the call, so that a status the bridge raises during HostSession replaces this
  // text and is not overwritten by it. The join methods keep the same order.
  SetStatus("Creating Tarvel session\xE2\x80\xA6");
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) bridge->HostSession();
}

// Sends the field's text as it stands, even when empty; the emptiness check belongs to the world
// block's path, RequestJoinFromWorldButton.
void TarvelDedicatedLobby::OnJoinRoom() {
  const std::string code = _roomCode ? _roomCode->text() : std::string();
  SetStatus("Joining room " + code + "\xE2\x80\xA6");
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) bridge->JoinSession(code);
}

void TarvelDedicatedLobby::RequestJoinFromWorldButton() {
  const std::string code = _roomCode ? _roomCode->text() : std::string();
  // Trimming serves the test alone, so a code of blanks counts as missing, while a real code goes
  // to the bridge exactly as typed.
  if (engine::Trim(code).empty()) {
    SetStatus("Type a ROOM CODE on the board first, then trigger the blue JOIN block");
    return;
  }
  SetStatus("Joining room " + code + "\xE2\x80\xA6");
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) bridge->JoinSession(code);
}

void TarvelDedicatedLobby::OnMode(const std::string& mode) {
  // Here the bridge is called first, so the mode line is the text left standing, even if the
  // bridge reports something during the call.
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) bridge->SetSessionMode(mode);
  SetStatus("Mode: " + mode);
}

void TarvelDedicatedLobby::OnLeave() {
  // The lifecycle may have appeared after BuildNow, so an empty Ref is looked up once more. When
  // it is found, this method writes no status itself.
  if (!_lifecycle) _lifecycle = Ref<Session::TarvelSessionLifecycle>(engine::FindObjectOfType<Session::TarvelSessionLifecycle>());
  if (Session::TarvelSessionLifecycle* lifecycle = _lifecycle.get()) {
    lifecycle->LeaveSession();
    return;
  }
  SetStatus("Leave unavailable");
}

void TarvelDedicatedLobby::OnSignOut() {
  SetStatus("Signing out \xE2\x80\x94 returning to check-in\xE2\x80\xA6");
  Auth::TarvelSignOut::SignOutAndReturnToLogin("lobby SIGN OUT");
}

void TarvelDedicatedLobby::OnExit() {
  SetStatus("Exiting Tarvel\xE2\x80\xA6");
  Auth::TarvelAppExit::QuitApp("lobby EXIT");
}

void TarvelDedicatedLobby::OnMute() {
  if (!_voice) _voice = Ref<Voice::TarvelLiveKitVoiceCalls>(Voice::TarvelLiveKitVoiceCalls::Find());
  Voice::TarvelLiveKitVoiceCalls* voice = _voice.get();
  // The flag flips only while the microphone is published, so presses before the voice connection
  // do not leave a hidden muted state behind.
  if (voice && voice->IsMicPublished()) {
    _muted = !_muted;
    voice->SetMuted(_muted);
    SetStatus(_muted ? "Mic muted" : "Mic live");
    return;
  }
  SetStatus("Voice not connected yet \xE2\x80\x94 Host/Join first");
}

// Static and given its output as a function, so the board and the purple block share one set of
// rules without needing each other. Busy is tested before casting, so a press during a change
// neither stops nor starts anything.
void TarvelDedicatedLobby::ToggleCastWith(const std::function<void(const std::string&)>& show) {
  Cast::TarvelCastPublisherCalls* publisher = Cast::TarvelCastPublisherCalls::Find();
  if (!publisher) {
    // A build without the cast publisher says so, as the lobby board does.
    show("Cast is not available in this build");
    return;
  }
  if (publisher->IsBusy()) {
    show("Cast busy \xE2\x80\x94 wait a moment, then tap again");
  } else if (publisher->IsCasting()) {
    publisher->StopCast();
    show("Cast stopped \xE2\x80\x94 tap Cast to start again");
  } else {
    show("Starting cast \xE2\x86\x92 " + CastPageUrl(true));
    publisher->StartCast();
  }
}

void TarvelDedicatedLobby::ToggleCast() {
  const Ref<TarvelDedicatedLobby> self(this);
  ToggleCastWith([self](const std::string& text) {
    if (TarvelDedicatedLobby* lobby = self.get()) lobby->SetStatus(text);
  });
}

// --- world blocks -------------------------------------------------------------------------------

void TarvelLobbyWorldButtons::Build(GameObject& parent, Net::TarvelSessionBridge* bridge, TarvelDedicatedLobby* lobby) {
  _bridge = Ref<Net::TarvelSessionBridge>(bridge);
  _lobby = Ref<TarvelDedicatedLobby>(lobby);
  // With the cube size from SpawnButton, the columns cover x from -0.73 to -0.11 and from 0.11 to
  // 0.73. The rows cover y from -0.59 to -0.37 and from -0.89 to -0.67, so all four hang below the
  // board's lower edge at 0 without touching each other.
  SpawnButton(parent, "TQ_WorldHost", {-0.42f, -0.48f, 0.08f}, {0.15f, 0.55f, 0.32f, 1}, "HOST",
              &TarvelLobbyWorldButtons::OnHost);
  SpawnButton(parent, "TQ_WorldJoin", {0.42f, -0.48f, 0.08f}, {0.18f, 0.4f, 0.55f, 1}, "JOIN",
              &TarvelLobbyWorldButtons::OnJoin);
  SpawnButton(parent, "TQ_WorldCast", {-0.42f, -0.78f, 0.08f}, {0.35f, 0.28f, 0.55f, 1}, "CAST",
              &TarvelLobbyWorldButtons::OnCast);
  SpawnButton(parent, "TQ_WorldSignOut", {0.42f, -0.78f, 0.08f}, {0.55f, 0.18f, 0.18f, 1}, "OUT",
              &TarvelLobbyWorldButtons::OnSignOut);
}

void TarvelLobbyWorldButtons::SpawnButton(GameObject& parent, const std::string& name, Vector3 localPos, Color color,
                                          const std::string& label, void (TarvelLobbyWorldButtons::*action)()) {
  // A block of this name under the parent, or found elsewhere by the scene lookup, stops the
  // build. The existing block keeps the handler it was made with.
  if (HasDirectChild(parent, name) || GameObject::Find(name)) return;
  GameObject* cube = engine::CreatePrimitive(engine::PrimitiveType::Cube);
  cube->set_name(name);
  cube->transform().SetParent(&parent.transform(), false);
  cube->transform().set_localPosition(localPos);
  cube->transform().set_localRotation(engine::Quaternion::identity());
  cube->transform().set_localScale({0.62f, 0.22f, 0.1f});
  if (auto* renderer = cube->GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(TarvelTexturedUnlit::CreateColor(color));
  if (auto* box = cube->GetComponent<engine::BoxCollider>()) box->isTrigger = false;
  // Added once the cube has its collider, since an interactable is selected through one.
  auto* interactable = cube->AddComponent<engine::xr::XRSimpleInteractable>();
  const Ref<TarvelLobbyWorldButtons> self(this);
  interactable->selectEntered.AddListener(LobbyUi::Calling(self, action));

  // The canvas hangs under the scaled cube, so its numbers are multiplied by the cube's size. Its
  // z of -0.6 becomes -0.06, just in front of the face at -0.05. One label unit becomes 0.0025 x
  // 0.62 = 0.00155 both across and up, so 400 by 120 units cover 0.62 by 0.186 of the 0.62 by 0.22
  // face.
  GameObject* canvas = LobbyUi::WorldCanvas(name + "_Label", {400, 120}, 1, 90);
  canvas->transform().SetParent(&cube->transform(), false);
  canvas->transform().set_localPosition({0, 0, -0.6f});
  canvas->transform().set_localRotation(engine::Quaternion::identity());
  // Under the flat block the label would be squashed to a third of its height: its own scale undoes
  // the block's aspect, so the text keeps its shape and still spans the block's width.
  canvas->transform().set_localScale({0.0025f, 0.0025f * 0.62f / 0.22f, 0.0025f});
  LobbyUi::Label(*canvas, "Text", kFont, label, 56, true, kWhite);
}

// Without a lobby component the text is dropped, not logged.
void TarvelLobbyWorldButtons::Show(const std::string& msg) {
  if (TarvelDedicatedLobby* lobby = _lobby.get()) lobby->SetStatus(msg);
}

void TarvelLobbyWorldButtons::OnHost() {
  Show("HOST \xE2\x80\x94 creating session\xE2\x80\xA6 (trigger on green block)");
  // The bridge may have been missing when Build ran, so it is searched for again at the press.
  if (!_bridge) _bridge = Ref<Net::TarvelSessionBridge>(engine::FindObjectOfType<Net::TarvelSessionBridge>());
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) bridge->HostSession();
}

void TarvelLobbyWorldButtons::OnJoin() {
  // This hint is brief when the lobby is known: RequestJoinFromWorldButton replaces it at once
  // with either the joining text or the request for a code.
  Show("JOIN \xE2\x80\x94 enter room code on the board, then trigger blue JOIN block");
  if (!_lobby) _lobby = Ref<TarvelDedicatedLobby>(engine::FindObjectOfType<TarvelDedicatedLobby>());
  if (TarvelDedicatedLobby* lobby = _lobby.get()) lobby->RequestJoinFromWorldButton();
}

void TarvelLobbyWorldButtons::OnCast() {
  const Ref<TarvelLobbyWorldButtons> self(this);
  TarvelDedicatedLobby::ToggleCastWith([self](const std::string& text) {
    if (TarvelLobbyWorldButtons* blocks = self.get()) blocks->Show(text);
  });
}

void TarvelLobbyWorldButtons::OnSignOut() {
  Show("Signing out \xE2\x80\x94 next person can check in\xE2\x80\xA6");
  Auth::TarvelSignOut::SignOutAndReturnToLogin("lobby OUT block");
}

}  // namespace Tarvel::UI
