/*
 * Takes the user into a shared workplace, as host or as guest, by combining the web API's session
 * with a multiplayer session. A host creates the API session, opens a multiplayer session and
 * registers its join code; a guest asks the API for that code, polling until the host has
 * published it, and then joins with it. Each attempt carries the hold's generation and its own
 * number, and checks both between its waits, so a newer attempt makes an older one stop. Errors
 * from the steps end in Conclude, which reports them and cleans up. Awake must have made the API
 * client before any attempt starts.
 */
#include "app/session/TarvelSessionBridge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/session/TarvelFriendlyErrors.h"
#include "app/session/TarvelSessionTexts.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "platform/core/Log.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"

namespace Tarvel::Net {
namespace {

using Auth::AuthSession;
using Session::TarvelFriendlyErrors;
using Session::TarvelWorkplaceHold;
using XRMultiplayer::XRINetworkGameManager;
namespace Texts = Session::Texts;

// Limits the multiplayer create and the multiplayer join, each on its own; the wait for the
// multiplayer sign-in has the separate limit below.
constexpr int kMultiplayerTimeoutMs = 60000;
constexpr double kSignInWaitSeconds = 20;

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The unshortened message, for the log; the user sees the text from TarvelFriendlyErrors instead.
std::string MessageOf(const std::exception_ptr& error) { return engine::ErrorMessage(error); }

}  // namespace

// What one host or join attempt carries from step to step.
struct TarvelSessionBridge::Attempt {
  // Generation and number are copies taken at the start. The attempt is live only while both still
  // equal the shared counters.
  int generation = 0;
  int number = 0;
  std::string createdId;      // the API session this host attempt made
  bool freshHost = false;     // nothing was held when it began, so nobody else knows its session
  // Tells Conclude that there is a multiplayer session to leave if a later step fails.
  bool multiplayerIn = false; // the multiplayer create or join succeeded
  bool stale = false;
};

TarvelSessionBridge::TarvelSessionBridge() : apiBaseUrl(Config::ApiBase()) {}

void TarvelSessionBridge::Awake() {
  _api = std::make_unique<TarvelSessionApi>();
  // The address is copied once, so a change to apiBaseUrl after this point does not reach the
  // client by itself.
  _api->BaseUrl = apiBaseUrl;
}

void TarvelSessionBridge::Start() {
  std::string name = AuthSession::DisplayName();
  // An empty stored name is skipped so that it does not overwrite the name the multiplayer layer
  // already has.
  if (AuthSession::IsAuthenticated() && !name.empty()) XRINetworkGameManager::LocalPlayerName().set_Value(name);
}

void TarvelSessionBridge::Status(const std::string& msg) {
  // Stored before the event is raised, so a listener that reads LastStatus sees the new text.
  LastStatus = msg;
  onStatus.Invoke(msg);
  engine::Debug::Log(LogTag + msg);
}

void TarvelSessionBridge::SetSessionMode(const std::string& mode) {
  std::string trimmed = engine::Trim(mode);
  // A blank mode is ignored and the earlier one stays, whereas SetScenarioId takes a blank as a
  // request to clear.
  if (trimmed.empty()) return;
  defaultMode = engine::ToLower(trimmed);
  Status("Host mode set to " + defaultMode);
}

void TarvelSessionBridge::SetScenarioId(const std::string& scenarioId) {
  std::string trimmed = engine::Trim(scenarioId);
  defaultScenarioId = trimmed;
  Status(trimmed.empty() ? std::string("Scenario cleared (template-only dynamic)") : "Scenario " + trimmed);
}

void TarvelSessionBridge::ClearSessionState() {
  ActiveSession.reset();
  LastJoin.reset();
}

// Keeps only ASCII letters and digits, in upper case: " ab-12 cd" becomes "AB12CD". When nothing
// usable is left the result is nullopt, never an empty string.
std::optional<std::string> TarvelSessionBridge::NormalizeRoomCode(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  std::string kept;
  for (char c : Upper(engine::Trim(*raw))) {
    // The limit counts the characters kept, so separators that are dropped do not use it up.
    if (kept.size() == 12) break;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept += c;
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Tests the app's own sign-in, without waiting. The multiplayer service has a separate sign-in,
// which WaitUntilAuthenticatedAsync waits for.
bool TarvelSessionBridge::RequireAuth() {
  if (AuthSession::IsAuthenticated()) return true;
  Status("Sign in first (device code on Login scene)");
  return false;
}

engine::Task<void> TarvelSessionBridge::WaitUntilAuthenticatedAsync(double timeoutSeconds) {
  double start = engine::Time::realtimeSinceStartup();
  while (true) {
    // The limit is tested before the sign-in, so a timeout of 0 throws at once even when the
    // service is already signed in.
    if (engine::Time::realtimeSinceStartup() - start >= timeoutSeconds) {
      throw std::runtime_error(std::string(Texts::SignInTimeout) + " after " + engine::fmt::Num(timeoutSeconds) + " s");
    }
    // Looked up again on every frame, so a manager that appears or is replaced during the wait is
    // noticed.
    XRINetworkGameManager* manager = XRINetworkGameManager::Instance();
    if (manager && manager->IsAuthenticated()) co_return;
    co_await engine::NextFrameAsync{};
  }
}

// Ends an API session as a clean-up step: a standard exception becomes a log warning under the
// given step name, so it cannot hide the error or interrupt the flow that led here.
engine::Task<void> TarvelSessionBridge::EndSessionQuietly(std::string sessionId, std::string warningStep) {
  // Its owner's API client does the request, so it must not outlive the bridge either.
  co_await engine::OwnedBy(this);
  std::string failure;
  try {
    co_await _api->EndSessionAsync(sessionId);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) engine::Debug::LogWarning(LogTag + warningStep + ": " + failure);
}

// More than a test: when the attempt is out of date, it also ends the API session passed in, so
// the caller must return at once on true. If attempt 3 is waiting while attempt 4 starts, the next
// check in attempt 3 finds 4 in _connectAttempt, ends the session of attempt 3 and answers true.
engine::Task<bool> TarvelSessionBridge::Superseded(int generation, int attempt, std::string createdSessionId) {
  co_await engine::OwnedBy(this);
  if (generation == TarvelWorkplaceHold::Generation() && attempt == _connectAttempt) co_return false;
  if (!engine::Trim(createdSessionId).empty()) co_await EndSessionQuietly(createdSessionId, "drop abandoned workplace");
  co_return true;
}

void TarvelSessionBridge::EndHeldSession(std::string sessionId) {
  if (engine::Trim(sessionId).empty()) return;
  // The caller does not wait for the request; a failure shows up only as a warning in the log.
  EndSessionQuietly(std::move(sessionId), "end workplace").Forget();
}

void TarvelSessionBridge::HostSession(std::optional<std::string> roomCode) {
  HostSessionAsync(std::nullopt, std::nullopt, std::move(roomCode)).Forget();
}

void TarvelSessionBridge::JoinSession(std::string roomCode) { JoinSessionAsync(std::move(roomCode)).Forget(); }

engine::Task<void> TarvelSessionBridge::HostSessionAsync(std::optional<std::string> title,
                                                         std::optional<std::string> scenarioId,
                                                         std::optional<std::string> requestedRoomCode) {
  // Comes before the attempt number is taken, so a refused call does not displace an attempt that
  // is already running.
  if (!RequireAuth()) co_return;
  co_await engine::OwnedBy(this);
  // Lives in this coroutine's frame, which stays suspended during the steps, so they can safely
  // share it by reference and Conclude can see how far they got.
  Attempt a;
  a.generation = TarvelWorkplaceHold::Generation();
  _busy = true;
  a.number = ++_connectAttempt;
  // Read before the first step, because it describes what was held when the attempt began.
  a.freshHost = !(TarvelWorkplaceHold::IsHeld() && TarvelWorkplaceHold::IsHost());
  std::exception_ptr failure;
  try {
    co_await HostSteps(a, std::move(title), std::move(scenarioId), std::move(requestedRoomCode));
  } catch (...) {
    // Only stored here, since co_await is not allowed inside a catch handler; Conclude runs after
    // the block.
    failure = std::current_exception();
  }
  if (failure) co_await Conclude(a, failure, "Host failed: ");
  // Only the newest attempt may clear the flag. If attempt 3 finishes while 4 is running, _busy
  // stays set for 4.
  if (_connectAttempt == a.number) _busy = false;
}

engine::Task<void> TarvelSessionBridge::JoinSessionAsync(std::string roomCode) {
  if (!RequireAuth()) co_return;
  // Refused before the counter moves, so an empty entry leaves a running attempt alone.
  if (engine::Trim(roomCode).empty()) {
    Status("Enter a workplace code");
    co_return;
  }
  co_await engine::OwnedBy(this);
  Attempt a;
  a.generation = TarvelWorkplaceHold::Generation();
  _busy = true;
  a.number = ++_connectAttempt;
  std::exception_ptr failure;
  try {
    co_await JoinSteps(a, std::move(roomCode));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await Conclude(a, failure, "Join failed: ");
  if (_connectAttempt == a.number) _busy = false;
}

// A failed attempt: a stale one ends the API session it made and says nothing; a live one says why,
// and does not leave a half-open workplace behind.
engine::Task<void> TarvelSessionBridge::Conclude(Attempt& a, std::exception_ptr failure, const char* prefix) {
  co_await engine::OwnedBy(this);
  bool stale = co_await Superseded(a.generation, a.number, a.createdId);
  if (stale) co_return;
  // The log word is taken from the first letter of the prefix, so a host prefix has to begin with
  // "H".
  engine::Debug::LogError(LogTag + std::string(prefix[0] == 'H' ? "host" : "join") + " error: " + MessageOf(failure));
  Status(prefix + TarvelFriendlyErrors::Describe(failure));
  if (a.multiplayerIn) {
    std::string leaveFailure;
    try {
      XRINetworkGameManager* manager = XRINetworkGameManager::Instance();
      if (manager) co_await manager->DisconnectAsync();
    } catch (const std::exception& e) {
      // Kept and logged as a warning, so that a failed disconnect does not stop the API session
      // below from being ended.
      leaveFailure = e.what();
    }
    if (!leaveFailure.empty()) engine::Debug::LogWarning(LogTag + std::string("leave multiplayer session: ") + leaveFailure);
  }
  // Nothing holds a fresh host's API session, so nothing else could ever end it.
  if (a.freshHost && !a.createdId.empty()) co_await EndSessionQuietly(a.createdId, "end failed workplace");
}

// A session of an earlier attempt (a stale one, or a workplace being switched) would make the
// multiplayer create or join fail, so it is left first.
// A multiplayer session that arrives after its attempt gave up is left, unless a newer attempt
// is running (that one leaves whatever it finds before its own create or join).
std::function<void(std::shared_ptr<XRMultiplayer::Session>&)> TarvelSessionBridge::LeaveLateSession() {
  // A checked reference instead of a plain this, because the callback can run after the bridge is
  // gone.
  engine::Ref<TarvelSessionBridge> self(this);
  return [self](std::shared_ptr<XRMultiplayer::Session>& session) {
    if (!session || !self || self->_busy) return;
    XRINetworkGameManager* manager = XRINetworkGameManager::Instance();
    if (!manager) return;
    engine::Debug::LogWarning(std::string(LogTag) + "late multiplayer session: left");
    manager->DisconnectAsync().Forget();
  };
}

engine::Task<void> TarvelSessionBridge::LeaveEarlierMultiplayer() {
  XRINetworkGameManager* manager = XRINetworkGameManager::Instance();
  // Without a manager or a current session there is nothing to leave, and the caller goes straight
  // on.
  if (!manager || !manager->sessionManager() || !manager->sessionManager()->currentSession()) co_return;
  co_await manager->DisconnectAsync();
}

engine::Task<void> TarvelSessionBridge::HostSteps(Attempt& a, std::optional<std::string> title,
                                                  std::optional<std::string> scenarioId,
                                                  std::optional<std::string> requestedRoomCode) {
  co_await engine::OwnedBy(this);
  // Reads createdId afresh on each call. Before the API session exists a stale check ends nothing;
  // afterwards it ends that session.
  auto check = [&]() { return Superseded(a.generation, a.number, a.createdId); };
  if (co_await check()) co_return;
  Status("Creating Tarvel session…");

  // Only a missing value falls back to the default. An empty string given by the caller stays
  // empty, and CreateBody then leaves the member out.
  std::string scenario = scenarioId ? *scenarioId : ScenarioId();
  std::optional<std::string> code = NormalizeRoomCode(requestedRoomCode);
  std::string sessionTitle = title ? *title : "QEP " + AuthSession::DisplayName();
  auto created = co_await _api->CreateSessionAsync(SessionMode(), sessionTitle, scenario, maxSeats, "",
                                                   code.value_or(""));
  // The id is needed to register the join code and to end the session, so a reply without one
  // counts as a failed create.
  if (!created || !created->session || created->session->id.empty()) {
    throw std::runtime_error(Texts::CreateSessionFailed);
  }
  // Recorded before the check that follows, so that an attempt overtaken during the request still
  // ends the session it has just made.
  a.createdId = created->session->id;
  if (co_await check()) co_return;

  auto session = std::make_shared<const TqSessionInfo>(*created->session);
  ActiveSession = session;
  const std::string workplaceCode = session->room_code;
  Status("Workplace " + workplaceCode + " — starting the relay lobby…");

  XRINetworkGameManager* manager = XRINetworkGameManager::Instance();
  if (!manager || !manager->sessionManager()) throw std::runtime_error(Texts::ManagerMissing);
  co_await WaitUntilAuthenticatedAsync(kSignInWaitSeconds);
  if (co_await check()) co_return;

  co_await LeaveEarlierMultiplayer();
  if (co_await check()) co_return;
  // Fetched again because the manager may have gone or been replaced during the waits above.
  manager = XRINetworkGameManager::Instance();
  if (!manager || !manager->sessionManager()) throw std::runtime_error(Texts::ManagerMissing);
  // Holds the multiplayer size between 2 and 20: a maxSeats of 1 becomes 2, and 50 becomes 20.
  int players = std::clamp(maxSeats, 2, 20);
  // The workplace code doubles as the lobby name. If the create finishes only after the timeout,
  // the callback deals with the session that arrives late.
  auto multiplayer = co_await WithTimeout(manager->sessionManager()->CreateSession(workplaceCode, false, players),
                                          kMultiplayerTimeoutMs, Texts::CreateTimeout, LeaveLateSession());
  if (!multiplayer) throw std::runtime_error(Texts::CreateFailed);
  // Set before the join code is examined, so that a missing code still makes Conclude leave the
  // multiplayer session.
  a.multiplayerIn = true;
  std::string joinCode = multiplayer->code();
  if (joinCode.empty()) joinCode = XRINetworkGameManager::ConnectedRoomCode();
  if (joinCode.empty()) throw std::runtime_error(Texts::NoJoinCode);

  if (co_await check()) co_return;
  Status("Publishing join code for room " + workplaceCode + "…");
  // This is the step waiting guests depend on: their polls look for the join code in the API
  // session.
  auto registered = co_await _api->RegisterNetcodeAsync(a.createdId, joinCode, workplaceCode, multiplayer->id());
  // A reply without a session keeps the created one: EXIT and the hold still need its id.
  if (registered) ActiveSession = std::make_shared<const TqSessionInfo>(*registered);

  auto join = co_await _api->JoinByRoomCodeAsync(workplaceCode, AuthSession::DisplayName());
  LastJoin = join ? std::make_shared<const TqSessionJoinResponse>(*join) : nullptr;

  if (co_await check()) co_return;
  // Set before the event, so that listeners can already tell a host from a guest.
  LastConnectWasHost = true;
  Status("Hosting workplace " + workplaceCode + ". Share this code.");
  onPresenceConnected.Invoke();
}

engine::Task<void> TarvelSessionBridge::JoinSteps(Attempt& a, std::string roomCode) {
  co_await engine::OwnedBy(this);
  // A guest creates no API session, so the empty id means a stale check has nothing to end.
  auto check = [&]() { return Superseded(a.generation, a.number, ""); };
  if (co_await check()) co_return;
  const std::string code = Upper(engine::Trim(roomCode));
  Status("Joining workplace " + code + "…");

  auto join = co_await _api->JoinByRoomCodeAsync(code, AuthSession::DisplayName());
  LastJoin = join ? std::make_shared<const TqSessionJoinResponse>(*join) : nullptr;
  ActiveSession = join && join->session ? std::make_shared<const TqSessionInfo>(*join->session) : nullptr;
  // If the host has already published, the first reply holds the join code and the polling is
  // skipped.
  std::string relayCode = join && join->netcode ? join->netcode->ugs_join_code : "";

  if (relayCode.empty()) {
    Status("Waiting for the host's relay… (" + code + ")");
    // Whole milliseconds, halves to even (nearbyint under the default rounding mode).
    double waitMs = std::nearbyint(static_cast<double>(hostReadyPollSeconds) * 1000.0);
    // Each round waits first and asks afterwards, so 3 polls at 2 seconds give up after about 6
    // seconds plus the requests. The checks on both sides of the delay stop an overtaken attempt
    // before it waits or asks again. A request that throws ends the attempt rather than counting
    // as one more poll.
    for (int i = 1; i <= hostReadyMaxPolls; ++i) {
      if (co_await check()) co_return;
      co_await engine::Delay{waitMs / 1000.0};
      if (co_await check()) co_return;
      auto polled = co_await _api->GetSessionAsync(code);
          if (polled && !polled->ugs_join_code.empty()) {
        relayCode = polled->ugs_join_code;
        // Replaced only by the reply that carries the join code; until then the session from the
        // first join stays.
        ActiveSession = std::make_shared<const TqSessionInfo>(*polled);
        break;
      }
      Status(engine::fmt::Format("Waiting for host… {0}/{1}", i, hostReadyMaxPolls));
    }
  }
  if (relayCode.empty()) throw std::runtime_error(Texts::HostNotPublished);

  XRINetworkGameManager* manager = XRINetworkGameManager::Instance();
  if (!manager || !manager->sessionManager()) throw std::runtime_error(Texts::ManagerMissing);
  co_await WaitUntilAuthenticatedAsync(kSignInWaitSeconds);
  if (co_await check()) co_return;

  Status("Connecting to the workplace…");
  co_await LeaveEarlierMultiplayer();
  if (co_await check()) co_return;
  manager = XRINetworkGameManager::Instance();
  if (!manager || !manager->sessionManager()) throw std::runtime_error(Texts::ManagerMissing);
  // No lobby is named; the relay code alone selects the session.
  auto multiplayer = co_await WithTimeout(manager->sessionManager()->JoinLobby(std::nullopt, relayCode),
                                          kMultiplayerTimeoutMs, Texts::JoinTimeout, LeaveLateSession());
  if (!multiplayer) throw std::runtime_error(Texts::JoinByCodeFailed);
  a.multiplayerIn = true;

  // Asks again now that the relay join has succeeded, so LastJoin holds a reply newer than any
  // wait for the host. If this throws, multiplayerIn is already set and Conclude leaves the
  // multiplayer session.
  auto refreshed = co_await _api->JoinByRoomCodeAsync(code, AuthSession::DisplayName());
  LastJoin = refreshed ? std::make_shared<const TqSessionJoinResponse>(*refreshed) : nullptr;

  // The last check comes before success is announced, so an overtaken attempt raises no presence
  // event.
  if (co_await check()) co_return;
  LastConnectWasHost = false;
  Status("Joined workplace " + code + ". Presence connected.");
  onPresenceConnected.Invoke();
}

}  // namespace Tarvel::Net
