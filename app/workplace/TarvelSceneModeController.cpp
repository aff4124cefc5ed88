/*
 * Turns a session's join response into a running workplace. When presence connects, the bridge's
 * last join goes to ApplyAsync, which settles the mode and template, stores them as the active
 * ones and awaits the live, vod or dynamic routine. The outcome is reported through Status and the
 * lobby board. Since a wait can outlast this component, the coroutines hold a reference to it and
 * test that after waiting, and StillCurrent also tells whether the stage has moved on to another
 * show.
 */
#include "app/workplace/TarvelSceneModeController.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "app/shared/TarvelLobbyBoardCalls.h"
#include "app/workplace/TarvelHead.h"
#include "app/workplace/TarvelLobbyHidden.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/text/Strings.h"

namespace Tarvel::Media {

using engine::GameObject;

// Gives no value, rather than empty text, when nothing qualifies, so a caller can tell that every
// entry was absent or empty.
std::optional<std::string> TarvelSceneModeController::FirstNonEmpty(
    std::initializer_list<std::optional<std::string>> entries) {
  for (const auto& entry : entries)
    if (entry && !entry->empty()) return entry;
  return std::nullopt;
}

engine::Camera* TarvelSceneModeController::HeadsetCamera() { return XR::TarvelHead::Camera(); }

void TarvelSceneModeController::Awake() {
  // References that are already set are kept. The bridge is searched for among existing objects
  // and may stay null, whereas the stage and pins are added to this object when missing.
  if (!bridge) bridge = engine::Ref<Net::TarvelSessionBridge>(engine::FindObjectOfType<Net::TarvelSessionBridge>());
  if (!stage) stage = engine::Ref<TarvelMediaStage>(gameObject().GetOrAddComponent<TarvelMediaStage>());
  if (!pins) pins = engine::Ref<TarvelPinMarkers>(gameObject().GetOrAddComponent<TarvelPinMarkers>());
}

void TarvelSceneModeController::Start() {
  if (!bridge || !autoApplyOnPresence) return;
  // The listener holds a reference instead of `this`, so an event that arrives after the
  // controller is gone does nothing.
  engine::Ref<TarvelSceneModeController> self(this);
  _presenceListener = bridge->onPresenceConnected.AddScopedListener([self] {
    if (TarvelSceneModeController* controller = self.get()) controller->ApplyFromBridge();
  });
}

void TarvelSceneModeController::OnDestroy() { _presenceListener.Reset(); }

// For code that cannot go on without a stage. Thrown inside an awaited mode routine, the exception
// ends up as ApplyAsync's reported failure.
TarvelMediaStage& TarvelSceneModeController::Stage() {
  TarvelMediaStage* s = stage.get();
  if (!s) throw std::runtime_error("the media stage is gone");
  return *s;
}

engine::Task<bool> TarvelSceneModeController::StillCurrent(engine::Task<void> show) {
  engine::Ref<TarvelSceneModeController> self(this);
  // The show has run up to its first wait: the stage's generation is its own now.
  engine::Ref<TarvelMediaStage> shownOn = stage;
  // Must be read before the wait. If it is 7 here and another show has made it 8 by the time this
  // one finishes, the result is false. It is also false when the controller or the stage is gone,
  // or there was no stage to begin with.
  const std::uint64_t generation = shownOn ? shownOn->Generation() : 0;
  co_await std::move(show);
  co_return self && shownOn && shownOn->Generation() == generation;
}

void TarvelSceneModeController::Status(const std::string& msg) {
  onStatus.Invoke(msg);
  engine::Debug::Log(std::string(LogTag) + msg);
  if (Net::TarvelSessionBridge* b = bridge.get()) b->Status(msg);
}

// Items "helmet" and "gloves" are reported as "PPE: helmet, gloves"; an empty checklist reports
// nothing.
void TarvelSceneModeController::LogPpe(const Net::TqSceneConfig* config) {
  if (!config || config->ppe_checklist.empty()) return;
  std::string joined;
  for (const std::string& item : config->ppe_checklist) joined += (joined.empty() ? "" : ", ") + item;
  Status("PPE: " + joined);
}

void TarvelSceneModeController::HideLobbyShell() {
  for (const char* name : {"TQ_WorkplaceFloor", "RailN", "RailS", "RailE", "RailW", "TQ_LobbyTable",
                           "TQ_LobbyTableLegL", "TQ_LobbyTableLegR", "TQ_WorkplaceSign", "NetworkInteractables"}) {
    XR::TarvelLobbyHidden::Hide(GameObject::Find(name));
  }
  // Pads and cubes are matched by prefix because their names vary in the ending, so a lookup by
  // full name would not reach them.
  for (GameObject* go : engine::Player::Current().AllObjects(false)) {
    const std::string name = go->name();
    if (engine::StartsWith(name, "Pad_") || engine::StartsWith(name, "TQ_GrabCube_")) XR::TarvelLobbyHidden::Hide(go);
  }
  // Solid black then stands behind whatever is shown in place of the lobby.
  if (engine::Camera* camera = HeadsetCamera()) {
    camera->clearFlags = engine::CameraClearFlags::SolidColor;
    camera->backgroundColor = engine::Color::black();
  }
}

// Copies the position once. The stage keeps its rotation and does not follow later head movement.
void TarvelSceneModeController::CenterStageOnHeadset() {
  TarvelMediaStage* s = stage.get();
  engine::Camera* camera = HeadsetCamera();
  if (!s || !camera) return;
  s->transform().set_position(camera->transform().position());
}

// The narrower form of HideLobbyShell: only the cubes go, while floor, table and pads stay.
void TarvelSceneModeController::HideDemoProps() {
  for (GameObject* go : engine::Player::Current().AllObjects(false))
    if (engine::StartsWith(go->name(), "TQ_GrabCube_")) XR::TarvelLobbyHidden::Hide(go);
}

void TarvelSceneModeController::ApplyFromBridge() {
  Net::TarvelSessionBridge* b = bridge.get();
  // A missing bridge or join is passed on as null so that ApplyAsync reports it. Nothing awaits
  // the task, which is why ApplyAsync handles failures itself.
  ApplyAsync(b ? b->LastJoin : nullptr).Forget();
}

engine::Task<void> TarvelSceneModeController::ApplyAsync(std::shared_ptr<const Net::TqSessionJoinResponse> join) {
  engine::Ref<TarvelSceneModeController> self(this);
  if (!join) {
    Status("No join payload for media modes");
    co_return;
  }
  // Both pointers look into `join`. The coroutine owns a share of it, so they stay valid across
  // the waits.
  const Net::TqSessionInfo* session = join->session ? &*join->session : nullptr;
  const Net::TqSceneConfig* config = join->scene_config ? &*join->scene_config : nullptr;

  // Only an absent value falls through; an empty one is a value.
  std::string mode = join->mode                                      ? *join->mode
                     : session && session->mode                      ? *session->mode
                     : config && config->session_mode_default        ? *config->session_mode_default
                                                                     : std::string("dynamic");
  // " Live " selects the live routine. The template is used exactly as written.
  mode = engine::ToLower(engine::Trim(mode));
  std::string templ = config && config->unity_template     ? *config->unity_template
                      : session && session->unity_template ? *session->unity_template
                                                           : std::string("induction_room");
  // Set before the routine starts, and left in place if it fails.
  _activeMode = mode;
  _activeConfig = join->scene_config;
  _activeTemplate = templ;
  Status("Scene mode " + mode + " / template " + templ);

  std::exception_ptr failure;
  try {
    // The last branch takes every other word, an empty mode included.
    if (mode == "live")
      co_await ApplyLiveAsync(join->scene_config);
    else if (mode == "vod")
      co_await ApplyVodAsync(join->scene_config);
    else
      co_await ApplyDynamicAsync(join->scene_config);
    if (!self) co_return;
    if (UI::TarvelLobbyBoardCalls* board = UI::TarvelLobbyBoardCalls::Find()) board->ClearWorkplaceLoad();
  } catch (...) {
    failure = std::current_exception();
  }
  // With the controller gone, neither success nor failure is reported.
  if (!failure || !self) co_return;
  const std::string message = engine::ErrorMessage(failure);
  engine::Debug::LogError(std::string(LogTag) + "apply failed: " + message);
  Status("Media apply failed: " + message);
  // The notice has its own guard, so a standard exception from the board ends as a warning in the
  // log and not as a second failure of this task.
  try {
    if (UI::TarvelLobbyBoardCalls* board = UI::TarvelLobbyBoardCalls::Find())
      board->NotifyWorkplaceFailed("The workplace did not finish loading.");
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string(LogTag) + "board failure notice: " + e.what());
  }
}

}  // namespace Tarvel::Media
