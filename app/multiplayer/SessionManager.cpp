/*
 * Wraps the session service in coroutines that keep one current session, one observable status
 * text and one property subscription. Creating and joining follow the same path: set the status,
 * restart the progress texts, await the service, then either send a failure text to
 * OnSessionFailed or store the session and subscribe to it. After the wait both check that the
 * component still exists, and leave a session that nobody can hold any more. Quick join builds on
 * both of them. Awake settles the session type before Start acts on it.
 */
#include "app/multiplayer/SessionManager.h"

#include <algorithm>

#include "app/multiplayer/Utils.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/Player.h"
#include "platform/text/Format.h"
#include "platform/text/Guid.h"

namespace XRMultiplayer {

using engine::services::SessionClient;
using engine::services::SessionServiceException;

const char* SessionTypeName(SessionType type) {
  return type == SessionType::LocalOnly ? "LocalOnly" : "DistributedAuthority";
}

namespace {

// Kept in the current player's own store instead of a C++ global, so the text belongs to that
// player.
struct SessionStatics {
  engine::ObservableValue<std::string> status{""};
};

std::string ToLower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char can hold for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}


// The service's own error kind, as the framework tells failures apart.
bool IsServiceError(const std::exception_ptr& e) {
  // An exception_ptr cannot be inspected directly, so it is rethrown and sorted by catch clause.
  // It must not be null, since rethrowing a null one is undefined.
  try {
    std::rethrow_exception(e);
  } catch (const SessionServiceException&) {
    return true;
  } catch (...) {
    return false;
  }
}
std::string Message(const std::exception_ptr& error) { return engine::ErrorMessage(error); }

}  // namespace

engine::ObservableValue<std::string>& SessionManager::Status() {
  return engine::Player::Current().Statics<SessionStatics>().status;
}
// The public view is const: others can watch the text, but changing it goes through the private
// accessor.
const engine::ObservableValue<std::string>& SessionManager::status() { return Status(); }
void SessionManager::ResetStatics() { Status().Reset(""); }

void SessionManager::Awake() {
  hideEditorFromLobby = false;  // never inside the editor here
  // Decided here so that Start already sees the fallback and turns voice chat off for it as well.
  if (m_SessionType == SessionType::DistributedAuthority && !player().device().internetReachable) {
    Utils::LogWarning(std::string(k_DebugPrepend) +
                      "Distributed Authority request, but no internet connection detected. Falling back to Local Only "
                      "connection. Please check your network settings.");
    m_SessionType = SessionType::LocalOnly;
  }
}

void SessionManager::Start() {
  if (m_SessionType != SessionType::LocalOnly) return;
  if (auto* voice = GetComponent<VoiceChatManager>()) {
    voice->set_enabled(false);
    if (auto* gm = GetComponent<XRINetworkGameManager>()) gm->positionalVoiceChat = false;
    Utils::LogWarning(engine::fmt::Format("{0}VoiceChatManager is not supported in {1} sessions. Disabling it.",
                                          k_DebugPrepend, SessionTypeName(m_SessionType)));
  }
  // Host/client play listens on every local interface of the in-process network; there
  // is no second transport to switch to.
}

void SessionManager::OnDestroy() {
  // The listener is dropped before leaving, so property changes during the leave no longer reach
  // this component.
  ForgetPropertiesSubscription();
  // Going away with the network root: the seat in the session is given back all the same.
  if (m_CurrentSession && !m_CurrentSession->disposed()) m_CurrentSession->LeaveAsync().Forget();
}

void SessionManager::RestartProgress() {
  // This stops every routine of the component, which keeps two progress sequences from writing the
  // status in turn. A routine added to this class later would be stopped here too.
  StopAllRoutines();
  if (isActiveAndEnabled()) StartRoutine(ProgressSequence());
}

// The texts follow a timer, not the service's real progress. They appear 2, 3, 4, 5, 6 and 8
// seconds after the start, and the closing text comes at 11 seconds unless a restart or other stop
// ends the sequence first.
engine::Routine SessionManager::ProgressSequence() {
  co_await engine::WaitSeconds{2};
  static constexpr std::pair<const char*, double> kSteps[] = {
      {"Systems functional.", 1}, {"Checklist protocol initiated.", 1}, {"Receiving transmission.", 1},
      {"Hailing frequencies open.", 1}, {"Systems online.", 2}, {"Systems validating.", 3}};
  for (auto& [text, wait] : kSteps) {
    Status().set_Value(text);
    co_await engine::WaitSeconds{wait};
  }
  Status().set_Value("Signal unstable.");
}

void SessionManager::ForgetPropertiesSubscription() {
  m_PropertiesListener.Reset();
  m_SubscribedSession.reset();
}

// The room code is published at once, and code and name again on each property change.
void SessionManager::ConnectedToSession(const std::shared_ptr<Session>& session) {
  XRINetworkGameManager::ConnectedRoomCode() = session->code();
  ForgetPropertiesSubscription();
  // The listener is stored in the session's own signal, so capturing a shared_ptr would make the
  // session keep itself alive. The Ref does the same job for this component, which may be
  // destroyed first.
  std::weak_ptr<Session> weak = session;
  engine::Ref<SessionManager> self(this);
  m_PropertiesListener = session->SessionPropertiesChanged.ConnectScoped([weak, self] {
    auto s = weak.lock();
    if (!s || !self) return;
    XRINetworkGameManager::ConnectedRoomCode() = s->code();
    XRINetworkGameManager::ConnectedRoomName().set_Value(s->name());
  });
  m_SubscribedSession = session;
}

engine::Task<std::shared_ptr<Session>> SessionManager::CreateSession(std::string roomName, bool isPrivate, int maxPlayers) {
  engine::Ref<SessionManager> self(this);
  std::string name = roomName;
  std::shared_ptr<Session> created;
  // Errors are stored instead of handled in the catch blocks, so the check for a destroyed
  // component comes before members are used again. Which of the two is set also picks the user
  // text: the inner one covers setting up and sending the request, the outer one the steps before
  // it.
  std::exception_ptr serviceError, outerError;
  try {
    // An empty name is replaced by one made from the local player's name: "Player" gives "Player's
    // Room".
    if (name.empty()) name = XRINetworkGameManager::LocalPlayerName().Value() + "'s Room";
    Status().set_Value("Connecting To Room: " + name);
    try {
      engine::services::SessionOptions options;
      options.name = name;
      options.maxPlayers = maxPlayers;
      options.publicProperties[k_BuildIdKeyIdentifier] = player().device().appVersion;
      options.publicProperties[k_SceneKeyIdentifier] = player().activeScene().name;
      options.publicProperties[k_EditorKeyIdentifier] = engine::fmt::Bool(hideEditorFromLobby);
      // A local-only session is private whatever the caller asked for.
      options.isPrivate = m_SessionType == SessionType::LocalOnly || isPrivate;
      options.withDistributedNetwork = true;
      // A new id for each call makes the create-or-join request create a session, as no existing
      // one carries that id.
      std::string id = engine::NewGuid();
      RestartProgress();
      created = co_await SessionClient::Current().CreateOrJoinSessionAsync(id, options);
    } catch (...) {
      serviceError = std::current_exception();
    }
  } catch (...) {
    outerError = std::current_exception();
  }
  // The component can be destroyed during the wait, so nothing below this check may move above it
  // if it uses a member.
  if (!self) {
    if (created) created->LeaveAsync().Forget();  // nobody is left to hold the seat
    co_return nullptr;
  }
  if (serviceError || outerError) {
    std::string text = serviceError ? "Failed to connect to " + name + ". Please try again."
                                    : "Failed to Create Lobby. Please try again.";
    Utils::LogWarning(engine::fmt::Format("{0}{1}\n\n{2}", k_DebugPrepend, text, Message(serviceError ? serviceError : outerError)));
    OnSessionFailed.Invoke(text);
    co_return nullptr;
  }
  m_CurrentSession = created;
  ConnectedToSession(created);
  co_return created;
}

// A given entry wins over a code, and with neither the call becomes a quick join. Quick join calls
// back with an entry, so the nesting stops there. On that path the session is stored and
// subscribed to twice, which is harmless because subscribing first drops the previous listener.
engine::Task<std::shared_ptr<Session>> SessionManager::JoinLobby(std::optional<SessionInfo> sessionInfo, std::string roomCode) {
  engine::Ref<SessionManager> self(this);
  std::shared_ptr<Session> joined;
  std::exception_ptr error;
  bool quick = false;
  try {
    if (sessionInfo) {
      Status().set_Value("Connecting To Room: " + sessionInfo->name);
      RestartProgress();
      joined = co_await SessionClient::Current().JoinSessionByIdAsync(sessionInfo->id);
    } else if (!roomCode.empty()) {
      Status().set_Value("Connecting To Room Code: " + roomCode);
      RestartProgress();
      joined = co_await SessionClient::Current().JoinSessionByCodeAsync(roomCode);
    } else {
      quick = true;
      joined = co_await QuickJoinLobby();
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) {
    if (joined && !joined->disposed()) joined->LeaveAsync().Forget();
    co_return nullptr;
  }
  if (!error && !joined) {
    // A quick join that ended without a session: the join failed, reported the usual way.
    error = std::make_exception_ptr(std::runtime_error(quick ? "Quick join ended without a session" : "No session"));
  }
  if (error) {
    Utils::LogWarning(std::string(k_DebugPrepend) + Message(error));
    std::string text = "Failed to Join Lobby.";
    // Only the service's own errors reach the user in detail; other kinds keep the general text
    // and put their message in the log. Matching works on a lower-cased copy, so "Rate Limit" and
    // "rate limit" give the same result.
    if (IsServiceError(error)) {
      std::string lower = ToLower(Message(error));
      if (lower.find("rate limit") != std::string::npos) text = "Rate limit exceeded. Please try again later.";
      else if (lower.find("lobby not found") != std::string::npos) text = "Lobby not found. Please try a new Lobby.";
      else text = Message(error);
    }
    Utils::LogWarning(engine::fmt::Format("{0}{1}\n\n{2}", k_DebugPrepend, text, Message(error)));
    OnSessionFailed.Invoke(text);
    co_return nullptr;
  }
  m_CurrentSession = joined;
  ConnectedToSession(joined);
  co_return joined;
}

engine::Task<std::vector<SessionInfo>> SessionManager::QuerySessionsWithRetries() {
  for (int attempt = 1;; ++attempt) {
    // The error is carried out of the catch block because C++ does not allow co_await inside a
    // handler, and the retry has to wait.
    std::exception_ptr error;
    std::vector<SessionInfo> listed;
    try {
      listed = co_await SessionClient::Current().QuerySessionsAsync();
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) co_return listed;
    // Other kinds of error are passed on at once. With three attempts, a lasting service error
    // costs waits of 0.5 and 1 second before the third failure goes to the caller.
    if (attempt >= k_MaxQueryRetries || !IsServiceError(error)) std::rethrow_exception(error);
    Utils::LogWarning(engine::fmt::Format("{0}Session query failed transiently, retrying ({1}/{2}): {3}", k_DebugPrepend,
                                          attempt, k_MaxQueryRetries, Message(error)));
    co_await engine::Delay{attempt == 1 ? 0.5 : 1.0};
  }
}

engine::Task<std::shared_ptr<Session>> SessionManager::QuickJoinLobby() {
  co_await engine::OwnedBy(this);
  // Only what this call joined or created counts: an older current session is no result.
  std::shared_ptr<Session> result;
  try {
    Status().set_Value("Checking For Existing Lobbies.");
    auto listed = co_await QuerySessionsWithRetries();
    bool mustCreate = true;
    for (const auto& entry : listed) {
      // Full sessions are passed over, and only the first entry with a free slot is tried, as the
      // loop ends after it.
      if (entry.availableSlots < 1) {
        Utils::Log(std::string(k_DebugPrepend) + "Skipping full session: " + entry.name);
        continue;
      }
      std::exception_ptr joinError;
      try {
        result = co_await JoinLobby(entry, "");
        mustCreate = false;
      } catch (...) {
        joinError = std::current_exception();
      }
      if (joinError) Utils::LogWarning(engine::fmt::Format("Sessions Exist, but failed to connect: {0}", Message(joinError)));
      break;
    }
    if (mustCreate) {
      Status().set_Value("No Available Session. Creating New Session.");
      result = co_await CreateSession("", false, XRINetworkGameManager::maxPlayers);
    }
  } catch (const std::exception& e) {
    // Standard exceptions stop here, so the caller sees an empty result, which JoinLobby turns
    // into a reported failure.
    Utils::LogError(std::string(k_DebugPrepend) + "Quick join failed: " + e.what());
  }
  co_return result;
}

engine::Task<void> SessionManager::LeaveSession() {
  engine::Ref<SessionManager> self(this);
  if (!m_CurrentSession) {
    Utils::Log(std::string(k_DebugPrepend) + "Connected Lobby is null");
    co_return;
  }
  // The local copy keeps the session alive through the wait and records which one is being left.
  auto session = m_CurrentSession;
  ForgetPropertiesSubscription();
  if (session->disposed()) {
    if (self) m_CurrentSession.reset();
    co_return;
  }
  co_await session->LeaveAsync();  // any other error goes to the caller; the session stays current
  // A create or join may have put another session in place during the wait; the comparison keeps
  // that one from being cleared.
  if (self && m_CurrentSession == session) m_CurrentSession.reset();
}

void SessionManager::UpdateLobbyName(std::string lobbyName) { UpdateLobbyNameAsync(std::move(lobbyName)).Forget(); }
void SessionManager::UpdateRoomPrivacy(bool privateRoom) { UpdateRoomPrivacyAsync(privateRoom).Forget(); }

engine::Task<void> SessionManager::UpdateLobbyNameAsync(std::string lobbyName) {
  // Only the host's rename goes on to the service; for other members the call ends here.
  if (!m_CurrentSession || !m_CurrentSession->isHost()) {
    Utils::Log(std::string(k_DebugPrepend) + "Connected Lobby is null");
    co_return;
  }
  auto session = m_CurrentSession;
  try {
    session->set_Name(lobbyName);
    co_await session->SavePropertiesAsync();
    // The shown name changes after the save has succeeded, so a save refused by the service leaves
    // the old name on display.
    XRINetworkGameManager::ConnectedRoomName().set_Value(lobbyName);
  } catch (const SessionServiceException& e) {
    Utils::Log(std::string(k_DebugPrepend) + e.what());
  }
}

engine::Task<void> SessionManager::UpdateRoomPrivacyAsync(bool privateRoom) {
  if (!m_CurrentSession) {
    Utils::Log(std::string(k_DebugPrepend) + "Connected Lobby is null");
    co_return;
  }
  auto session = m_CurrentSession;
  try {
    session->set_IsPrivate(privateRoom);
    co_await session->SavePropertiesAsync();
  } catch (const SessionServiceException& e) {
    Utils::Log(std::string(k_DebugPrepend) + e.what());
  }
}

bool SessionManager::CanJoinLobby(const SessionInfo& session) {
  auto* gm = XRINetworkGameManager::Instance();
  auto* sm = gm ? gm->sessionManager() : nullptr;
  // With no manager or no current session there is nothing to clash with, so any entry may be
  // joined. Otherwise only the session already joined is refused.
  if (!sm || !sm->currentSession()) return true;
  return session.id != sm->currentSession()->id();
}

}  // namespace XRMultiplayer
