/*
 * Declares a behaviour that holds the settings, state and event subscriptions of one voice
 * connection. Callers choose distances and fade through plain setters, then watch mute and status
 * through observables they can read but not write. Players are registered by participant id
 * through static functions, and the map and microphone flag behind them belong to no single
 * instance. Service work such as login, join and leave is declared as tasks, kept private behind
 * Disconnect and Reconnect.
 */
#pragma once
// The framework's proximity voice chat: one positional channel per shared session,
// driven by the shared connection state; ties voice participants to networked players.
#include <map>
#include <memory>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/ObservableValue.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/math/Math.h"
#include "platform/services/VoiceService.h"

namespace XRMultiplayer {

// Declarations suffice here: the player appears as a pointer or Ref, and a scoped enum has a fixed
// underlying type, so it can be passed by value before its values are known.
class XRINetworkPlayer;
enum class ConnectionState;

class VoiceChatManager : public engine::Behaviour {
 public:
  static constexpr const char* k_MicrophonePersmissionDialogue = "Microphone Permissions Required.";
  // The colour tag closes before the trailing space, so the tint covers the bracketed name and not
  // the message that follows.
  static constexpr const char* k_DebugPrepend = "<color=#0CFAFA>[Voice Chat Manager]</color> ";

  static engine::ObservableValue<bool>& s_HasMicrophonePermission();
  // Keyed by participant id, so one id maps to at most one player. The returned reference is the
  // live map, and changes made through it are seen by other users.
  static std::map<std::string, engine::Ref<XRINetworkPlayer>>& m_PlayersDictionary();
  static void ResetStatics();

  int m_AudibleDistance = 32;
  int m_ConversationalDistance = 7;
  float m_AudioFadeIntensity = 1.0f;
  engine::services::AudioFadeModel m_AudioFadeModel = engine::services::AudioFadeModel::LinearByDistance;
  engine::Vector2 m_MinMaxVoiceOutputVolume{-10, 10};
  engine::Vector2 m_MinMaxVoiceInputVolume{-10, 10};
  engine::services::ChatCapability m_ChatCapability = engine::services::ChatCapability::AudioOnly;
  // At 10, reports are about 100 ms apart.
  int m_UpdateFrequency = 10;  // participant property reports per second

  // The channel properties; they take effect at the next channel join.
  int AudibleDistance() const { return m_AudibleDistance; }
  // The setters store the value as given, without clamping it or comparing the two distances.
  void set_AudibleDistance(int v) { m_AudibleDistance = v; }
  int ConversationalDistance() const { return m_ConversationalDistance; }
  void set_ConversationalDistance(int v) { m_ConversationalDistance = v; }
  float AudioFadeIntensity() const { return m_AudioFadeIntensity; }
  void set_AudioFadeIntensity(float v) { m_AudioFadeIntensity = v; }
  // This method shares its name with the enum and hides it inside the class, which is why the
  // field and the setter spell out the full namespace.
  engine::services::AudioFadeModel AudioFadeModel() const { return m_AudioFadeModel; }
  void set_AudioFadeModel(engine::services::AudioFadeModel v) { m_AudioFadeModel = v; }

  // Returned as const references: a caller can observe the value but not change it, and must not
  // keep the reference longer than this object.
  const engine::ObservableValue<bool>& selfMuted() const { return m_SelfMuted; }
  const engine::ObservableValue<std::string>& connectionStatus() const { return m_ConnectionStatus; }
  bool connectedToRoom() const { return m_ConnectedToRoom; }
  bool initialized() const { return m_IsInitialized; }
  const std::string& currentLobbyId() const { return m_CurrentLobbyId; }

  void ToggleSelfMute(bool setManual = false, bool mutedOverrideValue = false);
  void SetInputVolume(float volume);
  void SetOutputVolume(float volume);
  void Set3DAudio(engine::Transform& localPlayerHeadTransform);
  // The result shares ownership, so a participant stays in memory while a caller still holds it.
  std::shared_ptr<engine::services::VoiceParticipant> GetVoiceParticipantById(const std::string& participantPlayerId) const;
  static void AddNewVoicePlayer(const std::string& participantID, XRINetworkPlayer* networkPlayer);
  static void RemoveVoicePlayer(const std::string& participantID);
  void Disconnect();
  void Reconnect();
  void DebugParticipants();

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void ConnectionStateChanged(ConnectionState state);
  void ConnectedChanged(bool connected);
  void Initialize();
  engine::Task<void> InitializeServiceAsync();
  engine::Routine RequestPermission();
  void PermissionGranted();
  engine::Task<void> LoginAsync();
  engine::Task<void> JoinChannelAsync();
  engine::Task<void> LeaveAsync();
  engine::Task<void> ReconnectAsync();
  void Logout();
  void OnLoggedIn();
  void OnParticipantAdded(const std::string& channel, std::shared_ptr<engine::services::VoiceParticipant> p);
  void OnParticipantRemoved(const std::string& channel, std::shared_ptr<engine::services::VoiceParticipant> p);
  bool ClientConnected() const;
  void Status(const std::string& text) { m_ConnectionStatus.set_Value(text); }

  engine::ObservableValue<bool> m_SelfMuted{false};
  engine::ObservableValue<std::string> m_ConnectionStatus{""};
  std::shared_ptr<engine::services::VoiceParticipant> m_LocalParticpant;
  std::string m_CurrentLobbyId;
  bool m_ConnectedToRoom = false;
  bool m_IsInitialized = false;
  // Kept as members so that the subscriptions last beyond the function that makes them and end
  // with this object at the latest.
  engine::ScopedConnection m_StateSub, m_ConnectedSub;
  engine::ScopedConnection m_LoggedInSub, m_AddedSub, m_RemovedSub;
};

}  // namespace XRMultiplayer
