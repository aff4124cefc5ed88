/*
 * Declares the manager that owns the connection state and the component that shows or hides
 * objects by it. Shared state is reached through static accessors, while events, the player list
 * and the connect operations belong to the one live instance. The connect operations return at
 * once and finish in private coroutines, so callers learn the outcome from the observable state or
 * from the failure event. A derived class can change how an attempt is admitted, completed or
 * reported through the virtual methods.
 */
#pragma once
// The framework's single connection authority: the shared connection state every
// multiplayer feature reads, sign-in on creation, the framework's own connect
// operations, local-network play and the list of connected players.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/multiplayer/AuthenticationManager.h"
#include "app/multiplayer/SessionManager.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/ObservableValue.h"
#include "platform/core/Task.h"
#include "platform/math/Math.h"

namespace XRMultiplayer {

class AuthenticationManager;
class XRINetworkPlayer;

// A normal online run climbs through these in order, from None to Connected. A failure or a
// disconnect drops back to Authenticated or None.
enum class ConnectionState { None = 0, Authenticating = 1, Authenticated = 2, Connecting = 3, Connected = 4 };

class XRINetworkGameManager : public engine::Behaviour {
 public:
  // Also the default player count for CreateNewLobby.
  static constexpr int maxPlayers = 20;
  static constexpr const char* k_DebugPrepend = "<color=#FAC00C>[Network Game Manager]</color> ";

  // Shared state of the current app instance.
  static XRINetworkGameManager* Instance();
  // The accessors that return plain references let callers write the shared value directly; for
  // these strings and the id, no change notice is sent.
  static std::uint64_t& LocalId();
  static std::string& AuthenicationId();
  static std::string& ConnectedRoomCode();
  static engine::ObservableValue<std::string>& ConnectedRoomName();
  static engine::ObservableValue<std::string>& LocalPlayerName();
  static engine::ObservableValue<engine::Color>& LocalPlayerColor();
  // Const on purpose of access: callers can read and subscribe, while changes go through the
  // private SetConnected and SetState.
  static const engine::ObservableValue<bool>& Connected();
  static const engine::ObservableValue<ConnectionState>& CurrentConnectionState();
  // Calls `lost` each time the connection state leaves Connected. A session opened through the
  // session manager directly (the session bridge's road) never sets Connected, so the end of its
  // connection is read from the state.
  static engine::ScopedConnection OnConnectionLost(std::function<void()> lost);
  static SessionType CurrentSessionType();
  // Back to the start values (subsystem registration).
  static void ResetStatics();

  bool positionalVoiceChat = false;
  // The bool is true when the player with this id joined and false when they left.
  engine::Signal<std::uint64_t, bool> OnPlayerStateChanged;
  engine::Signal<const std::string&> OnConnectionUpdated;
  engine::Signal<const std::string&> OnConnectionFailedAction;
  engine::Signal<std::uint64_t> OnSessionOwnerPromoted;

  SessionManager* sessionManager() const { return m_SessionManager.get(); }
  AuthenticationManager* authenticationManager() const { return m_AuthenticationManager.get(); }
  // A reference to the live list. PlayerJoined and PlayerLeft change it, so copy it before looping
  // over code that might trigger either.
  const std::vector<std::uint64_t>& currentPlayerIDs() const { return m_CurrentPlayerIDs; }

  bool IsAuthenticated() const;
  virtual void OnLocalClientStarted(std::uint64_t localPlayerId);
  bool TryGetPlayerByID(std::uint64_t id, XRINetworkPlayer*& player) const;
  virtual void PlayerJoined(std::uint64_t playerID);
  virtual void PlayerLeft(std::uint64_t playerID);
  virtual void ConnectionFailed(const std::string& reason);
  virtual void ConnectionUpdated(const std::string& update);

  void QuickJoinLobby();
  void JoinLobbyByCode(std::string code);
  void JoinLobbySpecific(SessionInfo session);
  void CreateNewLobby(std::string roomName, bool isPrivate, int playerCount = maxPlayers);
  void CancelMatchmaking();
  void Disconnect();
  engine::Task<void> DisconnectAsync();
  // The two local starts skip the session manager and the connecting gate. Their bool reports only
  // whether the network manager started.
  bool HostLocalConnection();
  bool JoinLocalConnection();
  void LeaveLocalConnection();
  std::string GetLocalIPAddress();
  void ShowAllNetworkClients();

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  virtual void LocalClientStopped(std::uint64_t id);
  // An override must keep the contract: true means the state is now Connecting, false means the
  // failure has already been reported.
  virtual engine::Task<bool> AbleToConnect();
  virtual void ConnectToSession(const std::shared_ptr<Session>& session);
  virtual void FailedToConnect(const std::string& reason = "");

 private:
  static void SetConnected(bool value);
  static void SetState(ConnectionState state);
  engine::Task<void> CreationStep();
  engine::Task<void> QuickJoinAsync();
  engine::Task<void> JoinByCodeAsync(std::string code);
  engine::Task<void> JoinSpecificAsync(SessionInfo session);
  engine::Task<void> CreateAsync(std::string roomName, bool isPrivate, int playerCount);
  engine::Task<void> CancelAsync();
  engine::Task<void> ShutdownAsync();
  void SessionOwnerPromoted(std::uint64_t sessionOwnerId);
  void ResetStateAfterFailure();
  // Lets the session manager reach private members such as SetState, which outside code cannot
  // call.
  friend class SessionManager;

  engine::Ref<SessionManager> m_SessionManager;
  engine::Ref<AuthenticationManager> m_AuthenticationManager;
  std::vector<std::uint64_t> m_CurrentPlayerIDs;
  bool m_IsShuttingDown = false;
  // Set once in Awake and never cleared; it keeps a surplus manager away from the shared instance
  // and the session.
  bool m_Duplicate = false;
  engine::ScopedConnection m_FailedListener;
  // Released in OnDisable, unlike m_FailedListener, which stays connected while the component is
  // disabled.
  engine::ScopedConnection m_StoppedListener, m_PromotedListener;
};

// Shows one set of objects while connected and another while not.
class ConnectionToggler : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::GameObject>> objectsToEnableOnline;
  std::vector<engine::Ref<engine::GameObject>> objectsToEnableOffline;
  virtual void ToggleNetworkObjects(bool online);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::ScopedConnection m_ConnectedListener;
  engine::ScopedConnection m_FailedListener;
  // Held as a Ref and looked up again at each enable, since the manager may be absent at that
  // time.
  engine::Ref<XRINetworkGameManager> m_Manager;
};

}  // namespace XRMultiplayer
