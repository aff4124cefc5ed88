/*
 * Keeps the voice service in step with the game connection. The first Authenticated state starts
 * the service and the microphone permission check; after that, a connected game logs in, the login
 * event joins a positional channel named after the session id, and a lost connection logs out.
 * Participant events, not the join call, decide when m_ConnectedToRoom is set. m_CurrentLobbyId
 * links the steps: login stores it, and joining, participant lookup and 3D audio use it. The
 * permission flag and the map of voice players are kept with the current engine player rather than
 * in the component.
 */
#include "app/multiplayer/VoiceChatManager.h"

#include <algorithm>
#include <cmath>

#include "app/multiplayer/OfflinePlayerAvatar.h"
#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/services/Permissions.h"
#include "platform/text/Format.h"

namespace XRMultiplayer {

using engine::services::VoiceClient;
using engine::services::VoiceParticipant;

namespace {
struct VoiceStatics {
  engine::ObservableValue<bool> hasPermission{false};
  std::map<std::string, engine::Ref<XRINetworkPlayer>> players;
};
VoiceStatics& VS() { return engine::Player::Current().Statics<VoiceStatics>(); }
std::string Tag(const std::string& text) { return std::string(VoiceChatManager::k_DebugPrepend) + text; }
std::string ErrorText(const std::exception_ptr& error) { return engine::ErrorMessage(error); }
}  // namespace

engine::ObservableValue<bool>& VoiceChatManager::s_HasMicrophonePermission() { return VS().hasPermission; }
std::map<std::string, engine::Ref<XRINetworkPlayer>>& VoiceChatManager::m_PlayersDictionary() { return VS().players; }
void VoiceChatManager::ResetStatics() {
  VS().hasPermission.Reset(false);
  VS().players.clear();
}

void VoiceChatManager::Awake() { m_ConnectedToRoom = false; }

void VoiceChatManager::OnEnable() {
  engine::Ref<VoiceChatManager> self(this);
  m_StateSub = XRINetworkGameManager::CurrentConnectionState().SubscribeScoped([self](const ConnectionState& s) {
                     if (self) self->ConnectionStateChanged(s);
                   });
  m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([self](const bool& c) {
    if (self) self->ConnectedChanged(c);
  });
}

void VoiceChatManager::OnDisable() {
  // While off, connection changes neither sign in nor out; voice keeps running.
  m_StateSub.Reset();
  m_ConnectedSub.Reset();
}

// The voice client's events are dropped here and not in OnDisable, so a disabled component still
// follows logins and participants.
void VoiceChatManager::OnDestroy() {
  m_LoggedInSub.Reset();
  m_AddedSub.Reset();
  m_RemovedSub.Reset();
}

void VoiceChatManager::ConnectionStateChanged(ConnectionState state) {
  // Authenticated can be reported again later; the flag keeps the service from being started and
  // its events from being connected a second time.
  if (state != ConnectionState::Authenticated || m_IsInitialized) return;
  Initialize();
}

void VoiceChatManager::Initialize() {
  Utils::Log(Tag("Initializing Voice Chat"));
  Status("Initializing Voice Service");
  // Set before the asynchronous start, so it means that initialization has begun, not that the
  // service is ready. The permission check below does not wait for the service either.
  m_IsInitialized = true;
  InitializeServiceAsync().Forget();
  if (engine::android::Permissions::For(player()).HasUserAuthorizedPermission(engine::android::kRecordAudio))
    PermissionGranted();
  else
    StartRoutine(RequestPermission());
}

engine::Task<void> VoiceChatManager::InitializeServiceAsync() {
  co_await engine::OwnedBy(this);
  engine::Ref<VoiceChatManager> self(this);
  auto& client = VoiceClient::Current();
  std::exception_ptr error;
  try {
    co_await client.InitializeAsync();
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    Utils::LogError(Tag("Voice service initialization failed.\n\n" + ErrorText(error)));
    co_return;
  }
  Status("Voice Service Initialized");
  // The events are connected only after a successful start; a failure has already returned above.
  m_LoggedInSub = client.LoggedIn.ConnectScoped([self] {
    if (self) self->OnLoggedIn();
  });
  m_AddedSub = client.ParticipantAdded.ConnectScoped([self](const std::string& ch, std::shared_ptr<VoiceParticipant> p) {
    if (self) self->OnParticipantAdded(ch, std::move(p));
  });
  m_RemovedSub = client.ParticipantRemoved.ConnectScoped([self](const std::string& ch, std::shared_ptr<VoiceParticipant> p) {
    if (self) self->OnParticipantRemoved(ch, std::move(p));
  });
}

// Shows the notice, waits a second and then asks the system. The answer arrives in a callback,
// possibly much later, so the callback tests its reference to this component first. A refusal
// leaves the permission flag as it was.
engine::Routine VoiceChatManager::RequestPermission() {
  Utils::Log(Tag("Requesting Microphone Permissions"));
  PlayerHudNotification::Show("Requesting Microphone Permissions", 3);
  co_await engine::WaitSeconds{1};
  engine::Ref<VoiceChatManager> self(this);
  engine::android::Permissions::For(player()).RequestUserPermission(engine::android::kRecordAudio, [self](bool granted) {
    if (!self) return;
    if (granted) self->PermissionGranted();
    else PlayerHudNotification::Show("Microphone Permissions Denied", 3);
  });
}

// Reached both from a fresh grant and when the permission was already held at initialization, so
// the notice appears in either case.
void VoiceChatManager::PermissionGranted() {
  Utils::Log(Tag("Microphone Permissions Granted"));
  s_HasMicrophonePermission().set_Value(true);
  PlayerHudNotification::Show("Microphone Permissions Granted", 3);
}

void VoiceChatManager::ConnectedChanged(bool connected) {
  if (!m_IsInitialized) return;
  if (connected) LoginAsync().Forget();
  else Logout();
}

bool VoiceChatManager::ClientConnected() const {
  auto* nm = engine::net::NetworkManager::For(player());
  return nm && nm->IsConnectedClient();
}

// Stores the session id before logging in, because OnLoggedIn starts the join and the join reads
// that id. Without a current session the id is empty. An existing login is ended first, and if the
// client still reports being logged in after that, the method gives up with a warning.
engine::Task<void> VoiceChatManager::LoginAsync() {
  co_await engine::OwnedBy(this);
  auto& client = VoiceClient::Current();
  std::string displayName = XRINetworkGameManager::AuthenicationId();
  auto* gm = XRINetworkGameManager::Instance();
  auto* sm = gm ? gm->sessionManager() : nullptr;
  m_CurrentLobbyId = sm && sm->currentSession() ? sm->currentSession()->id() : std::string();
  if (client.isLoggedIn()) {
    Utils::Log(Tag("Logging out of Voice Chat"));
    Status("Logging out of Voice Chat");
    co_await client.LogoutAsync();
  }
  if (client.isLoggedIn()) {
    Utils::LogWarning(Tag("Attempting to login to voice chat while already logged in."));
    co_return;
  }
  Utils::Log(Tag("Logging In to room " + m_CurrentLobbyId + " as " + displayName));
  Status("Logging In To Voice Service");
  co_await client.LoginAsync(displayName, m_UpdateFrequency);
}

void VoiceChatManager::OnLoggedIn() {
  // The event alone is not enough: the client may have been logged out again by the time it is
  // handled.
  if (!VoiceClient::For(player()).isLoggedIn()) return;
  Utils::Log(Tag("Local User Logged In to Voice Chat."));
  Status("Joining Voice Channel");
  JoinChannelAsync().Forget();
}

engine::Task<void> VoiceChatManager::JoinChannelAsync() {
  co_await engine::OwnedBy(this);
  // Refuses a second join while already in a channel, as well as a join without a game connection;
  // both cases log the same warning.
  if (m_ConnectedToRoom || !ClientConnected()) {
    Utils::LogWarning(Tag("Failed to join Voice Chat, Player is not connected to a game"));
    co_return;
  }
  engine::services::Channel3DProperties props{m_AudibleDistance, m_ConversationalDistance, m_AudioFadeIntensity, m_AudioFadeModel};
  Utils::Log(engine::fmt::Format("{0}Joining Voice Channel: {1}, properties: {2}", k_DebugPrepend, m_CurrentLobbyId,
                                 engine::fmt::Format("(audible {0}, conversational {1}, fade {2})", props.audibleDistance,
                                                     props.conversationalDistance, props.audioFadeIntensity)));
  co_await VoiceClient::Current().JoinPositionalChannelAsync(m_CurrentLobbyId, m_ChatCapability, props);
  // The game connection can drop while the join is awaited, so it is tested again and the channel
  // just joined is left.
  if (!ClientConnected()) co_await LeaveAsync();
}

// Handles the local participant and the others differently. The local one marks the room as
// joined, starts unmuted and passes its voice id to the local network player. For another
// participant, the network players in the scene are searched for the same voice id, and a match
// sets up its voice.
void VoiceChatManager::OnParticipantAdded(const std::string& channel, std::shared_ptr<VoiceParticipant> p) {
  if (channel != m_CurrentLobbyId) return;
  if (p->isSelf()) {
    m_LocalParticpant = p;
    m_ConnectedToRoom = true;
    m_SelfMuted.set_Value(false);
    if (auto* local = XRINetworkPlayer::LocalPlayer()) local->SetVoiceId(p->playerId());
    Utils::Log(Tag("Joined Voice Channel: " + m_CurrentLobbyId));
    Status("Joined Voice Channel");
    PlayerHudNotification::Show("Joined Voice Chat", 3);
    return;
  }
  Utils::Log(Tag("Non-Local Player Joined Voice Channel: " + p->playerId()));
  for (auto* np : engine::FindObjectsOfType<XRINetworkPlayer>())
    if (np->playerVoiceId() == p->playerId()) np->SetupVoicePlayer();
}

void VoiceChatManager::OnParticipantRemoved(const std::string& channel, std::shared_ptr<VoiceParticipant> p) {
  // The channel is not compared with m_CurrentLobbyId as it is on joining: LoginAsync stores the
  // new session id before logging out, so a removal from the previous channel can arrive under the
  // old id and must still clear the state below.
  RemoveVoicePlayer(p->playerId());
  if (p->isSelf()) {
    Utils::Log(Tag("Left Voice Channel: " + channel));
    Status("Left Voice Channel");
    m_ConnectedToRoom = false;
    m_LocalParticpant.reset();
    PlayerHudNotification::Show("Voice Chat Disconnected", 3);
  }
}

engine::Task<void> VoiceChatManager::LeaveAsync() {
  Status("Leaving current channel");
  co_await VoiceClient::Current().LeaveAllChannelsAsync();
}

// Leaves the channels but keeps the login, so a later Reconnect can go straight to joining.
void VoiceChatManager::Disconnect() { LeaveAsync().Forget(); }

void VoiceChatManager::Reconnect() {
  if (XRINetworkGameManager::CurrentSessionType() == SessionType::LocalOnly) {
    Utils::LogWarning(Tag("Cannot reconnect in Local Only session."));
    return;
  }
  ReconnectAsync().Forget();
}

engine::Task<void> VoiceChatManager::ReconnectAsync() {
  co_await engine::OwnedBy(this);
  Status("Leaving current channel");
  co_await VoiceClient::Current().LeaveAllChannelsAsync();
  if (VoiceClient::Current().isLoggedIn()) {
    // JoinChannelAsync refuses while m_ConnectedToRoom is set. On this path OnParticipantRemoved
    // clears it for the local participant, so that event has to be handled before the join starts.
    co_await JoinChannelAsync();
  } else {
    Status("Reconnecting to Voice Chat");
    co_await LoginAsync();
  }
}

void VoiceChatManager::Logout() {
  Utils::Log(Tag("Logging out of Voice Chat."));
  auto& client = VoiceClient::For(player());
  if (client.isLoggedIn() && m_ConnectedToRoom) {
    // Cleared at once instead of waiting for the removal event, because the leave and logout below
    // are started without being awaited.
    m_ConnectedToRoom = false;
    client.LeaveAllChannelsAsync().Forget();
    client.LogoutAsync().Forget();
  }
  m_PlayersDictionary().clear();
}

void VoiceChatManager::ToggleSelfMute(bool setManual, bool mutedOverrideValue) {
  bool permission = s_HasMicrophonePermission().Value();
  // Without permission the result is false whatever was asked, and the permission notice follows
  // at the end. With permission, setManual takes the given value and otherwise the current state
  // is flipped.
  bool next = !permission ? false : setManual ? mutedOverrideValue : !m_SelfMuted.Value();
  m_SelfMuted.set_Value(next);
  auto& client = VoiceClient::For(player());
  // In a distributed session with a voice login the input device itself is muted. In the remaining
  // cases the offline avatar receives the state, provided there is permission.
  if (XRINetworkGameManager::CurrentSessionType() == SessionType::DistributedAuthority && client.isLoggedIn()) {
    if (next) client.MuteInputDevice();
    else client.UnmuteInputDevice();
  } else if (permission) {
    OfflinePlayerAvatar::SetMuted(next);
  }
  if (!permission) PlayerHudNotification::Show(k_MicrophonePersmissionDialogue, 3);
}

// Clamps the volume, cuts it to a whole number for the device and also sets the mute state.
// Anything within 0.05 of the minimum mutes: with a minimum of 0, 0.04 mutes, while 0.9 is sent as
// 0 yet unmutes. Raising the volume therefore ends a manual mute. The minimum must not exceed the
// maximum, as std::clamp requires.
void VoiceChatManager::SetInputVolume(float volume) {
  float v = std::clamp(volume, m_MinMaxVoiceInputVolume.x, m_MinMaxVoiceInputVolume.y);
  VoiceClient::For(player()).SetInputDeviceVolume(static_cast<int>(std::trunc(v)));
  ToggleSelfMute(true, v <= m_MinMaxVoiceInputVolume.x + 0.05f);
}

void VoiceChatManager::SetOutputVolume(float volume) {
  float v = std::clamp(volume, m_MinMaxVoiceOutputVolume.x, m_MinMaxVoiceOutputVolume.y);
  VoiceClient::For(player()).SetOutputDeviceVolume(static_cast<int>(std::trunc(v)));
}

void VoiceChatManager::Set3DAudio(engine::Transform& head) {
  auto& client = VoiceClient::For(player());
  auto channels = client.transmittingChannels();
  // The position is sent only when the first transmitting channel is the current session's. The
  // empty test must stay before front(), which is undefined on an empty list.
  if (!client.isLoggedIn() || client.activeChannels().empty() || channels.empty() || channels.front() != m_CurrentLobbyId) return;
  // The head position is given twice, so the voice is heard from and the listener placed at the
  // same point.
  client.Set3DPosition({head.position(), head.position(), head.forward(), head.up(), m_CurrentLobbyId, true});
}

std::shared_ptr<VoiceParticipant> VoiceChatManager::GetVoiceParticipantById(const std::string& id) const {
  const auto* ch = VoiceClient::For(player()).channel(m_CurrentLobbyId);
  if (!ch) return nullptr;
  for (auto& p : ch->participants)
    if (p->playerId() == id) return p;
  return nullptr;
}

void VoiceChatManager::AddNewVoicePlayer(const std::string& participantID, XRINetworkPlayer* networkPlayer) {
  auto& map = m_PlayersDictionary();
  // The first player registered under an id stays; a later one with the same id is ignored with a
  // warning.
  if (map.count(participantID)) {
    Utils::LogWarning(Tag("Attempting to load multiple players with same id " + participantID));
    return;
  }
  map[participantID] = engine::Ref(networkPlayer);
}

void VoiceChatManager::RemoveVoicePlayer(const std::string& participantID) {
  auto* local = XRINetworkPlayer::LocalPlayer();
  // The local player's entry stays in the map here; Logout clears it with the rest. Erasing an id
  // that was not registered does nothing.
  if (local && local->playerVoiceId() == participantID) {
    Utils::Log(Tag("Local Player Left Voice Chat."));
    return;
  }
  m_PlayersDictionary().erase(participantID);
}

void VoiceChatManager::DebugParticipants() {
  std::string line = Tag("[Room Type: Positional\n[Room Code: " + m_CurrentLobbyId + "]");
  if (const auto* ch = VoiceClient::For(player()).channel(m_CurrentLobbyId))
    for (auto& p : ch->participants)
      line += engine::fmt::Format("\n[ParticipantID: {0}]\n[AudioEnergy: {1}]", p->playerId(), p->audioEnergy());
  Utils::Log(line);
}

}  // namespace XRMultiplayer
