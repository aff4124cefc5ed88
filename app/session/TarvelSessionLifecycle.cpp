/*
 * Turns headset, focus and connection signals into either one reconnect loop or a teardown. The
 * end of a rest or a dropped connection leads to ReconnectHeldWorkplace while a workplace is held;
 * a drop without one takes down the local layers only. The loop notes the hold's generation at its
 * start and compares it after its waits, so a forgotten workplace ends it. A leave shares the same
 * teardown and disconnect steps, and _leaving holds off the signals and the loop while it runs.
 */
#include "app/session/TarvelSessionLifecycle.h"

#include <exception>
#include <memory>

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/shared/TarvelLobbyBoardCalls.h"
#include "app/workplace/TarvelMediaStage.h"
#include "app/workplace/TarvelPinMarkers.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/text/Strings.h"

namespace Tarvel::Session {
namespace {

using Hold = TarvelWorkplaceHold;
using XRMultiplayer::XRINetworkGameManager;

void Warn(const std::string& label, const std::string& message) {
  engine::Debug::LogWarning(std::string(TarvelSessionLifecycle::LogTag) + label + ": " + message);
}

// One teardown step in its own guard: a failure is a warning and the next step runs.
template <class F>
void Step(const char* label, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    Warn(label, e.what());
  } catch (...) {
    Warn(label, "unknown error");
  }
}

// What one reconnect attempt said.
struct AttemptTexts {
  bool opened = false;
  std::string ended;
};

}  // namespace

void TarvelSessionLifecycle::Awake() {
  if (!bridge) bridge = engine::Ref<Net::TarvelSessionBridge>(engine::FindObjectOfType<Net::TarvelSessionBridge>());
  if (!voice) voice = engine::Ref<Voice::TarvelLiveKitVoiceCalls>(Voice::TarvelLiveKitVoiceCalls::Find());
  if (!evidence) evidence = engine::Ref<Evidence::TarvelEvidenceHook>(engine::FindObjectOfType<Evidence::TarvelEvidenceHook>());
}

void TarvelSessionLifecycle::OnEnable() {
  if (!watchNetworkDisconnect) return;
  engine::Ref<TarvelSessionLifecycle> self(this);
  // Subscribing does not call back, so the last value seen starts false.
  _connectedWatch = XRINetworkGameManager::Connected().SubscribeScoped([self](const bool& connected) {
    if (TarvelSessionLifecycle* lifecycle = self.get()) lifecycle->OnNetworkConnectedChanged(connected);
  });
}

void TarvelSessionLifecycle::OnDisable() { _connectedWatch.Reset(); }

// Both signals write one flag, so the first to report the return ends the rest and the second
// changes nothing.
void TarvelSessionLifecycle::OnApplicationPause(bool paused) { NoteRest(paused); }
void TarvelSessionLifecycle::OnApplicationFocus(bool focused) { NoteRest(!focused); }

void TarvelSessionLifecycle::Status(const std::string& msg) {
  onStatus.Invoke(msg);
  engine::Debug::Log(std::string(LogTag) + msg);
  if (Net::TarvelSessionBridge* b = bridge.get()) b->ReportExternalStatus(msg);
}

void TarvelSessionLifecycle::NoteRest(bool resting) {
  if (resting == _paused) return;  // a pause followed by a focus loss counts once
  // Recorded before the hold is looked at, because the reconnect loop reads the flag too.
  _paused = resting;
  if (!Hold::IsHeld() || _leaving) return;
  if (resting) {
    Status("Headset off \xE2\x80\x94 " + Hold::Code() + " stays open until EXIT SCENARIO");
    return;
  }
  // Opened again even when its connection lived through the rest.
  ReconnectHeldWorkplace();
}

void TarvelSessionLifecycle::OnNetworkConnectedChanged(bool connected) {
  // Only a change from true to false counts; a repeated false, or one during a leave, starts
  // nothing.
  if (_wasConnected && !connected && !_leaving) {
    if (Hold::IsHeld()) {
      _wasConnected = false;
      Status("Connection paused \xE2\x80\x94 reconnecting " + Hold::Code());
      // During a rest no loop is started here; NoteRest asks for it when the rest ends.
      if (!_paused) ReconnectHeldWorkplace();
      return;
    }
    Status("Network disconnected \xE2\x80\x94 cleaning up voice/media");
    TeardownLocalLayersAsync(true, "network_drop").Forget();
  }
  _wasConnected = connected;
}

void TarvelSessionLifecycle::ReconnectHeldWorkplace() {
  if (_reconnectRunning || _leaving || !Hold::IsHeld()) return;
  ReconnectLoop().Forget();
}

void TarvelSessionLifecycle::LeaveSession() {
  if (_leaving) return;
  LeaveSessionAsync().Forget();
}

engine::Task<void> TarvelSessionLifecycle::DisconnectMultiplayer(const char* warningLabel) {
  co_await engine::OwnedBy(this);
  XRINetworkGameManager* manager = XRINetworkGameManager::Instance();
  if (!manager) co_return;
  // A disconnect that fails with a std::exception is at most a warning, so a reconnect or leave
  // carries on after it; a cancelled one is silent.
  std::string failure;
  try {
    co_await manager->DisconnectAsync();
  } catch (const engine::TaskCanceled&) {
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) Warn(warningLabel, failure);
}

engine::Task<void> TarvelSessionLifecycle::ReconnectLoop() {
  co_await engine::OwnedBy(this);
  if (_reconnectRunning) co_return;
  _reconnectRunning = true;
  // Holding a new workplace does not revive an old loop: started at generation 3, it stops once
  // Forget has made it 4, even if IsHeld is true again.
  const int generation = Hold::Generation();
  auto current = [generation] { return Hold::IsHeld() && Hold::Generation() == generation; };

  while (current() && !_leaving) {
    // The loop idles through a rest with _reconnectRunning still set, so the start asked for on
    // return is dropped and this loop goes on.
    if (_paused) {
      co_await engine::Delay{0.4};
      continue;
    }
    const std::string code = Hold::Code();
    const bool host = Hold::IsHost();
    Status(host ? "Resting \xE2\x80\x94 reconnecting workplace " + code
                : "Workplace " + code + " paused \xE2\x80\x94 waiting for the host, then reconnecting");
    // Another host or join is using the bridge; wait for it before the disconnect below, which
    // could cut its connection.
    if (Net::TarvelSessionBridge* b = bridge.get(); b && b->IsBusy()) {
      co_await engine::Delay{0.5};
      continue;
    }
    co_await DisconnectMultiplayer("pause disconnect");
    if (!current()) break;

    if (!bridge) bridge = engine::Ref<Net::TarvelSessionBridge>(engine::FindObjectOfType<Net::TarvelSessionBridge>());
    Net::TarvelSessionBridge* b = bridge.get();
    if (!b) {
      co_await engine::Delay{1.0};
      continue;
    }
    if (UI::TarvelLobbyBoardCalls* board = UI::TarvelLobbyBoardCalls::Find()) board->WatchWorkplaceConnect();
    // The attempt is judged by the statuses it posted: the workplace's own components report through
    // the bridge as soon as it opens, so its last status is rarely the attempt's own.
    auto outcome = std::make_shared<AttemptTexts>();
    engine::ScopedConnection watch = b->onStatus.AddScopedListener([outcome](const std::string& text) {
      // These words must match the bridge's statuses. If none matches, the attempt counts as
      // neither opened nor ended and is tried again after four seconds.
      if (engine::StartsWith(text, "Hosting workplace") || engine::StartsWith(text, "Joined workplace"))
        outcome->opened = true;
      else if (engine::Contains(text, "Session ended") || engine::Contains(text, "No open workplace"))
        outcome->ended = text;
    });
    try {
      if (host)
        co_await b->HostSessionAsync(std::nullopt, std::nullopt, code);
      else
        co_await b->JoinSessionAsync(code);
    } catch (const engine::TaskCanceled&) {
      // The bridge went away during the attempt: the next pass looks for another.
    }
    // Closed before the texts below, which Status also sends to the bridge.
    watch.Reset();
    if (!current()) break;

    if (outcome->opened) {
      Status("Workplace " + code + " open \xE2\x80\x94 EXIT SCENARIO to leave");
      break;
    }
    if (!outcome->ended.empty()) {
      // The code is cleared and the generation moves, so later signals find nothing to reopen.
      Hold::Forget();
      Status(outcome->ended);
      break;
    }
    co_await engine::Delay{4.0};
  }
  // Left set, this would turn every later ReconnectHeldWorkplace into nothing.
  _reconnectRunning = false;
}

engine::Task<void> TarvelSessionLifecycle::LeaveSessionAsync() {
  co_await engine::OwnedBy(this);
  if (_leaving) co_return;
  // Raised before the teardown, so a drop that the disconnect causes starts neither a reconnect
  // nor a second teardown.
  _leaving = true;
  Status("Leaving session\xE2\x80\xA6");
  co_await TeardownLocalLayersAsync(true, "user_leave");
  co_await DisconnectMultiplayer("relay leave");
  if (Net::TarvelSessionBridge* b = bridge.get()) b->ClearSessionState();
  Status("Left session \xE2\x80\x94 Host or Join again");
  onSessionLeft.Invoke();
  _leaving = false;
  // A false that arrives after the leave then meets no earlier true and is ignored.
  _wasConnected = false;
}

engine::Task<void> TarvelSessionLifecycle::TeardownLocalLayersAsync(bool notifyEvidence, std::string reason) {
  co_await engine::OwnedBy(this);
  // Cast, voice and media end before the evidence wait, so a slow or failing close does not keep
  // them running.
  Step("cast", [] {
    if (Cast::TarvelCastPublisherCalls* cast = Cast::TarvelCastPublisherCalls::Find()) cast->StopCast();
  });
  Step("voice", [this] {
    if (Voice::TarvelLiveKitVoiceCalls* v = voice.get()) v->Disconnect();
  });
  Step("media", [] {
    if (auto* stage = engine::FindObjectOfType<Media::TarvelMediaStage>()) stage->Clear();
    if (auto* pins = engine::FindObjectOfType<Media::TarvelPinMarkers>()) pins->Clear();
  });
  if (Evidence::TarvelEvidenceHook* hook = notifyEvidence ? evidence.get() : nullptr) {
    std::string failure;
    try {
      co_await hook->CloseAttemptAsync(reason);
    } catch (const engine::TaskCanceled&) {
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) Warn("evidence", failure);
  }
  // At least one frame passes before the leave goes on to disconnect, even when no evidence hook
  // is linked.
  co_await engine::NextFrameAsync{};
}

}  // namespace Tarvel::Session
