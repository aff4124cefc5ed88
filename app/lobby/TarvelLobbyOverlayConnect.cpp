// The board's side of a shared workplace: HOST and JOIN hand the work to the session bridge and
// watch it (a mirror of the bridge's status and a connect watch for its presence event), a failure
// keeps a held workplace for the reconnect loop or returns to the lobby, and EXIT SCENARIO ends the
// workplace. Stale routines are told by their tokens, never cancelled.
#include <exception>

#include "app/lobby/TarvelLobbyOverlay.h"
#include "app/session/TarvelSessionLifecycle.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "app/shift/TarvelShift.h"
#include "app/signin/AuthSession.h"
#include "app/workplace/TarvelMediaStage.h"
#include "app/workplace/TarvelPinMarkers.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/text/Strings.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Ref;
using Hold = Session::TarvelWorkplaceHold;

namespace {

// The detail marker of the multiplayer session service's error texts.
constexpr const char* kServiceDetailMarker = "SESSIONS:";
constexpr const char* kStillConnecting = "Still connecting this workplace\xE2\x80\xA6";
constexpr const char* kDidNotOpen = "The workplace did not open. The host must stay in the workplace. Try again.";

// Unscaled time keeps running when game time is slowed or paused, so the time limits below still
// expire.
double Unscaled() { return engine::Time::unscaledTime(); }

// These prefixes must match the bridge's status texts: they are how the mirror learns that the
// workplace is open and it can stop.
bool WorkplaceOpen(const std::string& s) {
  return engine::StartsWith(s, "Joined workplace") || engine::StartsWith(s, "Hosting workplace") ||
         engine::StartsWith(s, "Walk ");
}

Session::TarvelSessionLifecycle* FindOrCreateLifecycle() {
  if (auto* lifecycle = engine::FindObjectOfType<Session::TarvelSessionLifecycle>()) return lifecycle;
  return GameObject::Create(Session::TarvelSessionLifecycle::ObjectName)->AddComponent<Session::TarvelSessionLifecycle>();
}

bool ContainsIgnoringCase(const std::string& text, const std::string& part) {
  return engine::Contains(engine::ToLower(text), engine::ToLower(part));
}

}  // namespace

// Matched by exact prefix and case against the bridge's status. Both watches act on the result, so
// a reworded status text would no longer bring the lobby back.
bool TarvelLobbyOverlay::IsWorkplaceConnectFailure(const std::string& message) {
  return !message.empty() && (engine::StartsWith(message, "Join failed") || engine::StartsWith(message, "Host failed") ||
                              engine::StartsWith(message, "Media apply failed"));
}

std::string TarvelLobbyOverlay::ForBoard(const std::string& message) {
  if (message.empty()) return message;
  const std::size_t at = message.find(kServiceDetailMarker);
  if (at == std::string::npos) return message;
  // "Join failed. SESSIONS: code 7" is cut to "Join failed." and then loses its full stop. A text
  // without the marker was returned unchanged above, full stop included.
  std::string before = engine::Trim(message.substr(0, at));
  while (!before.empty() && before.back() == '.') before.pop_back();
  return before;
}

// --- HOST, JOIN ---------------------------------------------------------------------------------

void TarvelLobbyOverlay::OnHost() {
  // The bridge must have the mode's current pick before HostSession is called.
  ApplyPickToBridge();
  // Drops the earlier workplace first, so a failure of this connect is not taken for a pause of
  // the old one. Arm follows, because ShowWorkplaceAfterConnect ignores presence while the hold is
  // not accepting.
  Hold::Forget();
  Hold::Arm();
  // The old code is no longer valid. The new one comes from the session, through OnBridgeStatus or
  // PinWorkplaceFromSession.
  SetWorkplaceCode("");
  SetStatus("Hosting workplace session\xE2\x80\xA6");
  ReportWorkplaceLoad("Opening the workplace", 0.12f);
  WriteDiag("HOST clicked mode=" + _mode + " (server will mint the code)");
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) bridge->HostSession(std::nullopt);
  BeginStatusMirror();
  BeginConnectWatch();
}

void TarvelLobbyOverlay::OnJoin() {
  const std::string code = _workplaceCode;
  if (engine::Trim(code).empty()) {
    SetStatus("Open keypad \xC2\xB7 type workplace code \xC2\xB7 then JOIN");
    OpenKeypad();
    return;
  }
  Net::TarvelSessionBridge* bridge = _bridge.get();
  // Tested before Forget, so pressing JOIN again leaves the running connect and its hold
  // untouched.
  if (bridge && bridge->IsBusy()) {
    SetStatus(kStillConnecting);
    return;
  }
  Hold::Forget();
  Hold::Arm();
  SetStatus("Joining workplace " + code + "\xE2\x80\xA6");
  ReportWorkplaceLoad("Opening the workplace", 0.12f);
  WriteDiag("JOIN clicked " + code);
  if (bridge) bridge->JoinSession(code);
  BeginStatusMirror();
  BeginConnectWatch();
}

// Only watches; it asks the bridge for nothing. The connect must already be under way, as the
// watch gives up on a bridge that is idle after 1.5 s.
void TarvelLobbyOverlay::WatchWorkplaceConnect() {
  BeginStatusMirror();
  BeginConnectWatch();
}

// --- status mirror and connect watch ------------------------------------------------------------

void TarvelLobbyOverlay::HookSessionStatus() {
  Net::TarvelSessionBridge* bridge = _bridge.get();
  if (!bridge) return;
  // Held by handle, not by pointer: the bridge may send a status after the board is gone, and the
  // listener then does nothing.
  const Ref<TarvelLobbyOverlay> self(this);
  // Replacing the connection removes the earlier subscription: it is there exactly once.
  _statusHook = bridge->onStatus.AddScopedListener([self](const std::string& message) {
    if (TarvelLobbyOverlay* board = self.get()) board->OnBridgeStatus(message);
  });
}

void TarvelLobbyOverlay::OnBridgeStatus(const std::string& message) {
  Net::TarvelSessionBridge* bridge = _bridge.get();
  if (!bridge || !bridge->ActiveSession || message.empty()) return;
  const std::string code = bridge->ActiveSession->room_code;
  // The code is taken only from a status that names it, in any letter case. With room_code "AB12",
  // "Hosting workplace ab12" pins it, while "Connecting" does not.
  if (engine::Trim(code).empty() || !ContainsIgnoringCase(message, code)) return;
  SetWorkplaceCode(code);
  ApplyExitChipLabel(code);
}

// Unlike OnBridgeStatus it needs no matching text, as it runs once presence has proved the
// session.
void TarvelLobbyOverlay::PinWorkplaceFromSession() {
  Net::TarvelSessionBridge* bridge = _bridge.get();
  if (!bridge || !bridge->ActiveSession) return;
  const std::string code = bridge->ActiveSession->room_code;
  if (engine::Trim(code).empty()) return;
  SetWorkplaceCode(code);
  ApplyExitChipLabel(code);
}

void TarvelLobbyOverlay::BeginStatusMirror() {
  // Raised even when the board is inactive and no new mirror starts, so an older mirror ends at
  // its next test.
  ++_statusWatch;
  if (_statusMirror) StopRoutine(_statusMirror);
  _statusMirror = {};
  if (isActiveAndEnabled()) _statusMirror = StartRoutine(MirrorBridgeStatus(_statusWatch));
}

engine::Routine TarvelLobbyOverlay::MirrorBridgeStatus(int watch) {
  const double start = Unscaled();
  // Looks at once and then every 0.35 s, for at most 90 s, while its token is the current one.
  while (watch == _statusWatch && Unscaled() - start < 90) {
    Net::TarvelSessionBridge* bridge = _bridge.get();
    const std::string s = bridge ? bridge->LastStatus : std::string();
    if (!s.empty()) SetStatus(ForBoard(s));
    if (IsWorkplaceConnectFailure(s)) {
      // A held workplace waits for the reconnect; any other failure brings the lobby back. Both
      // raise _connectWatch, so the timeout watch stops as well.
      if (!KeepHeldWorkplace(s)) RestoreLobbyAfterFailedConnect(s);
      co_return;
    }
    if (!s.empty() && WorkplaceOpen(s)) break;
    co_await engine::WaitRealtime{0.35};
  }
  // Only the current mirror clears the handle, as a newer one has stored its own there.
  if (watch == _statusWatch) _statusMirror = {};
}

void TarvelLobbyOverlay::BeginConnectWatch() {
  if (_connectWatchCo) StopRoutine(_connectWatchCo);
  _connectWatchCo = {};
  EndPresenceHook();
  // The listener and the timer share this token, so raising _connectWatch once makes both of them
  // stale.
  const int watch = ++_connectWatch;
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) {
    const Ref<TarvelLobbyOverlay> self(this);
    _presenceHook = bridge->onPresenceConnected.AddScopedListener([self, watch] {
      TarvelLobbyOverlay* board = self.get();
      // Presence from an earlier connect, or while a scenario is already shown, must not open the
      // view again.
      if (board && watch == board->_connectWatch && !board->_inScenario) board->ShowWorkplaceAfterConnect();
    });
  }
  if (isActiveAndEnabled()) _connectWatchCo = StartRoutine(WatchConnectTimeout(watch));
}

void TarvelLobbyOverlay::EndPresenceHook() { _presenceHook.Reset(); }

// Looks every 0.25 s and tells slow from stopped. Idle at 1 s still waits, because the bridge may
// not have begun; idle at 1.6 s means the workplace did not open. Busy at 60 s just waits, and
// busy from 90 s shows the "still connecting" text once.
engine::Routine TarvelLobbyOverlay::WatchConnectTimeout(int watch) {
  const double start = Unscaled();
  bool stillShown = false;
  while (true) {
    if (watch != _connectWatch || _inScenario) co_return;
    Net::TarvelSessionBridge* bridge = _bridge.get();
    const std::string s = bridge ? bridge->LastStatus : std::string();
    if (IsWorkplaceConnectFailure(s)) {
      if (!KeepHeldWorkplace(s)) RestoreLobbyAfterFailedConnect(s);
      co_return;
    }
    const double elapsed = Unscaled() - start;
    const bool busy = bridge && bridge->IsBusy();
    if (elapsed >= 90 && busy) {
      if (!stillShown) {
        stillShown = true;
        SetStatus(kStillConnecting);
        ReportWorkplaceLoad(kStillConnecting, 0.2f);
      }
      // Only the timer ends here. The presence hook and its token stay, so a workplace that opens
      // after 180 s is still shown.
      if (elapsed >= 180) co_return;  // the texts stay as they are
      co_await engine::WaitRealtime{0.25};
      continue;
    }
    if (elapsed < 1.5 || busy) {
      if (elapsed >= 180) co_return;
      co_await engine::WaitRealtime{0.25};
      continue;
    }
    // Idle for 1.5 s without presence: the workplace did not open. The board stays on its page.
    if (watch != _connectWatch || _inScenario) co_return;
    if (Hold::IsHeld()) {
      SetStatus("Connection paused \xE2\x80\x94 reconnecting " + Hold::Code());
    } else if (bridge && engine::StartsWith(bridge->LastStatus, "Sign in")) {
      // The bridge's own sign-in text says what to do, so it is shown in place of the general
      // failure.
      SetStatus(bridge->LastStatus);
      ClearWorkplaceLoad();
    } else {
      SetStatus(kDidNotOpen);
      ReportWorkplaceLoad(kDidNotOpen, 0.12f);
    }
    // The outcome has been told, so a late presence must no longer switch the view.
    EndPresenceHook();
    co_return;
  }
}

void TarvelLobbyOverlay::ShowWorkplaceAfterConnect() {
  // A presence that arrives after EXIT SCENARIO or sign-out belongs to a workplace already left.
  if (!Hold::Accepting()) return;
  EndPresenceHook();
  if (_connectWatchCo) StopRoutine(_connectWatchCo);
  _connectWatchCo = {};
  // Makes the finished connect's token stale, so neither its timer nor its listener can act again.
  ++_connectWatch;
  // Must come before Remember, which stores _workplaceCode.
  PinWorkplaceFromSession();
  Net::TarvelSessionBridge* bridge = _bridge.get();
  const bool host = bridge && bridge->LastConnectWasHost;
  // Without an active session the id already in the hold is kept, so OnExitScenario can still name
  // the session to end.
  const std::string sessionId = bridge && bridge->ActiveSession ? bridge->ActiveSession->id : Hold::SessionId();
  Hold::Remember(_workplaceCode, host, sessionId, Auth::AuthSession::ClientId());
  EnterScenarioView();
  SetStatus(_workplaceCode.empty() ? std::string("In workplace \xE2\x80\x94 EXIT SCENARIO to return")
                                   : "In workplace " + _workplaceCode +
                                         " \xE2\x80\x94 share this code \xC2\xB7 EXIT SCENARIO to return");
  ReportWorkplaceLoad("Loading the workplace", 0.3f);
  WriteDiag("workplace connected");
}

// True means the failure was dealt with here and the caller must not restore the lobby. A failed
// media apply is refused even for a held workplace, so that one goes back to the lobby.
bool TarvelLobbyOverlay::KeepHeldWorkplace(const std::string& message) {
  if (!Hold::IsHeld() || message.empty() || engine::StartsWith(message, "Media apply failed")) return false;
  SetStatus("Connection paused \xE2\x80\x94 reconnecting " + Hold::Code());
  EndPresenceHook();
  ++_connectWatch;
  return true;
}

// Errors stop here because both callers still have work to do after it, such as leaving the
// session or hiding the exit chip.
void TarvelLobbyOverlay::ClearWorkplaceFromScene() {
  // The workplace parts in their order; a failure skips the rest, which the next workplace replaces.
  try {
    if (auto* stage = engine::FindObjectOfType<Media::TarvelMediaStage>()) stage->Clear();
    if (auto* pins = engine::FindObjectOfType<Media::TarvelPinMarkers>()) pins->Clear();
    XR::TarvelWalkableWorkplace::Dismiss();
    Media::TarvelShift::Dismiss();
  } catch (...) {
  }
}

void TarvelLobbyOverlay::RestoreLobbyAfterFailedConnect(const std::string& message) {
  // Read before the flag is cleared below, since the last step depends on it.
  const bool wasInScenario = _inScenario;
  // EnterSoloFromScenarioId compares this count across its wait to learn that the lobby came back.
  ++_failedRestores;
  EndPresenceHook();
  ++_connectWatch;
  ClearWorkplaceLoad();
  _hidden = false;
  _inScenario = false;
  ApplyExitChipLabel("");
  if (GameObject* chip = _exitScenarioBtn.get()) chip->SetActive(false);
  if (GameObject* show = _showBtn.get()) show->SetActive(false);
  if (GameObject* board = _board.get()) {
    board->SetActive(true);
    PlaceLikeReception(true);
  }
  ShowPage(PageOfMode());
  SetStatus(ForBoard(message));
  EnsureClickBridge();
  WriteDiag("lobby restored after failed connect");
  if (wasInScenario) {
    // An entered workplace has objects in the scene and a session to leave. A connect that never
    // got that far has only the bridge's state to clear.
    ClearWorkplaceFromScene();
    FindOrCreateLifecycle()->LeaveSession();
  } else if (Net::TarvelSessionBridge* bridge = _bridge.get()) {
    bridge->ClearSessionState();
  }
}

void TarvelLobbyOverlay::NotifyWorkplaceFailed(const std::string& message) {
  // Goes past KeepHeldWorkplace, so a failure reported this way brings the lobby back even when a
  // workplace is held.
  RestoreLobbyAfterFailedConnect(message.empty() ? std::string("The workplace did not open.") : message);
}

// --- EXIT SCENARIO and the resume of a held workplace -------------------------------------------

void TarvelLobbyOverlay::OnExitScenario() {
  SetStatus("Exiting scenario\xE2\x80\xA6");
  WriteDiag("EXIT SCENARIO");
  // Both values are read before Forget drops the hold they come from.
  const bool hosted = Hold::IsHost();
  const std::string sessionId = Hold::SessionId();
  Hold::Forget();  // every connect and reconnect still running is stale from here
  // Only the host ends the session for good; a guest just leaves it in the next step.
  if (Net::TarvelSessionBridge* bridge = _bridge.get(); hosted && bridge) bridge->EndHeldSession(sessionId);
  FindOrCreateLifecycle()->LeaveSession();
  ClearWorkplaceFromScene();
  _inScenario = false;
  ApplyExitChipLabel("");
  if (GameObject* chip = _exitScenarioBtn.get()) chip->SetActive(false);
  ClearWorkplaceLoad();
  _hidden = false;
  if (GameObject* board = _board.get()) {
    board->SetActive(true);
    PlaceLikeReception(true);
  }
  _hideGraceUntil = Unscaled() + 2.0;
  ShowPage(PageOfMode());
  SetStatus("Back in Lobby \xE2\x80\x94 pick another scenario or mode");
  EnsureClickBridge();
}

engine::Routine TarvelLobbyOverlay::ResumeHeldWhenReady() {
  double waited = 0;
  // Gives the sign-in up to 20 s, counted in unscaled frame time.
  while (!Auth::AuthSession::IsAuthenticated() && waited < 20) {
    co_await engine::NextFrame{};
    waited += engine::Time::unscaledDeltaTime();
  }
  // Tested again because the loop also ends on timeout, and the hold may have been dropped during
  // the wait.
  if (!Auth::AuthSession::IsAuthenticated() || !Hold::IsHeld()) co_return;
  // Armed without the Forget that HOST and JOIN do first, because the held code and session are
  // what is being resumed.
  Hold::Arm();
  SetWorkplaceCode(Hold::Code());
  SetStatus("Workplace " + _workplaceCode + " is still open \xE2\x80\x94 reconnecting");
  if (auto* lifecycle = engine::FindObjectOfType<Session::TarvelSessionLifecycle>()) lifecycle->ReconnectHeldWorkplace();
}

}  // namespace Tarvel::UI
