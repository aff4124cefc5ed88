/*
 * Drives the app's connection from sign-in to disconnect and publishes its progress through
 * per-player shared state. An online join or create passes AbleToConnect, asks the session manager
 * for a session and hands the result to ConnectToSession, which raises the connected flag. The
 * Connected state comes separately, when the local network player spawns and calls
 * OnLocalClientStarted. When the client stops, the flag and the player list are cleared and the
 * state falls back to Authenticated or None. ConnectionToggler follows the flag and switches scene
 * objects to match.
 */
#include "app/multiplayer/XRINetworkGameManager.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/multiplayer/AuthenticationManager.h"
#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/net/LocalAddress.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/text/Format.h"

namespace XRMultiplayer {

namespace {

// Held per engine::Player instead of in C++ globals, so app instances do not share a connection
// state. The initial values here are repeated in ResetStatics and must be changed in both places.
struct GameStatics {
  engine::Ref<XRINetworkGameManager> instance;
  std::uint64_t localId = 0;
  std::string authenticationId;
  std::string roomCode;
  engine::ObservableValue<std::string> roomName{""};
  engine::ObservableValue<std::string> localPlayerName{"Player"};
  engine::ObservableValue<engine::Color> localPlayerColor{engine::Color::white()};
  engine::ObservableValue<bool> connected{false};
  engine::ObservableValue<ConnectionState> state{ConnectionState::None};
};
GameStatics& S() { return engine::Player::Current().Statics<GameStatics>(); }

// Any routable public address: connecting a UDP socket sends nothing.
constexpr const char* kRouteProbeAddress = "198.51.100.1";

}  // namespace

// Unlike the accessors below, this one copes with there being no current player and returns null,
// so callers have to check the result.
XRINetworkGameManager* XRINetworkGameManager::Instance() {
  auto* p = engine::Player::CurrentOrNull();
  return p ? p->Statics<GameStatics>().instance.get() : nullptr;
}
std::uint64_t& XRINetworkGameManager::LocalId() { return S().localId; }
std::string& XRINetworkGameManager::AuthenicationId() { return S().authenticationId; }
std::string& XRINetworkGameManager::ConnectedRoomCode() { return S().roomCode; }
engine::ObservableValue<std::string>& XRINetworkGameManager::ConnectedRoomName() { return S().roomName; }
engine::ObservableValue<std::string>& XRINetworkGameManager::LocalPlayerName() { return S().localPlayerName; }
engine::ObservableValue<engine::Color>& XRINetworkGameManager::LocalPlayerColor() { return S().localPlayerColor; }
const engine::ObservableValue<bool>& XRINetworkGameManager::Connected() { return S().connected; }
const engine::ObservableValue<ConnectionState>& XRINetworkGameManager::CurrentConnectionState() { return S().state; }
void XRINetworkGameManager::SetConnected(bool value) { S().connected.set_Value(value); }
void XRINetworkGameManager::SetState(ConnectionState state) { S().state.set_Value(state); }

void XRINetworkGameManager::ResetStatics() {
  auto& s = S();
  s.instance.reset();
  s.localId = 0;
  s.authenticationId.clear();
  s.roomCode.clear();
  s.roomName.Reset("");
  s.localPlayerName.Reset("Player");
  s.localPlayerColor.Reset(engine::Color::white());
  s.connected.Reset(false);
  s.state.Reset(ConnectionState::None);
  SessionManager::ResetStatics();
}

// Works on edges, not values: a subscriber who starts while Connected hears about the next change
// to another state, while one who starts at None hears nothing until Connected has been reached
// and left. For example, Connecting, Connected, Authenticated calls lost once, and a further
// change to None does not call it again.
engine::ScopedConnection XRINetworkGameManager::OnConnectionLost(std::function<void()> lost) {
  // The flag must outlive this function and change between calls. The lambda's own captures are
  // const, so the flag sits behind a shared pointer.
  auto was = std::make_shared<bool>(CurrentConnectionState().Value() == ConnectionState::Connected);
  return CurrentConnectionState().SubscribeScoped([was, lost = std::move(lost)](const ConnectionState& s) {
    const bool now = s == ConnectionState::Connected;
    if (*was && !now) lost();
    *was = now;
  });
}

// Answers DistributedAuthority only when a manager exists, its session type is not LocalOnly and
// the internet is reachable. Everything else, including an exception, ends as LocalOnly, so
// callers never have to handle an error.
SessionType XRINetworkGameManager::CurrentSessionType() {
  try {
    auto* gm = Instance();
    if (!gm) return SessionType::LocalOnly;
    auto* sm = gm->sessionManager();
    // Caught a few lines below: a manager without its session manager is logged as a warning,
    // whereas having no manager at all is an ordinary LocalOnly answer.
    if (!sm) throw std::runtime_error("the session manager is missing");
    if (sm->sessionType() == SessionType::LocalOnly) return SessionType::LocalOnly;
    if (!engine::Player::Current().device().internetReachable) return SessionType::LocalOnly;
    return SessionType::DistributedAuthority;
  } catch (const std::exception& e) {
    Utils::LogWarning(std::string(k_DebugPrepend) + "Error getting CurrentSessionType: " + e.what());
    return SessionType::LocalOnly;
  }
}

// Local-only play needs no sign-in and counts as authenticated. This is why ResetStateAfterFailure
// returns such a session to Authenticated and not to None.
bool XRINetworkGameManager::IsAuthenticated() const {
  if (m_SessionManager && m_SessionManager->sessionType() == SessionType::LocalOnly) return true;
  return AuthenticationManager::IsAuthenticated();
}

void XRINetworkGameManager::Awake() {
  auto& s = S();
  if (s.instance && s.instance.get() != this) {
    // Set before Destroy, because OnEnable and OnDestroy test it: a duplicate must neither
    // subscribe to network events nor shut down the session that belongs to the first manager.
    m_Duplicate = true;
    Utils::LogError(std::string(k_DebugPrepend) + "Duplicate XRINetworkGameManager found, destroying.");
    Destroy(&gameObject());
    return;
  }
  s.instance = engine::Ref(this);
  CreationStep().Forget();
}

// Finds the two sibling managers and signs in if the session type needs it. If either manager is
// missing, the component disables itself and the state is left as it was.
engine::Task<void> XRINetworkGameManager::CreationStep() {
  co_await engine::OwnedBy(this);
  engine::Ref<XRINetworkGameManager> self(this);
  m_SessionManager = engine::Ref(GetComponent<SessionManager>());
  m_AuthenticationManager = engine::Ref(GetComponent<AuthenticationManager>());
  if (!m_SessionManager || !m_AuthenticationManager) {
    Utils::LogError(std::string(k_DebugPrepend) + "Missing Managers, Disabling Component");
    set_enabled(false);
    co_return;
  }
  // Connected before the sign-in starts, so a session failure reported from then on reaches
  // ConnectionFailed.
  m_FailedListener = m_SessionManager->OnSessionFailed.ConnectScoped([self](const std::string& reason) {
    if (self) self->ConnectionFailed(reason);
  });
  SetConnected(false);
  SetState(ConnectionState::Authenticating);
  // A LocalOnly session skips this block and goes from Authenticating straight to Authenticated.
  if (CurrentSessionType() == SessionType::DistributedAuthority) {
    bool ok = co_await m_AuthenticationManager->Authenticate();
    if (!ok) {
      Utils::LogWarning(std::string(k_DebugPrepend) + "Failed to Authenticate.");
      // This also picks the state to fall back to, so the co_return below matters: without it the
      // last line would overwrite that state with Authenticated.
      ConnectionFailed("Failed to Authenticate.");
      PlayerHudNotification::Show("Failed to Authenticate.", 3);
      co_return;
    }
  }
  SetState(ConnectionState::Authenticated);
}

void XRINetworkGameManager::OnEnable() {
  auto* nm = engine::net::NetworkManager::Singleton();
  if (!nm || m_Duplicate) return;
  engine::Ref<XRINetworkGameManager> self(this);
  // The handlers hold a Ref and test it before use, so a notice that arrives after this component
  // is gone does nothing.
  m_StoppedListener = nm->OnClientStopped.ConnectScoped([self](std::uint64_t id) {
    if (self) self->LocalClientStopped(id);
  });
  m_PromotedListener = nm->OnSessionOwnerPromoted.ConnectScoped([self](std::uint64_t id) {
    if (self) self->SessionOwnerPromoted(id);
  });
}

void XRINetworkGameManager::OnDisable() {
  auto* nm = engine::net::NetworkManager::Singleton();
  if (!nm) return;
  m_StoppedListener.Reset();
  m_PromotedListener.Reset();
}

void XRINetworkGameManager::OnDestroy() {
  if (m_Duplicate) return;
  // Lets the session be left once. ShutdownAsync runs on without being awaited, which is why it
  // works from its own handle to the session manager.
  if (!m_IsShuttingDown) {
    m_IsShuttingDown = true;
    ShutdownAsync().Forget();
  }
  auto& s = S();
  // The shared reference is cleared only if it still points at this object, so another manager
  // registered in the meantime stays in place.
  if (s.instance.getEvenIfDestroying() == this) s.instance.reset();
}

engine::Task<void> XRINetworkGameManager::ShutdownAsync() {
  // The manager is going away: keep the session manager's handle, not ours.
  engine::Ref<SessionManager> sm = m_SessionManager;
  if (sm) co_await sm->LeaveSession();
}

// Listeners hear of the promotion even when no spawned player object has this id; only the
// on-screen message depends on finding one.
void XRINetworkGameManager::SessionOwnerPromoted(std::uint64_t sessionOwnerId) {
  OnSessionOwnerPromoted.Invoke(sessionOwnerId);
  XRINetworkPlayer* p = nullptr;
  if (TryGetPlayerByID(sessionOwnerId, p))
    PlayerHudNotification::Show("<b>Status:</b> " + Utils::EscapeRichText(p->playerName()) + " now the Host.", 3);
}

// Called by the local XRINetworkPlayer when it spawns. This sets the Connected state but not the
// connected flag, which belongs to ConnectToSession, so the two can differ for a while.
void XRINetworkGameManager::OnLocalClientStarted(std::uint64_t localPlayerId) {
  LocalId() = localPlayerId;
  SetState(ConnectionState::Connected);
  PlayerHudNotification::Show("<b>Status:</b> Connected", 3);
  Utils::Log(engine::fmt::Format("{0}Local Player Started with ID: {1}", k_DebugPrepend, localPlayerId));
}

// The player list is emptied in one go, without an OnPlayerStateChanged event per player, so
// listeners that track players must also watch the connection itself.
void XRINetworkGameManager::LocalClientStopped(std::uint64_t) {
  SetConnected(false);
  m_CurrentPlayerIDs.clear();
  PlayerHudNotification::Show("<b>Status:</b> Disconnected", 3);
  ResetStateAfterFailure();
}

// The state after a failure or a disconnect depends on sign-in alone: a signed-in player can try
// again from Authenticated, others go back to None.
void XRINetworkGameManager::ResetStateAfterFailure() {
  SetState(IsAuthenticated() ? ConnectionState::Authenticated : ConnectionState::None);
}

// Searches the scene on each call instead of using m_CurrentPlayerIDs, and skips players whose
// network object is missing or not spawned. On failure the out parameter is set to null, so no old
// pointer survives the call.
bool XRINetworkGameManager::TryGetPlayerByID(std::uint64_t id, XRINetworkPlayer*& player) const {
  for (auto* p : engine::FindObjectsOfType<XRINetworkPlayer>()) {
    auto* no = p->GetNetworkObject();
    if (no && no->IsSpawned() && no->OwnerClientId() == id) {
      player = p;
      return true;
    }
  }
  player = nullptr;
  return false;
}

// Keeps the ids in the list unique. A repeated id is logged and raises no event, so listeners get
// one join per accepted id.
void XRINetworkGameManager::PlayerJoined(std::uint64_t playerID) {
  if (std::find(m_CurrentPlayerIDs.begin(), m_CurrentPlayerIDs.end(), playerID) != m_CurrentPlayerIDs.end()) {
    Utils::LogWarning(engine::fmt::Format("{0}Trying to Add a player ID [{1}] that already exists", k_DebugPrepend, playerID));
    return;
  }
  m_CurrentPlayerIDs.push_back(playerID);
  OnPlayerStateChanged.Invoke(playerID, true);
}

// The mirror of PlayerJoined: the leave event is raised only for an id that was in the list, after
// it has been removed.
void XRINetworkGameManager::PlayerLeft(std::uint64_t playerID) {
  auto it = std::find(m_CurrentPlayerIDs.begin(), m_CurrentPlayerIDs.end(), playerID);
  if (it == m_CurrentPlayerIDs.end()) {
    Utils::LogWarning(engine::fmt::Format("{0}Trying to remove a player ID [{1}] that doesn't exist", k_DebugPrepend, playerID));
    return;
  }
  m_CurrentPlayerIDs.erase(it);
  OnPlayerStateChanged.Invoke(playerID, false);
}

// Listeners run before the state is reset, so a handler that reads the state still sees the one in
// which the attempt failed, such as Connecting.
void XRINetworkGameManager::ConnectionFailed(const std::string& reason) {
  OnConnectionFailedAction.Invoke(reason);
  ResetStateAfterFailure();
}

void XRINetworkGameManager::ConnectionUpdated(const std::string& update) { OnConnectionUpdated.Invoke(update); }

// Gate for the four online connect operations. It refuses while another attempt is running, leaves
// an existing session first, and on success leaves the state at Connecting. A false result has
// already been reported through ConnectionFailed, so callers simply stop.
engine::Task<bool> XRINetworkGameManager::AbleToConnect() {
  co_await engine::OwnedBy(this);
  if (CurrentConnectionState().Value() == ConnectionState::Connecting) {
    Utils::LogWarning(std::string(k_DebugPrepend) + "Connection attempt still in progress.");
    ConnectionFailed("Connection attempt still in progress.");
    co_return false;
  }
  // Both are tested because a session opened directly through the session manager reaches the
  // Connected state without raising the flag.
  if (Connected().Value() || CurrentConnectionState().Value() == ConnectionState::Connected) {
    Utils::Log(std::string(k_DebugPrepend) + "Already Connected to a Lobby. Disconnecting.");
    co_await DisconnectAsync();
    co_await engine::Delay{0.1};
  }
  // Must follow the disconnect above, which sets the state back to Authenticated or None on its
  // way out.
  SetState(ConnectionState::Connecting);
  co_return true;
}

void XRINetworkGameManager::ConnectToSession(const std::shared_ptr<Session>& session) {
  if (!session) {
    // A failure nobody reported (a quick join whose query gave up) must not leave the
    // manager connecting for good.
    if (CurrentConnectionState().Value() == ConnectionState::Connecting) {
      // Reached when the state is still Connecting, so no failure has reset it yet. If a reported
      // failure or a cancel has already moved the state on, the branch below only logs, and
      // listeners do not get a second failure event.
      FailedToConnect();
      ConnectionFailed("Failed to connect to lobby.");
      return;
    }
    FailedToConnect();
    return;
  }
  // The room code and name are stored before the flag goes up, so whoever reacts to the flag can
  // already read the new room.
  ConnectedRoomCode() = session->code();
  ConnectedRoomName().set_Value(session->name());
  SetConnected(true);
}

void XRINetworkGameManager::FailedToConnect(const std::string& reason) {
  Utils::LogWarning(std::string(k_DebugPrepend) + (reason.empty() ? "Failed to connect to lobby." : reason));
}

void XRINetworkGameManager::QuickJoinLobby() { QuickJoinAsync().Forget(); }
// The string is taken by value and moved into the coroutine, because the work goes on after this
// call returns and cannot rely on the caller's copy.
void XRINetworkGameManager::JoinLobbyByCode(std::string code) { JoinByCodeAsync(std::move(code)).Forget(); }
void XRINetworkGameManager::JoinLobbySpecific(SessionInfo session) { JoinSpecificAsync(std::move(session)).Forget(); }
void XRINetworkGameManager::CreateNewLobby(std::string roomName, bool isPrivate, int playerCount) {
  CreateAsync(std::move(roomName), isPrivate, playerCount).Forget();
}

// The pattern shared by the four online operations: pass the gate, await the session manager, then
// hand over the result. A null session needs no check here, as ConnectToSession deals with it.
engine::Task<void> XRINetworkGameManager::QuickJoinAsync() {
  co_await engine::OwnedBy(this);
  Utils::Log(std::string(k_DebugPrepend) + "Joining Lobby by Quick Join.");
  if (!co_await AbleToConnect()) co_return;
  auto session = co_await m_SessionManager->QuickJoinLobby();
  ConnectToSession(session);
}

engine::Task<void> XRINetworkGameManager::JoinByCodeAsync(std::string code) {
  co_await engine::OwnedBy(this);
  Utils::Log(std::string(k_DebugPrepend) + "Joining Lobby by room code: " + code + ".");
  if (!co_await AbleToConnect()) co_return;
  // JoinLobby takes either a session entry or a code. Here there is no entry and the code decides;
  // JoinSpecificAsync does the reverse and passes an empty code.
  auto session = co_await m_SessionManager->JoinLobby(std::nullopt, code);
  ConnectToSession(session);
}

engine::Task<void> XRINetworkGameManager::JoinSpecificAsync(SessionInfo entry) {
  co_await engine::OwnedBy(this);
  Utils::Log(std::string(k_DebugPrepend) + "Joining specific Lobby: " + entry.name + ".");
  if (!co_await AbleToConnect()) co_return;
  auto session = co_await m_SessionManager->JoinLobby(entry, "");
  ConnectToSession(session);
}

engine::Task<void> XRINetworkGameManager::CreateAsync(std::string roomName, bool isPrivate, int playerCount) {
  co_await engine::OwnedBy(this);
  Utils::Log(std::string(k_DebugPrepend) + "Creating New Lobby: " + roomName + ".");
  if (!co_await AbleToConnect()) co_return;
  auto session = co_await m_SessionManager->CreateSession(roomName, isPrivate, playerCount);
  ConnectToSession(session);
}

void XRINetworkGameManager::CancelMatchmaking() { CancelAsync().Forget(); }

engine::Task<void> XRINetworkGameManager::CancelAsync() {
  // Moves the state away from Connecting before the leave is awaited. If the pending join then
  // returns no session, ConnectToSession sees that the attempt is over and only logs, so a cancel
  // does not show up as a connection failure.
  if (IsAuthenticated()) SetState(ConnectionState::Authenticated);
  engine::Ref<SessionManager> sm = m_SessionManager;
  if (sm) co_await sm->LeaveSession();
}

// The local branch changes no shared state itself. It shuts the network manager down, and
// LocalClientStopped does the clearing when the client's stop is reported.
void XRINetworkGameManager::Disconnect() {
  if (CurrentSessionType() == SessionType::LocalOnly) {
    LeaveLocalConnection();
    return;
  }
  DisconnectAsync().Forget();
}

engine::Task<void> XRINetworkGameManager::DisconnectAsync() {
  co_await engine::OwnedBy(this);
  engine::Ref<SessionManager> sm = m_SessionManager;
  // The flag stays up until the session has been left, so its subscribers are told after the leave
  // and not at the start of it.
  if (sm) co_await sm->LeaveSession();
  SetConnected(false);
  ResetStateAfterFailure();
  Utils::Log(std::string(k_DebugPrepend) + "Disconnected from Game.");
}

// The host's own address serves as both the connect address and the room code, so the code shown
// is what others enter to join. The return value says whether the host started; the Connected
// state follows with the local player's spawn.
bool XRINetworkGameManager::HostLocalConnection() {
  auto* nm = engine::net::NetworkManager::Singleton();
  if (!nm) return false;
  std::string address = GetLocalIPAddress();
  nm->connectAddress = address;
  ConnectedRoomName().set_Value("Local Room");
  ConnectedRoomCode() = address;
  return nm->StartHost();
}

// The caller must have put the host's address in connectAddress beforehand; it is used as it
// stands and shown as the room code.
bool XRINetworkGameManager::JoinLocalConnection() {
  auto* nm = engine::net::NetworkManager::Singleton();
  if (!nm) return false;
  ConnectedRoomName().set_Value("Local Room");
  ConnectedRoomCode() = nm->connectAddress;
  return nm->StartClient();
}

void XRINetworkGameManager::LeaveLocalConnection() {
  if (auto* nm = engine::net::NetworkManager::Singleton()) nm->Shutdown();
}

// Never fails outright. The loopback fallback still allows hosting, but only clients on the same
// device can reach that address.
std::string XRINetworkGameManager::GetLocalIPAddress() {
  std::string error;
  if (auto address = engine::net::LocalIPv4Address(kRouteProbeAddress, error)) return *address;
  Utils::LogWarning(std::string(k_DebugPrepend) + "Failed to get local IP: " + error);
  return "127.0.0.1";
}

void XRINetworkGameManager::ShowAllNetworkClients() {
  auto* nm = engine::net::NetworkManager::Singleton();
  if (!nm) return;
  for (auto id : nm->ConnectedClientsIds()) {
    auto* po = nm->PlayerObject(id);
    engine::Debug::Log(engine::fmt::Format("Client: {0}, {1}", id, po ? po->gameObject().name() : std::string()));
  }
}

// --- ConnectionToggler

void ConnectionToggler::OnEnable() {
  engine::Ref<ConnectionToggler> self(this);
  auto& connected = S().connected;
  m_ConnectedListener = connected.SubscribeScoped([self](const bool& online) {
    if (self) self->ToggleNetworkObjects(online);
  });
  // The subscription covers later changes; this call applies the value that holds right now, so
  // the objects are correct from the moment the component is enabled.
  ToggleNetworkObjects(connected.Value());
  m_Manager = engine::Ref(XRINetworkGameManager::Instance());
  // A failed attempt may leave the connected flag at false and so cause no change notice.
  // Listening for the failure itself puts the offline objects back in that case too.
  if (m_Manager)
    m_FailedListener = m_Manager->OnConnectionFailedAction.ConnectScoped([self](const std::string&) {
      if (self) self->ToggleNetworkObjects(false);
    });
}

void ConnectionToggler::OnDisable() {
  m_ConnectedListener.Reset();
  m_FailedListener.Reset();
}

// Empty references are skipped. An object placed in both lists ends up following the offline rule,
// because that loop runs last.
void ConnectionToggler::ToggleNetworkObjects(bool online) {
  for (auto& o : objectsToEnableOnline)
    if (o) o->SetActive(online);
  for (auto& o : objectsToEnableOffline)
    if (o) o->SetActive(!online);
}

}  // namespace XRMultiplayer
