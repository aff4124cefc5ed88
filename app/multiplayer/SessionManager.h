#pragma once
// The framework's only door to the multiplayer session service: create, join by entry,
// by code or by quick join, leave, rename, change privacy, and one progress text.
// Failed creates and joins come back as a user text through OnSessionFailed and an
// empty result, never as an error.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/ObservableValue.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/services/SessionService.h"

namespace XRMultiplayer {

enum class SessionType { DistributedAuthority = 0, LocalOnly = 1 };
const char* SessionTypeName(SessionType type);

using Session = engine::services::Session;
using SessionInfo = engine::services::SessionInfo;
struct QuerySessionsOptions {};

class SessionManager : public engine::Behaviour {
 public:
  static constexpr const char* k_BuildIdKeyIdentifier = "b";
  static constexpr const char* k_SceneKeyIdentifier = "s";
  static constexpr const char* k_EditorKeyIdentifier = "e";
  static constexpr const char* k_DebugPrepend = "<color=#EC0CFA>[Lobby Manager]</color> ";
  static constexpr int k_MaxQueryRetries = 3;

  SessionType m_SessionType = SessionType::DistributedAuthority;
  bool hideEditorFromLobby = false;
  engine::Signal<const std::string&> OnSessionFailed;

  SessionType sessionType() const { return m_SessionType; }
  const std::shared_ptr<Session>& currentSession() const { return m_CurrentSession; }
  static const engine::ObservableValue<std::string>& status();
  static void ResetStatics();

  engine::Task<std::shared_ptr<Session>> CreateSession(std::string roomName, bool isPrivate, int maxPlayers);
  engine::Task<std::shared_ptr<Session>> JoinLobby(std::optional<SessionInfo> sessionInfo, std::string roomCode);
  engine::Task<std::shared_ptr<Session>> QuickJoinLobby();
  engine::Task<void> LeaveSession();
  void UpdateLobbyName(std::string lobbyName);
  void UpdateRoomPrivacy(bool privateRoom);

  static QuerySessionsOptions GetQuickJoinFilterOptions() { return {}; }
  static bool CheckForSessionFilter(const SessionInfo&) { return false; }
  static bool CheckForIncompatibilityFilter(const SessionInfo&) { return false; }
  static bool CanJoinLobby(const SessionInfo& session);
  // Local-network play from now on: what the component does when it first runs as LocalOnly
  // (the voice chat off, the UDP transport switched to one that listens on every interface).
  void SwitchToLocalOnly();

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  static engine::ObservableValue<std::string>& Status();
  engine::Routine ProgressSequence();
  void RestartProgress();
  void ConnectedToSession(const std::shared_ptr<Session>& session);
  void SetUpLocalTransport();
  void ForgetPropertiesSubscription();
  engine::Task<std::vector<SessionInfo>> QuerySessionsWithRetries();
  engine::Task<void> UpdateLobbyNameAsync(std::string lobbyName);
  engine::Task<void> UpdateRoomPrivacyAsync(bool privateRoom);

  std::shared_ptr<Session> m_CurrentSession;
  bool m_LocalPlaySetUp = false;  // the first-run steps of local play ran (once)
  std::weak_ptr<Session> m_SubscribedSession;
  engine::ScopedConnection m_PropertiesListener;
};

}  // namespace XRMultiplayer
