/*
 * Builds the world-space lobby board and its floating chips in code, keeps them in front of the
 * viewer's camera, and turns button clicks into page changes, scenario picks, code entry and cast
 * calls. Start secures a session bridge and then runs Build, which creates the pages and ends on
 * the Modes page. From then on LateUpdate reads _inScenario and _hidden each frame to choose
 * between exit chip, board and SHOW LOBBY chip, and moves what is visible. ShowPage is the common
 * path for page changes; it redraws the labels from the shared mode, pick index and workplace
 * code.
 */
#include "app/lobby/TarvelLobbyOverlay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "app/audio/TarvelLobbyNarrator.h"
#include "app/lobby/TarvelBootDiag.h"
#include "app/lobby/TarvelLobbyUi.h"
#include "app/lobby/TarvelLobbyUiClickBridge.h"
#include "app/session/TarvelSessionLifecycle.h"
#include "app/session/TarvelSignOut.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "app/signin/TarvelAppExit.h"
#include "app/xr/TarvelXrUiBootstrap.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/physics/Collider.h"
#include "platform/physics/LayerMask.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::UI {

using engine::Color;
using engine::GameObject;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;
using Hold = Session::TarvelWorkplaceHold;

namespace {

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBack{0.22f, 0.26f, 0.30f, 0.96f};
constexpr Color kPick{0.18f, 0.42f, 0.48f, 0.96f};
constexpr Color kHost{0.15f, 0.55f, 0.32f, 0.96f};
constexpr Color kJoin{0.18f, 0.40f, 0.55f, 0.96f};
constexpr Color kCode{0.16f, 0.22f, 0.28f, 0.96f};
constexpr Color kExitScenario{0.55f, 0.32f, 0.12f, 0.96f};
constexpr Color kKey{0.20f, 0.28f, 0.34f, 0.96f};
constexpr Color kChipInk{0.12f, 0.10f, 0.05f, 1};

// Used when the Dynamic page is built and again whenever the code becomes empty, so both moments
// show the same text.
constexpr const char* kEmptyCodeLabel = "WORKPLACE CODE \xE2\x80\x94 tap for keypad";
// The leftovers of older lobby front ends and of an earlier board, removed before a build.
constexpr const char* kLeftovers[] = {"TQ_LobbyHost",    "TQ_DedicatedLobby", "TQ_LobbyBackdrop", "TQ_RoleTools",
                                      "TQ_WorldHost",    "TQ_WorldJoin",      "TQ_WorldCast",     "TQ_WorldSignOut",
                                      "TQ_LobbyOverlay", "TQ_LobbyShowBtn",   "TQ_ExitScenarioBtn", "TQ_WorkplaceLoad"};

// Unscaled time keeps the hide grace running even when game time is slowed or paused.
double Unscaled() { return engine::Time::unscaledTime(); }

// Skips null and objects already in the wanted state, which lets LateUpdate call it every frame
// without needless activation changes.
void SetActive(GameObject* go, bool value) {
  if (go && go->activeSelf() != value) go->SetActive(value);
}

// A layer belongs to one object and is not inherited by its children, so the walk has to visit the
// whole subtree.
void SetLayerRecursive(GameObject& go, int layer) {
  go.layer = layer;
  for (std::size_t i = 0; i < go.transform().childCount(); ++i)
    SetLayerRecursive(go.transform().GetChild(i)->gameObject(), layer);
}

// The forward the board places itself along: flattened, or the raw forward when looking straight
// up or down.
Vector3 PlacementForward(const engine::Camera& camera) {
  Vector3 forward = camera.transform().forward();
  Vector3 flat{forward.x, 0, forward.z};
  // The limit is on the squared length, so it means a horizontal part shorter than 0.1. For a unit
  // forward that is a gaze within about 6 degrees of vertical: (0.05, 0.998, 0.03) gives 0.0034
  // and keeps the raw forward.
  Vector3 f = flat.sqrMagnitude() < 0.01f ? forward : flat;
  // A forward of almost no length yields the zero vector instead of a division by nearly zero; the
  // target then falls at the camera's own position plus the offsets.
  return f.magnitude() > 0.00001f ? f.normalized() : Vector3{};
}

// Pitch and roll are dropped, so the board stays upright when the viewer nods or tilts the head.
engine::Quaternion YawOf(const engine::Camera& camera) {
  return engine::Quaternion::Euler(0, camera.transform().eulerAngles().y, 0);
}

// Placement calls this again on each move, so a canvas picks up the new camera if ResolveCamera
// starts to return another one.
void SetEventCamera(GameObject* go, engine::Camera* camera) {
  if (!go) return;
  if (auto* canvas = go->GetComponent<engine::ui::Canvas>()) canvas->worldCamera = Ref<engine::Camera>(camera);
}

// The share of the remaining way to cover in this frame. Rate 4 at 0.02 s gives 0.08; a stall of
// 0.5 s would give 2 and is cut to 1, so the object lands on its target and does not overshoot.
float Lerp01(float rate) { return std::clamp(static_cast<float>(engine::Time::deltaTime()) * rate, 0.0f, 1.0f); }

// Each channel is raised and capped at 1, and alpha becomes opaque: kBack's red goes from 0.22 to
// 0.57.
Color Highlighted(Color c) { return {std::min(1.0f, c.r + 0.35f), std::min(1.0f, c.g + 0.35f), std::min(1.0f, c.b + 0.25f), 1}; }
Color Pressed(Color c) { return {0.7f * c.r, 0.7f * c.g, 0.7f * c.b, 1}; }

// A box collider, existing or new, over the button's rectangle, so that physics rays find it.
void FitCollider(GameObject& go, float depth, float minSide) {
  // Layout is brought up to date first, so the rectangle read below reflects the anchors the
  // button was just given.
  engine::ui::Canvas::ForceUpdateCanvases();
  auto* rect = go.GetComponent<engine::ui::RectTransform>();
  auto* box = go.GetComponent<engine::BoxCollider>();
  if (!box) box = go.AddComponent<engine::BoxCollider>();
  box->isTrigger = false;
  // Without a rectangle the box stays on the object with the size it already has.
  if (!rect) return;
  const engine::Rect r = rect->rect();
  // The absolute value and the minimum keep the box usable for a flipped or collapsed rectangle:
  // with minSide 8, a width of -50 gives 50 and a width of 0 gives 8.
  box->size = {std::max(minSide, std::fabs(r.width)), std::max(minSide, std::fabs(r.height)), depth};
  // The rectangle is measured from the pivot, so its centre is carried over; a pivot away from the
  // middle would otherwise shift the box off the button.
  box->center = {r.center().x, r.center().y, 0};
}

}  // namespace

const std::vector<std::string>& TarvelLobbyOverlay::SeedScenarioIds() {
  static const std::vector<std::string> ids = {"demo-dorvat-360-trench", "demo-dorvat-360-live", "uat-a-trench-duct"};
  return ids;
}

TarvelLobbyOverlay* TarvelLobbyOverlay::Ensure() {
  // The search includes inactive objects, so a switched-off overlay is woken and reused and no
  // second one is created beside it.
  if (auto* existing = engine::FindObjectOfType<TarvelLobbyOverlay>(true)) {
    if (!existing->gameObject().activeSelf()) existing->gameObject().SetActive(true);
    return existing;
  }
  return GameObject::Create(ObjectName)->AddComponent<TarvelLobbyOverlay>();
}

engine::Camera* TarvelLobbyOverlay::ResolveCamera() {
  // The XR rig's camera comes first. The main camera is the fallback when there is no rig or the
  // rig has no camera linked.
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find())
    if (engine::Camera* camera = origin->Camera.get()) return camera;
  return engine::Camera::main();
}

bool TarvelLobbyOverlay::HideGraceActive() const { return Unscaled() < _hideGraceUntil; }

std::string TarvelLobbyOverlay::PageName() const {
  switch (_page) {
    case LobbyPage::Modes: return "Modes";
    case LobbyPage::Dynamic: return "Dynamic";
    case LobbyPage::Vod: return "Vod";
    case LobbyPage::Live: return "Live";
    case LobbyPage::Keypad: return "Keypad";
  }
  return "Modes";
}

engine::ui::Button* TarvelLobbyOverlay::FindButton(const std::string& name) const {
  // The board is searched first, hidden pages included, and the first button of that name wins.
  // The scene-wide lookup after it covers buttons outside the board, such as the floating chips on
  // their own canvases.
  if (GameObject* board = _board.get())
    for (auto* button : board->GetComponentsInChildren<engine::ui::Button>(true))
      if (button->gameObject().name() == name) return button;
  GameObject* go = GameObject::Find(name);
  return go ? go->GetComponent<engine::ui::Button>() : nullptr;
}

// --- self-test hooks ---------------------------------------------------------------------------

void TarvelLobbyOverlay::EnsureBuiltForSim() {
  if (!_bridge) {
    auto* bridge = engine::FindObjectOfType<Net::TarvelSessionBridge>();
    if (!bridge) bridge = GameObject::Create("TarvelSessionBridge")->AddComponent<Net::TarvelSessionBridge>();
    _bridge = Ref<Net::TarvelSessionBridge>(bridge);
  }
  // Build returns early while _built is set and the root object exists. Clearing the flag forces a
  // full build in the case where the root can be found but the board handle is empty.
  if (!_built || !_board || !GameObject::Find(RootName)) {
    _built = false;
    Build();
  }
  // The panel is shown before the page, because ShowPage starts the spoken welcome just when the
  // board is not hidden.
  ShowPanel();
  ShowPage(LobbyPage::Modes);
  HookSessionStatus();
  EnsureClickBridge();
  engine::ui::Canvas::ForceUpdateCanvases();
}

void TarvelLobbyOverlay::SimGoPage(const std::string& page) {
  // Surrounding spaces and case do not matter, so " VOD " selects the Vod page; an unknown name
  // falls back to Modes.
  std::string key = engine::Trim(page);
  // The cast to unsigned char is required, since std::tolower has undefined behaviour for negative
  // values other than EOF.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  LobbyPage target = LobbyPage::Modes;
  if (key == "dynamic") target = LobbyPage::Dynamic;
  else if (key == "vod") target = LobbyPage::Vod;
  else if (key == "live") target = LobbyPage::Live;
  else if (key == "keypad") target = LobbyPage::Keypad;
  // The return page has to be stored before ShowPage overwrites _page.
  if (target == LobbyPage::Keypad)
    _pageBeforeKeypad = (_page == LobbyPage::Vod || _page == LobbyPage::Live || _page == LobbyPage::Keypad)
                            ? _page
                            : LobbyPage::Dynamic;
  ShowPage(target);
  engine::ui::Canvas::ForceUpdateCanvases();
}

void TarvelLobbyOverlay::ForceHideForSim() {
  // With the grace still running, HidePanel would ignore the call; each ShowPage starts such a
  // period.
  _hideGraceUntil = 0;
  HidePanel();
}

// --- lifecycle ----------------------------------------------------------------------------------

void TarvelLobbyOverlay::Start() {
  // A bridge already linked or present in the scene is reused, and a new object is made when
  // neither exists.
  if (!_bridge) {
    auto* bridge = engine::FindObjectOfType<Net::TarvelSessionBridge>();
    if (!bridge) bridge = GameObject::Create("TarvelSessionBridge")->AddComponent<Net::TarvelSessionBridge>();
    _bridge = Ref<Net::TarvelSessionBridge>(bridge);
  }
  Build();
  HookSessionStatus();
  // Makes sure that the exit and leave actions find a lifecycle object, without adding a second
  // one to a scene that already has it.
  if (!engine::FindObjectOfType<Session::TarvelSessionLifecycle>())
    GameObject::Create(Session::TarvelSessionLifecycle::ObjectName)->AddComponent<Session::TarvelSessionLifecycle>();
  // Started after Build, so the board and its chips exist by the time the routine runs.
  if (Hold::IsHeld()) StartRoutine(ResumeHeldWhenReady());
  const std::string name = Auth::AuthSession::DisplayName();
  WriteDiag("overlay Start auth=" + engine::fmt::Bool(Auth::AuthSession::IsAuthenticated()) +
            " user=" + (name.empty() ? std::string("?") : name));
}

void TarvelLobbyOverlay::OnDestroy() {
  // The publisher can outlive the board, so its connections are dropped here together with the
  // session status hook.
  _castCastingConnection.Reset();
  _castStatusConnection.Reset();
  EndPresenceHook();
  _statusHook.Reset();
}

void TarvelLobbyOverlay::LateUpdate() {
  // The scenario test comes first because EnterScenarioView sets both _inScenario and _hidden.
  // Visibility is enforced again every frame, so a board that other code switches on during a
  // scenario disappears at the next LateUpdate.
  if (_inScenario) {
    SetActive(_board.get(), false);
    SetActive(_showBtn.get(), false);
    if (GameObject* exitChip = _exitScenarioBtn.get()) {
      SetActive(exitChip, true);
      // Freezing stops the movement but not the visibility handling above it.
      if (!_followFrozen) PlaceFloatingChip(exitChip, 0.35f, false);
    }
  } else if (!_hidden) {
    GameObject* board = _board.get();
    if (!board) return;  // the load chip waits for the board too
    PlaceLikeReception(false);
    SetActive(board, true);
  } else if (GameObject* show = _showBtn.get(); show && show->activeSelf() && !_followFrozen) {
    PlaceFloatingChip(show, 0.35f, false);
  }
  // The load chip is independent of the three views, so its progress can also be followed inside a
  // scenario.
  if (!_followFrozen) PlaceLoadChip(false);
}

// --- construction -------------------------------------------------------------------------------

void TarvelLobbyOverlay::Build() {
  // Both conditions are needed: the flag can still be set after the root object has gone, and then
  // the board must be built again.
  if (_built && GameObject::Find(RootName)) {
    EnsureClickBridge();
    return;
  }
  for (const char* name : kLeftovers)
    if (GameObject* leftover = GameObject::Find(name)) engine::Object::Destroy(leftover);

  // UI clicks need an event system. An existing one is kept, and one created here survives scene
  // loads so that later scenes have it too.
  if (!engine::ui::EventSystem::current()) {
    GameObject* events = GameObject::Create("EventSystem");
    events->AddComponent<engine::ui::EventSystem>();
    events->AddComponent<engine::ui::StandaloneInputModule>();
    engine::Object::DontDestroyOnLoad(events);
  }
  _font = "LegacyRuntime.ttf";

  GameObject* board = LobbyUi::WorldCanvas(RootName, {1100, 920}, 0.00165f, 5000);
  _board = Ref<GameObject>(board);
  SetEventCamera(board, ResolveCamera());
  GameObject* panel = LobbyUi::Child(*board, "Panel");
  LobbyUi::AddImage(*panel, {0.06f, 0.14f, 0.12f, 0.96f}, false);
  LobbyUi::Label(*panel, "Title", _font, "Tarvel Lobby", 44, true, {0.95f, 0.78f, 0.40f, 1}, {0.05f, 0.88f},
                 {0.95f, 0.98f});
  const std::string first = Auth::AuthSession::IsAuthenticated()
                                ? "Signed in as " + Auth::AuthSession::DisplayName() + " \xC2\xB7 choose a mode"
                                : std::string("Signed in \xE2\x80\x94 choose a mode");
  _status = Ref<engine::ui::Text>(LobbyUi::Label(*panel, "Status", _font, first, 22, false, kWhite, {0.06f, 0.78f},
                                                 {0.94f, 0.88f}, engine::ui::TextAnchor::UpperLeft));
  // BuildPages dereferences these five handles without a check, so the containers must be created
  // before it is called.
  _pageModes = Ref<GameObject>(LobbyUi::Child(*panel, "PageModes"));
  _pageDynamic = Ref<GameObject>(LobbyUi::Child(*panel, "PageDynamic"));
  _pageVod = Ref<GameObject>(LobbyUi::Child(*panel, "PageVod"));
  _pageLive = Ref<GameObject>(LobbyUi::Child(*panel, "PageLive"));
  _pageKeypad = Ref<GameObject>(LobbyUi::Child(*panel, "PageKeypad"));
  BuildPages();
  // NameToLayer gives a negative value for an unknown layer, and layer 0 is used then. The layer
  // is applied after BuildPages so that the walk reaches every page button; the chips are built
  // later and set layer 0 themselves.
  const int uiLayer = engine::LayerMask::NameToLayer("UI");
  SetLayerRecursive(*board, uiLayer < 0 ? 0 : uiLayer);
  BuildChips();

  _hidden = false;
  _inScenario = false;
  SetActive(_showBtn.get(), false);
  SetActive(_exitScenarioBtn.get(), false);
  SetActive(board, true);
  // The forced placement puts the new board at its target at once instead of letting it glide in
  // from where it was created.
  PlaceLikeReception(true);
  _hideGraceUntil = Unscaled() + 2.5;
  // A failure in the XR set-up is logged and swallowed; if it escaped, _built would stay false and
  // the steps below would be skipped.
  try {
    XR::TarvelXrUiBootstrap::EnsureForActiveScene("lobby Build");
  } catch (const std::exception& e) {
    WriteDiag(std::string("XR UI ensure: ") + e.what());
  }
  _built = true;
  EnsureClickBridge();
  // Leaves one of the five page containers active and fills the labels for the first time.
  ShowPage(LobbyPage::Modes);
  WriteDiag("overlay built (mode-first + keypad + exit scenario)");
}

// Min and max are anchors, given as fractions of the page: {0.08, 0.52} to {0.92, 0.66} covers 84
// percent of its width and 14 percent of its height. Since they are fractions, buttons on one page
// must be kept apart by comparing these numbers.
GameObject* TarvelLobbyOverlay::BoardButton(GameObject& page, const char* name, const std::string& label,
                                            Vector2 min, Vector2 max, Color color, std::function<void()> action,
                                            int labelSize) {
  GameObject* go = LobbyUi::Child(page, name, min, max);
  auto* image = LobbyUi::AddImage(*go, color, true);
  auto* button = go->AddComponent<engine::ui::Button>();
  button->targetGraphic = Ref<engine::ui::Graphic>(image);
  button->transition = engine::ui::Selectable::Transition::ColorTint;
  button->colors.normalColor = color;
  button->colors.highlightedColor = Highlighted(color);
  button->colors.selectedColor = Highlighted(color);
  button->colors.pressedColor = Pressed(color);
  button->colors.fadeDuration = 0.08f;
  button->onClick.AddListener(std::move(action));
  // An explicit size wins, as with the 24 of the Dynamic page's code button. Otherwise a label
  // with a line break gets 22 and a single line gets 26, so "HIDE" is drawn at 26.
  const int size = labelSize > 0 ? labelSize : (label.find('\n') != std::string::npos ? 22 : 26);
  LobbyUi::Label(*go, "Label", _font, label, size, true, kWhite);
  FitCollider(*go, 24, 8);
  return go;
}

void TarvelLobbyOverlay::BuildPages() {
  const Ref<TarvelLobbyOverlay> self(this);
  // Actions hold the board by handle: a click that outlives it does nothing.
  auto act = [self](void (TarvelLobbyOverlay::*member)()) { return LobbyUi::Calling(self, member); };
  auto mode = [self](const char* m) { return LobbyUi::Calling(self, &TarvelLobbyOverlay::EnterMode, m); };
  auto page = [self](LobbyPage p) { return LobbyUi::Calling(self, &TarvelLobbyOverlay::ShowPage, p); };
  auto step = [self](int delta) { return LobbyUi::Calling(self, &TarvelLobbyOverlay::StepPick, delta); };
  const std::string back = "\xE2\x97\x80 MODES";
  const std::string prev = "\xE2\x97\x80", next = "\xE2\x96\xB6";

  GameObject& modes = *_pageModes.get();
  LobbyUi::Label(modes, "Hint", _font, "1) Choose mode  2) Use only that mode\xE2\x80\x99s tools", 24, false,
                 {0.70f, 0.85f, 0.78f, 1}, {0.08f, 0.68f}, {0.92f, 0.76f});
  BoardButton(modes, "DynBtn", "DYNAMIC\nFull VR sim \xC2\xB7 multi-stakeholder", {0.08f, 0.52f}, {0.92f, 0.66f},
              {0.15f, 0.48f, 0.32f, 0.96f}, mode("dynamic"));
  BoardButton(modes, "VodBtn", "VOD\nRecorded scenarios \xC2\xB7 solo enter", {0.08f, 0.36f}, {0.92f, 0.50f},
              {0.18f, 0.36f, 0.52f, 0.96f}, mode("vod"));
  BoardButton(modes, "LiveBtn", "LIVE\nLive workplace streams", {0.08f, 0.20f}, {0.92f, 0.34f},
              {0.42f, 0.28f, 0.48f, 0.96f}, mode("live"));
  GameObject* cast = BoardButton(modes, "CastBtn", "CAST ON", {0.08f, 0.06f}, {0.28f, 0.17f},
                                 {0.35f, 0.28f, 0.55f, 0.96f}, act(&TarvelLobbyOverlay::OnCast));
  // The handle must be stored before RefreshCastButtonLabel below, which writes through it.
  _castBtnLabel = Ref<engine::ui::Text>(LobbyUi::LabelOf(cast));
  // The publisher may not exist yet at this point; OnCast tries the hook again on each click.
  HookCastEvents();
  RefreshCastButtonLabel();
  BoardButton(modes, "HideBtn", "HIDE", {0.30f, 0.06f}, {0.48f, 0.17f}, {0.25f, 0.28f, 0.32f, 0.95f},
              act(&TarvelLobbyOverlay::HidePanel));
  BoardButton(modes, "OutBtn", "SIGN OUT", {0.50f, 0.06f}, {0.72f, 0.17f}, {0.55f, 0.16f, 0.16f, 0.96f},
              [] { Auth::TarvelSignOut::SignOutAndReturnToLogin("lobby SIGN OUT"); });
  BoardButton(modes, "ExitBtn", "EXIT", {0.74f, 0.06f}, {0.92f, 0.17f}, {0.40f, 0.10f, 0.10f, 0.96f},
              [] { Auth::TarvelAppExit::QuitApp("lobby EXIT"); });

  GameObject& dyn = *_pageDynamic.get();
  BoardButton(dyn, "BackDynBtn", back, {0.06f, 0.66f}, {0.28f, 0.76f}, kBack, page(LobbyPage::Modes));
  BoardButton(dyn, "PickPrevDyn", prev, {0.06f, 0.52f}, {0.16f, 0.64f}, kBack, step(-1));
  GameObject* pickDyn = BoardButton(dyn, "PickSelectDyn", "Select sim scenario", {0.18f, 0.52f}, {0.82f, 0.64f},
                                    kPick, act(&TarvelLobbyOverlay::OnPickSelect));
  BoardButton(dyn, "PickNextDyn", next, {0.84f, 0.52f}, {0.94f, 0.64f}, kBack, step(+1));
  GameObject* codeBtn = BoardButton(dyn, "WorkplaceCodeBtn", kEmptyCodeLabel, {0.10f, 0.38f}, {0.90f, 0.50f}, kCode,
                                    act(&TarvelLobbyOverlay::OpenKeypad), 24);
  BoardButton(dyn, "HostBtn", "HOST SESSION", {0.06f, 0.24f}, {0.48f, 0.38f}, kHost, act(&TarvelLobbyOverlay::OnHost));
  BoardButton(dyn, "JoinBtn", "JOIN WORKPLACE", {0.52f, 0.24f}, {0.94f, 0.38f}, kJoin, act(&TarvelLobbyOverlay::OnJoin));
  BoardButton(dyn, "ExitScenDyn", "EXIT SCENARIO", {0.20f, 0.08f}, {0.80f, 0.20f}, kExitScenario,
              act(&TarvelLobbyOverlay::OnExitScenario));
  // One handle each is kept for the pick caption and the code text, taken from the Dynamic page.
  // The matching buttons on the other pages are updated by object name through SetPageLabel.
  _pickLabel = Ref<engine::ui::Text>(LobbyUi::LabelOf(pickDyn));
  _workplaceLabel = Ref<engine::ui::Text>(LobbyUi::LabelOf(codeBtn));

  GameObject& vod = *_pageVod.get();
  BoardButton(vod, "BackVodBtn", back, {0.06f, 0.66f}, {0.28f, 0.76f}, kBack, page(LobbyPage::Modes));
  BoardButton(vod, "PickPrevVod", prev, {0.06f, 0.48f}, {0.16f, 0.62f}, kBack, step(-1));
  GameObject* pickVod = BoardButton(vod, "PickSelectVod", "ENTER recorded scenario", {0.18f, 0.48f}, {0.82f, 0.62f},
                                    kPick, act(&TarvelLobbyOverlay::OnPickSelect));
  BoardButton(vod, "PickNextVod", next, {0.84f, 0.48f}, {0.94f, 0.62f}, kBack, step(+1));
  BoardButton(vod, "HostVodBtn", "HOST for stakeholders", {0.10f, 0.28f}, {0.90f, 0.42f}, kHost,
              act(&TarvelLobbyOverlay::OnHost));
  BoardButton(vod, "ExitScenVod", "EXIT SCENARIO", {0.20f, 0.08f}, {0.80f, 0.22f}, kExitScenario,
              act(&TarvelLobbyOverlay::OnExitScenario));
  // A fallback for the case where the Dynamic page yielded no label; normally the handle is
  // already set.
  if (!_pickLabel) _pickLabel = Ref<engine::ui::Text>(LobbyUi::LabelOf(pickVod));

  GameObject& live = *_pageLive.get();
  BoardButton(live, "BackLiveBtn", back, {0.06f, 0.66f}, {0.28f, 0.76f}, kBack, page(LobbyPage::Modes));
  BoardButton(live, "PickPrevLive", prev, {0.06f, 0.48f}, {0.16f, 0.62f}, kBack, step(-1));
  GameObject* pickLive = BoardButton(live, "PickSelectLive", "ENTER live workplace", {0.18f, 0.48f}, {0.82f, 0.62f},
                                     kPick, act(&TarvelLobbyOverlay::OnPickSelect));
  BoardButton(live, "PickNextLive", next, {0.84f, 0.48f}, {0.94f, 0.62f}, kBack, step(+1));
  GameObject* codeLive = BoardButton(live, "WorkplaceCodeLive", "WORKPLACE CODE \xE2\x80\x94 keypad", {0.10f, 0.34f},
                                     {0.90f, 0.46f}, kCode, act(&TarvelLobbyOverlay::OpenKeypad));
  BoardButton(live, "JoinLiveBtn", "JOIN WORKPLACE", {0.10f, 0.20f}, {0.90f, 0.32f}, kJoin,
              act(&TarvelLobbyOverlay::OnJoin));
  BoardButton(live, "ExitScenLive", "EXIT SCENARIO", {0.20f, 0.06f}, {0.80f, 0.17f}, kExitScenario,
              act(&TarvelLobbyOverlay::OnExitScenario));
  if (!_pickLabel) _pickLabel = Ref<engine::ui::Text>(LobbyUi::LabelOf(pickLive));
  if (!_workplaceLabel) _workplaceLabel = Ref<engine::ui::Text>(LobbyUi::LabelOf(codeLive));

  GameObject& keypad = *_pageKeypad.get();
  // CANCEL goes back to the remembered page but does not undo typing: each key writes straight
  // into the workplace code, so what was entered stays.
  BoardButton(keypad, "KeypadCancel", "CANCEL", {0.06f, 0.86f}, {0.30f, 0.96f}, {0.40f, 0.20f, 0.20f, 0.96f}, [self] {
    if (TarvelLobbyOverlay* board = self.get()) board->ShowPage(board->_pageBeforeKeypad);
  });
  _keypadDisplay = Ref<engine::ui::Text>(
      LobbyUi::Label(keypad, "KeypadDisplay", _font, "\xE2\x80\x94", 32, true, kWhite, {0.32f, 0.86f}, {0.94f, 0.96f}));
  const std::string keys = KeypadChars;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Ten keys fill a row. Index 13 gives column 3 and row 1, hence x from 0.322 to 0.410 and y
    // from 0.56 to 0.68. The fourth row ends at 0.28, above the bottom buttons, whose top is 0.18;
    // a fifth row would reach down to 0.14 and overlap them, so the grid has room for 40 keys.
    const float c = static_cast<float>(i % 10), r = static_cast<float>(i / 10);
    // Copied into a local so that each key's action captures its own character and not the loop's
    // string.
    const char ch = keys[i];
    BoardButton(keypad, ("Key_" + std::string(1, ch)).c_str(), std::string(1, ch),
                {0.04f + 0.094f * c, 0.70f - 0.14f * r}, {0.128f + 0.094f * c, 0.82f - 0.14f * r}, kKey, [self, ch] {
                  if (TarvelLobbyOverlay* board = self.get()) board->KeypadAppend(ch);
                });
  }
  BoardButton(keypad, "KeyBack", "\xE2\x8C\xAB", {0.06f, 0.06f}, {0.28f, 0.18f}, {0.35f, 0.28f, 0.22f, 0.96f},
              act(&TarvelLobbyOverlay::KeypadBackspace));
  // Clearing goes through SetWorkplaceCode, so the display and the code buttons change along with
  // the stored value.
  BoardButton(keypad, "KeyClear", "CLEAR", {0.30f, 0.06f}, {0.52f, 0.18f}, {0.35f, 0.22f, 0.22f, 0.96f}, [self] {
    if (TarvelLobbyOverlay* board = self.get()) board->SetWorkplaceCode("");
  });
  BoardButton(keypad, "KeyDone", "DONE", {0.54f, 0.06f}, {0.94f, 0.18f}, kHost, act(&TarvelLobbyOverlay::OnKeypadDone));
}

// The canvas itself carries the image and the button, so the whole chip is the click target. It is
// returned inactive, and the view methods decide when it appears.
GameObject* TarvelLobbyOverlay::FloatingChip(const char* name, const std::string& text, Color color,
                                             std::function<void()> action) {
  GameObject* chip = LobbyUi::WorldCanvas(name, {280, 98}, 0.0017f, 5200);
  SetEventCamera(chip, ResolveCamera());
  auto* image = LobbyUi::AddImage(*chip, color, true);
  auto* button = chip->AddComponent<engine::ui::Button>();
  button->targetGraphic = Ref<engine::ui::Graphic>(image);
  button->onClick.AddListener(std::move(action));
  LobbyUi::Label(*chip, "Label", _font, text, 26, true, kChipInk);
  engine::ui::Canvas::ForceUpdateCanvases();
  // A box collider that is already on the canvas is reused, so the chip does not end up with two.
  auto* box = chip->GetComponent<engine::BoxCollider>();
  if (!box) box = chip->AddComponent<engine::BoxCollider>();
  box->isTrigger = false;
  // Width and height repeat the canvas size given above and must change with it, as
  // ApplyExitChipLabel does for the wider chip.
  box->size = {280, 98, 40};
  box->center = {0, 0, 0};
  chip->layer = 0;
  chip->SetActive(false);
  return chip;
}

void TarvelLobbyOverlay::BuildChips() {
  const Ref<TarvelLobbyOverlay> self(this);
  _showBtn = Ref<GameObject>(FloatingChip(ShowName, "SHOW LOBBY", {0.95f, 0.78f, 0.35f, 0.96f}, [self] {
    if (TarvelLobbyOverlay* board = self.get()) board->ShowPanel();
  }));
  _exitScenarioBtn = Ref<GameObject>(FloatingChip(ExitScenarioName, "EXIT SCENARIO", {0.85f, 0.45f, 0.15f, 0.96f}, [self] {
    if (TarvelLobbyOverlay* board = self.get()) board->OnExitScenario();
  }));
  BuildLoadChip();
}

void TarvelLobbyOverlay::BuildLoadChip() {
  GameObject* chip = LobbyUi::WorldCanvas(LoadName, {680, 150}, 0.00145f, 5300);
  SetEventCamera(chip, ResolveCamera());
  LobbyUi::AddImage(*chip, {0.06f, 0.10f, 0.09f, 0.94f}, false);
  LobbyUi::AddImage(*LobbyUi::Child(*chip, "Track", {0.06f, 0.14f}, {0.94f, 0.32f}), {0.18f, 0.20f, 0.18f, 1}, false);
  // The fill shares the track's left edge and its vertical span. ReportWorkplaceLoad moves just
  // the right anchor, so the 0.22 here is what shows until the first report.
  GameObject* fill = LobbyUi::Child(*chip, "Fill", {0.06f, 0.14f}, {0.22f, 0.32f});
  LobbyUi::AddImage(*fill, {0.95f, 0.72f, 0.28f, 1}, false);
  _loadFill = Ref<engine::ui::RectTransform>(fill->GetComponent<engine::ui::RectTransform>());
  _loadLabel = Ref<engine::ui::Text>(LobbyUi::Label(*chip, "Label", _font, "Opening the workplace", 30, true,
                                                    {0.95f, 0.92f, 0.82f, 1}, {0.05f, 0.38f}, {0.95f, 0.92f}));
  chip->layer = 0;
  chip->SetActive(false);
  _loadChip = Ref<GameObject>(chip);
}

// --- views --------------------------------------------------------------------------------------

void TarvelLobbyOverlay::EnsureClickBridge() { TarvelLobbyUiClickBridge::Ensure(this); }

// Any mode other than "vod" and "live", an empty one included, leads to the Dynamic page.
LobbyPage TarvelLobbyOverlay::PageOfMode() const {
  if (_mode == "vod") return LobbyPage::Vod;
  if (_mode == "live") return LobbyPage::Live;
  return LobbyPage::Dynamic;
}

void TarvelLobbyOverlay::ShowPage(LobbyPage page) {
  // The field is set first, because the welcome routine and the keypad both read it to learn which
  // page is open.
  _page = page;
  const std::pair<GameObject*, LobbyPage> containers[] = {{_pageModes.get(), LobbyPage::Modes},
                                                          {_pageDynamic.get(), LobbyPage::Dynamic},
                                                          {_pageVod.get(), LobbyPage::Vod},
                                                          {_pageLive.get(), LobbyPage::Live},
                                                          {_pageKeypad.get(), LobbyPage::Keypad}};
  for (auto [container, of] : containers) SetActive(container, of == page);
  if (page == LobbyPage::Keypad) RefreshKeypadDisplay();
  // Picks, code and cast state can change while a page is hidden, so the labels are redrawn on
  // every page change.
  UpdatePickLabel();
  RefreshWorkplaceLabels();
  RefreshCastButtonLabel();
  // For the next 1.2 s HidePanel ignores calls, so a press that carries over from the page change
  // cannot also hide the board.
  _hideGraceUntil = Unscaled() + 1.2;
  EnsureClickBridge();
  if (page == LobbyPage::Modes && !_hidden) {
    // A welcome still waiting is cancelled before a new one starts, so quick returns to Modes end
    // in one announcement instead of several.
    if (_modesWelcomeCo) StopRoutine(_modesWelcomeCo);
    _modesWelcomeCo = {};
    // The routine runs on this component, so it is started just while the component is active and
    // enabled.
    if (isActiveAndEnabled()) _modesWelcomeCo = StartRoutine(ModesWelcome());
  }
}

engine::Routine TarvelLobbyOverlay::ModesWelcome() {
  co_await engine::WaitRealtime{1.2};
  // The handle is cleared once the wait is over, so that ShowPage does not later try to stop a
  // routine that has finished.
  _modesWelcomeCo = {};
  // Leaving Modes or hiding the board does not stop the routine, so both conditions are tested
  // again after the wait.
  if (_page == LobbyPage::Modes && !_hidden) Audio::TarvelLobbyNarrator::SpeakModesWelcome(false);
}

void TarvelLobbyOverlay::ShowPanel() {
  // While a scenario is open, a request to show the lobby refreshes the scenario view instead, so
  // the board does not cover it.
  if (_inScenario) {
    EnterScenarioView();
    return;
  }
  _hidden = false;
  SetActive(_showBtn.get(), false);
  if (_board) {
    SetActive(_board.get(), true);
    // Forced, so the board jumps in front of the viewer even when following is frozen, instead of
    // gliding over from where it was hidden.
    PlaceLikeReception(true);
  }
  _hideGraceUntil = Unscaled() + 2.0;
  EnsureClickBridge();
  SetStatus("Lobby shown");
  WriteDiag("lobby shown");
}

void TarvelLobbyOverlay::HidePanel() {
  const double now = Unscaled();
  // A call at 10.5 with the grace lasting until 11.2 is dropped and logged as 0.7s left. Nothing
  // is queued, so the caller has to ask again.
  if (now < _hideGraceUntil) {
    WriteDiag("Hide ignored (grace " + engine::fmt::F(_hideGraceUntil - now, 1) + "s left)");
    return;
  }
  _hidden = true;
  SetActive(_board.get(), false);
  // The SHOW LOBBY chip is the viewer's way back, so it appears in the same step that hides the
  // board.
  if (GameObject* show = _showBtn.get()) {
    SetActive(show, true);
    PlaceFloatingChip(show, 0.35f, true);
  }
  EnsureClickBridge();
  SetStatus("Lobby hidden \xE2\x80\x94 SHOW LOBBY to return");
  WriteDiag("lobby hidden");
}

void TarvelLobbyOverlay::ForceShow() {
  if (_inScenario) {
    EnterScenarioView();
    return;
  }
  // The handle can be empty although the board was built; the root is then looked up by name so
  // that ShowPanel has something to show.
  if (!_board && _built) _board = Ref<GameObject>(GameObject::Find(RootName));
  ShowPanel();
  ShowPage(LobbyPage::Modes);
}

void TarvelLobbyOverlay::PresentScenario() { EnterScenarioView(); }

void TarvelLobbyOverlay::EnterScenarioView() {
  // Both flags are needed: _inScenario selects the scenario branch in LateUpdate and ShowPanel,
  // and _hidden keeps ShowPage from starting the spoken welcome.
  _hidden = true;
  _inScenario = true;
  SetActive(_board.get(), false);
  SetActive(_showBtn.get(), false);
  if (GameObject* exitChip = _exitScenarioBtn.get()) {
    SetActive(exitChip, true);
    // The chip's text and width are set before it is placed, and a blank code brings back the
    // plain label.
    ApplyExitChipLabel(_workplaceCode);
    PlaceFloatingChip(exitChip, 0.35f, true);
  }
  EnsureClickBridge();
  WriteDiag("entered scenario view");
}

void TarvelLobbyOverlay::ApplyExitChipLabel(const std::string& code) {
  GameObject* chip = _exitScenarioBtn.get();
  if (!chip) return;
  // A code of nothing but spaces counts as none. "AB12" gives "EXIT  AB12" on a chip 420 wide at
  // font size 22; without a code it is "EXIT SCENARIO", 280 wide at size 26.
  const bool withCode = !engine::Trim(code).empty();
  const float width = withCode ? 420.0f : 280.0f;
  if (engine::ui::Text* label = LobbyUi::LabelOf(chip)) {
    label->text = withCode ? "EXIT  " + code : std::string("EXIT SCENARIO");
    label->fontSize = withCode ? 22 : 26;
  }
  // The rectangle and the collider are widened together, so the area a ray can hit stays the same
  // as the visible chip.
  if (auto* rect = chip->GetComponent<engine::ui::RectTransform>()) rect->sizeDelta = {width, 98};
  if (auto* box = chip->GetComponent<engine::BoxCollider>()) box->size = {width, 98, 40};
}

// --- placement ----------------------------------------------------------------------------------

float TarvelLobbyOverlay::ClampBoardCenterY(GameObject* object, float preferredCenterY, engine::Camera* camera) {
  // Half the height used when the object has no rectangle or its measured height is not usable.
  float half = 0.75f;
  if (object)
    if (auto* rect = object->GetComponent<engine::ui::RectTransform>()) {
      // The height in world units is the rectangle's height times the scale: 920 at a scale of
      // 0.00165 makes 1.518 m, so half is 0.759.
      const float h = std::fabs(rect->rect().height * object->transform().lossyScale().y);
      // A height of 5 cm or less, such as zero before layout, is not trusted and the default half
      // stays.
      if (h > 0.05f) half = h / 2;
    }
  float floor = 0;
  // The rig's origin is taken as floor level. Without a rig the floor is assumed 1.5 m below the
  // camera, and with neither it is 0.
  if (engine::xr::XROrigin* origin = engine::xr::XROrigin::Find())
    floor = origin->transform().position().y;
  else if (camera)
    floor = camera->transform().position().y - 1.5f;
  // The centre can just be raised: the lower edge stays at least FloorClearanceM above the floor,
  // and a preferred centre that is already high enough is kept. This matters when the viewer looks
  // down or sits low.
  return std::max(preferredCenterY, floor + FloorClearanceM + half);
}

void TarvelLobbyOverlay::PlaceLikeReception(bool force) {
  engine::Camera* camera = ResolveCamera();
  GameObject* board = _board.get();
  // Force overrides the freeze, which otherwise leaves the board where it stands.
  if (!camera || !board || (_followFrozen && !force)) return;
  const Vector3 f = PlacementForward(*camera);
  Vector3 target = camera->transform().position() + f * _distance + Vector3::up() * _heightOffset;
  target.y = ClampBoardCenterY(board, target.y, camera);
  engine::Transform& t = board->transform();
  // The position eases towards the target on normal frames, while the rotation below takes the
  // head's yaw at once.
  t.set_position(force ? target : Vector3::Lerp(t.position(), target, Lerp01(_followLerp)));
  t.set_rotation(YawOf(*camera));
  SetEventCamera(board, camera);
}

void TarvelLobbyOverlay::PlaceFloatingChip(GameObject* chip, float rightOffset, bool force) {
  engine::Camera* camera = ResolveCamera();
  if (!camera || !chip) return;
  const Vector3 f = PlacementForward(*camera);
  // The chip floats at the board's distance, 5 cm lower than the board's height offset, and is
  // moved sideways along the camera's right by rightOffset metres.
  Vector3 target = camera->transform().position() + f * _distance + Vector3::up() * (_heightOffset - 0.05f) +
                   camera->transform().right() * rightOffset;
  target.y = ClampBoardCenterY(chip, target.y, camera);
  engine::Transform& t = chip->transform();
  t.set_position(force ? target : Vector3::Lerp(t.position(), target, Lerp01(4)));
  t.set_rotation(YawOf(*camera));
  SetEventCamera(chip, camera);
}

void TarvelLobbyOverlay::PlaceLoadChip(bool force) {
  GameObject* chip = _loadChip.get();
  engine::Camera* camera = ResolveCamera();
  // An inactive chip is not moved, which is why ReportWorkplaceLoad activates it before asking for
  // a forced placement.
  if (!chip || !chip->activeSelf() || !camera) return;
  const Vector3 f = PlacementForward(*camera);
  // Fixed at 1.2 m ahead and 0.18 m up, so the board's distance and height settings do not affect
  // it.
  Vector3 target = camera->transform().position() + f * 1.2f + Vector3::up() * 0.18f;
  target.y = ClampBoardCenterY(chip, target.y, camera);
  engine::Transform& t = chip->transform();
  t.set_position(force ? target : Vector3::Lerp(t.position(), target, Lerp01(4)));
  t.set_rotation(YawOf(*camera));
  SetEventCamera(chip, camera);
}

void TarvelLobbyOverlay::ReportWorkplaceLoad(const std::string& message, float fraction) {
  // Progress can be reported when there is no chip, before Build for instance, so one is made on
  // demand.
  if (!_loadChip) BuildLoadChip();
  GameObject* chip = _loadChip.get();
  if (!chip) return;
  if (engine::ui::Text* label = _loadLabel.get()) label->text = message;
  if (engine::ui::RectTransform* fill = _loadFill.get()) {
    // The finite test is needed because std::clamp passes NaN through; NaN and infinities count as
    // 0 here, and other values are limited to 0 to 1.
    const float f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    // The right edge runs along the track from 0.06 to 0.94, so a fraction of 0.5 puts it at 0.50.
    fill->anchorMax = {0.06f + 0.88f * f, 0.32f};
  }
  // Noted before the chip is activated: the first report places it at once, and later ones leave
  // the movement to LateUpdate, so the chip does not jump with each message.
  const bool wasInactive = !chip->activeSelf();
  chip->SetActive(true);
  if (wasInactive) PlaceLoadChip(true);
}

void TarvelLobbyOverlay::ClearWorkplaceLoad() { SetActive(_loadChip.get(), false); }

// --- keypad and workplace code ------------------------------------------------------------------

void TarvelLobbyOverlay::OpenKeypad() {
  // Stored before ShowPage overwrites _page. DONE and CANCEL return here; opening from any page
  // other than Vod or Live leads back to Dynamic.
  _pageBeforeKeypad = (_page == LobbyPage::Vod || _page == LobbyPage::Live) ? _page : LobbyPage::Dynamic;
  ShowPage(LobbyPage::Keypad);
  SetStatus("Keypad \xE2\x80\x94 type workplace code \xC2\xB7 DONE");
}

void TarvelLobbyOverlay::KeypadAppend(char ch) {
  // A key is accepted while the code has at most 11 characters, so typing stops at 12.
  // SetWorkplaceCode has no such limit for codes set by other callers.
  if (_workplaceCode.size() <= 11) SetWorkplaceCode(_workplaceCode + ch);
}

void TarvelLobbyOverlay::KeypadBackspace() {
  // Each key adds one char, so removing the last byte undoes one key press; an empty code is left
  // alone.
  if (!_workplaceCode.empty()) SetWorkplaceCode(_workplaceCode.substr(0, _workplaceCode.size() - 1));
}

// No value and an empty string both clear the code. Otherwise it is trimmed and a to z are
// upper-cased, so " ab12 " is stored as "AB12"; other bytes stay as they are. Every change of the
// code goes through here, which keeps the labels in step.
void TarvelLobbyOverlay::SetWorkplaceCode(const std::optional<std::string>& raw) {
  std::string code = raw ? engine::Trim(*raw) : std::string();
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  _workplaceCode = code;
  RefreshWorkplaceLabels();
  RefreshKeypadDisplay();
}

void TarvelLobbyOverlay::OnKeypadDone() {
  // A remembered Modes or Keypad page is replaced by Dynamic, so DONE does not reopen the keypad
  // and ends on a page with a join button.
  ShowPage((_pageBeforeKeypad == LobbyPage::Modes || _pageBeforeKeypad == LobbyPage::Keypad) ? LobbyPage::Dynamic
                                                                                               : _pageBeforeKeypad);
  RefreshWorkplaceLabels();
  SetStatus(_workplaceCode.empty() ? std::string("Workplace code cleared")
                                   : "Workplace code " + _workplaceCode + " \xE2\x80\x94 JOIN when ready");
  WriteDiag("Keypad DONE code=" + _workplaceCode);
  EnsureClickBridge();
}

void TarvelLobbyOverlay::RefreshKeypadDisplay() {
  if (engine::ui::Text* display = _keypadDisplay.get())
    display->text = _workplaceCode.empty() ? std::string("\xE2\x80\x94") : _workplaceCode;
}

void TarvelLobbyOverlay::RefreshWorkplaceLabels() {
  const std::string text = _workplaceCode.empty() ? std::string(kEmptyCodeLabel) : "WORKPLACE: " + _workplaceCode;
  if (engine::ui::Text* label = _workplaceLabel.get()) label->text = text;
  // The stored label handle covers one page, so the Live page's button is reached by its object
  // name.
  SetPageLabel("WorkplaceCodeLive", text);
}

// The object is looked up by name on each call, so renaming a button in BuildPages means changing
// the callers' strings as well.
void TarvelLobbyOverlay::SetPageLabel(const char* objectName, const std::string& text) {
  if (engine::ui::Text* label = LobbyUi::LabelOf(GameObject::Find(objectName))) label->text = text;
}

// --- catalogue pick -----------------------------------------------------------------------------

const Net::TqScenarioListItem* TarvelLobbyOverlay::CurrentScenario() {
  if (_scenarios.empty()) return nullptr;
  // The index is shared with the room list and the lists can shrink, so it is pulled into range
  // and written back: index 7 with three scenarios becomes 2.
  _pickIndex = std::clamp(_pickIndex, 0, static_cast<int>(_scenarios.size()) - 1);
  // The pointer refers into the vector and holds just until _scenarios is changed, so callers use
  // it at once and do not store it.
  return &_scenarios[static_cast<std::size_t>(_pickIndex)];
}

const Net::TqRoomListItem* TarvelLobbyOverlay::CurrentRoom() {
  if (_liveRooms.empty()) return nullptr;
  // The same clamp as for scenarios, but against the room list; it changes the shared index too.
  _pickIndex = std::clamp(_pickIndex, 0, static_cast<int>(_liveRooms.size()) - 1);
  return &_liveRooms[static_cast<std::size_t>(_pickIndex)];
}

void TarvelLobbyOverlay::StepPick(int delta) {
  const int count = static_cast<int>(_mode == "live" ? _liveRooms.size() : _scenarios.size());
  // An empty list has nothing to step through, and the remainder below would divide by zero.
  if (count == 0) return;
  // Adding the count before the second remainder makes the step wrap downwards too, as C++ keeps
  // the sign: with 5 entries, index 0 and delta -1 give -1, then 4. Index 4 and delta +1 give 0.
  _pickIndex = ((_pickIndex + delta) % count + count) % count;
  UpdatePickLabel();
  // Stepping already tells the bridge the new scenario, so the pick takes effect without a press
  // on the caption button.
  ApplyPickToBridge();
  EnsureClickBridge();
}

std::string TarvelLobbyOverlay::Truncate(const std::string& text, std::size_t max) {
  if (text.empty()) return "";
  if (engine::CodePointCount(text) <= max) return text;
  // The limit counts code points, and the ellipsis takes one of them: a 30-character title with
  // max 24 keeps 23 and the ellipsis. The test for 0 prevents the unsigned subtraction from
  // wrapping to a huge number.
  return engine::FirstCodePoints(text, max == 0 ? 0 : max - 1) + "\xE2\x80\xA6";
}

std::string TarvelLobbyOverlay::BuildPickCaption() {
  if (_mode == "live") {
    // Fetched before the caption is put together, because CurrentRoom clamps _pickIndex and the
    // number printed below must be the clamped one.
    const Net::TqRoomListItem* room = CurrentRoom();
    if (!room) return "No live workplaces";
    return engine::fmt::Format("ENTER LIVE {0}/{1}: {2}", _pickIndex + 1, static_cast<int>(_liveRooms.size()),
                               Truncate(room->title, 26));
  }
  const Net::TqScenarioListItem* scenario = CurrentScenario();
  const bool vod = _mode == "vod";
  if (!scenario) return vod ? "No VOD scenarios" : "No sim scenarios";
  // Positions are shown from 1, so index 1 of 5 in vod mode reads "ENTER VOD 2/5:" and the title;
  // other modes on this path read "HOST SIM".
  return engine::fmt::Format("{0} {1} {2}/{3}: {4}", vod ? "ENTER" : "HOST", vod ? "VOD" : "SIM", _pickIndex + 1,
                             static_cast<int>(_scenarios.size()), Truncate(scenario->title, 24));
}

void TarvelLobbyOverlay::UpdatePickLabel() {
  const std::string caption = BuildPickCaption();
  // All three pick buttons get the same caption, whichever page is open, since they share one mode
  // and one index.
  for (const char* name : {"PickSelectDyn", "PickSelectVod", "PickSelectLive"}) SetPageLabel(name, caption);
  if (engine::ui::Text* label = _pickLabel.get()) label->text = caption;
}

void TarvelLobbyOverlay::ApplyPickToBridge() {
  Net::TarvelSessionBridge* bridge = _bridge.get();
  if (!bridge) return;
  if (_mode == "live") {
    // A room without a scenario id leaves the bridge's current scenario as it was.
    if (const Net::TqRoomListItem* room = CurrentRoom(); room && !room->scenario_id.empty())
      bridge->SetScenarioId(room->scenario_id);
    // Live mode ends here even without a usable room, so an entry of the scenario list is not sent
    // by mistake.
    return;
  }
  if (const Net::TqScenarioListItem* scenario = CurrentScenario()) bridge->SetScenarioId(scenario->id);
}

// --- cast ---------------------------------------------------------------------------------------

void TarvelLobbyOverlay::HookCastEvents() {
  // The flag prevents replacing connections that are already in place. It is set at the very end,
  // so a call that finds no publisher can be repeated later.
  if (_castEventsHooked) return;
  Cast::TarvelCastPublisherCalls* publisher = Cast::TarvelCastPublisherCalls::Find();
  if (!publisher) return;
  const Ref<TarvelLobbyOverlay> self(this);
  _castCastingConnection = publisher->onCastingChanged.AddScopedListener([self](bool casting) {
    if (TarvelLobbyOverlay* board = self.get()) board->OnCastingChanged(casting);
  });
  _castStatusConnection = publisher->onStatus.AddScopedListener([self](const std::string& message) {
    if (TarvelLobbyOverlay* board = self.get()) board->OnCastStatus(message);
  });
  _castEventsHooked = true;
}

void TarvelLobbyOverlay::RefreshCastButtonLabel() {
  Cast::TarvelCastPublisherCalls* publisher = Cast::TarvelCastPublisherCalls::Find();
  // With no publisher the button reads CAST ON, the same as when nothing is being cast.
  const std::string text = publisher && publisher->IsCasting() ? "CAST OFF" : "CAST ON";
  if (engine::ui::Text* label = _castBtnLabel.get()) label->text = text;
  SetPageLabel("CastBtn", text);
}

// The passed value is ignored; the label is read from the publisher, so all refreshes rely on one
// source.
void TarvelLobbyOverlay::OnCastingChanged(bool) { RefreshCastButtonLabel(); }

void TarvelLobbyOverlay::OnCastStatus(const std::string& message) {
  // An empty message keeps the status text on screen, but the button label is still brought up to
  // date.
  if (!message.empty()) SetStatus(message);
  RefreshCastButtonLabel();
}

void TarvelLobbyOverlay::OnCast() {
  // Catches a publisher that appeared after the board was built; it does nothing once the events
  // are hooked.
  HookCastEvents();
  Cast::TarvelCastPublisherCalls* publisher = Cast::TarvelCastPublisherCalls::Find();
  if (!publisher) {
    // A build without the cast publisher: the button says so rather than doing nothing.
    SetStatus("Cast is not available in this build");
    WriteDiag("CAST clicked without a publisher");
    return;
  }
  // While the publisher is busy a click neither starts nor stops anything, so a start and a stop
  // cannot overlap.
  if (publisher->IsBusy()) {
    SetStatus("Cast busy \xE2\x80\x94 wait a moment, then tap again");
    WriteDiag("CAST clicked busy");
    return;
  }
  // Read before the stop or start call, which may change the answer; the branch and the narration
  // below both need the state at the moment of the click.
  const bool wasCasting = publisher->IsCasting();
  if (wasCasting) {
    publisher->StopCast();
    SetStatus("Stopping cast\xE2\x80\xA6");
  } else {
    publisher->StartCast();
    SetStatus("Starting cast \xE2\x86\x92 " + Config::BackendHost() + "/qep/tarvel/cast");
  }
  // The argument is true when this click asked for a start and false when it asked for a stop.
  Audio::TarvelLobbyNarrator::SpeakCast(!wasCasting);
  RefreshCastButtonLabel();
  WriteDiag("CAST clicked wasCasting=" + engine::fmt::Bool(publisher->IsCasting()));
}

// --- status and diagnostics ---------------------------------------------------------------------

void TarvelLobbyOverlay::SetStatus(const std::string& message) {
  if (engine::ui::Text* status = _status.get()) status->text = message;
  // The message reaches the diagnostics even when no status label exists yet.
  WriteDiag(message);
}

// Each message goes both to the boot diagnostics and to the engine log, where the prefix makes the
// overlay's lines easy to filter.
void TarvelLobbyOverlay::WriteDiag(const std::string& message) {
  TarvelBootDiag::Append(message);
  engine::Debug::Log("[Tarvel Overlay] " + message);
}

void TarvelLobbyOverlay::WriteDiagPublic(const std::string& message) { WriteDiag(message); }

}  // namespace Tarvel::UI
