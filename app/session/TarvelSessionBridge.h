#pragma once
#include <functional>
// The lobby scene's one place where a workplace is hosted or joined: it combines the web API's
// session layer, the multiplayer session manager and the framework's sign-in, keeps the current
// API session and join payload for every other component, and reports each step as a status.
// Attempts are never cancelled; a stale one (the hold was forgotten or a newer attempt began)
// stops at its next check without further texts, events or writes.
#include <memory>
#include <optional>
#include <string>

#include "app/multiplayer/SessionManager.h"
#include "app/session/TarvelSessionApi.h"
#include "app/session/TqWireRecords.h"
#include "platform/core/Clock.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Task.h"

namespace Tarvel::Net {

class TarvelSessionBridge : public engine::Behaviour {
 public:
  static constexpr const char* LogTag = "[Tarvel Session] ";

  TarvelSessionBridge();

  // Settings.
  std::string apiBaseUrl;
  std::string defaultMode = "dynamic";
  std::string defaultScenarioId = "demo-dorvat-360-trench";  // empty: a template-only session
  int maxSeats = 8;
  float hostReadyPollSeconds = 2;
  int hostReadyMaxPolls = 30;
  engine::Event<const std::string&> onStatus;
  engine::Event<> onPresenceConnected;

  // State; records are replaced whole, never changed once stored.
  std::shared_ptr<const TqSessionInfo> ActiveSession;
  std::shared_ptr<const TqSessionJoinResponse> LastJoin;
  std::string LastStatus;
  bool LastConnectWasHost = false;

  bool IsBusy() const { return _busy; }
  const std::string& SessionMode() const { return defaultMode; }
  const std::string& ScenarioId() const { return defaultScenarioId; }
  TarvelSessionApi& api() { return *_api; }

  void Status(const std::string& msg);
  void ReportExternalStatus(const std::string& msg) { Status(msg); }
  void SetSessionMode(const std::string& mode);
  void SetScenarioId(const std::string& scenarioId);

  void HostSession(std::optional<std::string> roomCode = std::nullopt);
  engine::Task<void> HostSessionAsync(std::optional<std::string> title, std::optional<std::string> scenarioId,
                                      std::optional<std::string> requestedRoomCode);
  void JoinSession(std::string roomCode);
  engine::Task<void> JoinSessionAsync(std::string roomCode);
  void EndHeldSession(std::string sessionId);
  void ClearSessionState();

  static std::optional<std::string> NormalizeRoomCode(const std::optional<std::string>& raw);
  bool RequireAuth();
  static engine::Task<void> WaitUntilAuthenticatedAsync(double timeoutSeconds);

  // Races `task` against `milliseconds` of real time; the loser is not cancelled, and a late result
  // or error of the task is dropped.
  template <class T>
  // `onLate` receives a result that arrives after the time-out (the caller has given up on it).
  static engine::Task<T> WithTimeout(engine::Task<T> task, int milliseconds, std::string timeoutMessage,
                                     std::function<void(T&)> onLate = nullptr);

  engine::Task<bool> Superseded(int generation, int attempt, std::string createdSessionId);

 protected:
  void Awake() override;
  void Start() override;

 private:
  struct Attempt;
  engine::Task<void> HostSteps(Attempt& a, std::optional<std::string> title, std::optional<std::string> scenarioId,
                               std::optional<std::string> requestedRoomCode);
  engine::Task<void> JoinSteps(Attempt& a, std::string roomCode);
  engine::Task<void> Conclude(Attempt& a, std::exception_ptr failure, const char* prefix);
  engine::Task<void> LeaveEarlierMultiplayer();
  std::function<void(std::shared_ptr<XRMultiplayer::Session>&)> LeaveLateSession();
  engine::Task<void> EndSessionQuietly(std::string sessionId, std::string warningStep);

  std::unique_ptr<TarvelSessionApi> _api;
  bool _busy = false;
  int _connectAttempt = 0;
};

template <class T>
engine::Task<T> TarvelSessionBridge::WithTimeout(engine::Task<T> task, int milliseconds, std::string timeoutMessage,
                                                 std::function<void(T&)> onLate) {
  double until = engine::Time::realtimeSinceStartup() + milliseconds / 1000.0;
  while (!task.IsCompleted()) {
    if (engine::Time::realtimeSinceStartup() >= until) {
      auto drop = [](engine::Task<T> late, std::function<void(T&)> handle) -> engine::Task<void> {
        try {
          T value = co_await std::move(late);
          if (handle) handle(value);
        } catch (...) {
        }
      };
      drop(std::move(task), std::move(onLate)).Forget();
      throw std::runtime_error(timeoutMessage);
    }
    co_await engine::NextFrameAsync{};
  }
  co_return co_await std::move(task);
}

}  // namespace Tarvel::Net
