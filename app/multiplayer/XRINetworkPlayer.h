/*
 * Declares a networked behaviour that keeps its shared state in five network variables, each built
 * with this object and a starting value, and its local state in plain fields beside them. Name,
 * colour and voice id leave through getters that return by value, while platform type and
 * self-mute are handed out as references to the variables themselves. Engine events arrive through
 * the protected overrides, and other code can follow changes through the public signals.
 */
#pragma once
// The networked player: one per connected participant on every device. The owner
// publishes name, colour, voice id, platform and self-mute, and drives the networked
// head and hands from its own tracked ones.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ObservableValue.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/services/VoiceService.h"

namespace XRMultiplayer {

// Forward declarations are enough here because the class holds these types only through
// engine::Ref; a source file that uses their members needs the full headers.
class PlayerNameTag;
class VoiceChatManager;

class XRINetworkPlayer : public engine::net::NetworkBehaviour {
 public:
  static constexpr float k_VoiceAmplitudeSpeed = 15.0f;
  static XRINetworkPlayer* LocalPlayer();

  XRINetworkPlayer();

  engine::Ref<engine::GameObject> head, leftHand, rightHand;
  // The name and the colour reach listeners by const reference, so a listener that keeps one past
  // the call should take a copy.
  engine::Signal<const std::string&> onNameUpdated;
  engine::Signal<const engine::Color&> onColorUpdated;
  engine::Signal<> onSpawnedLocal;
  engine::Signal<> onSpawnedAll;
  engine::Signal<XRINetworkPlayer*> onDisconnected;
  engine::ObservableValue<bool> squelched{false};

  bool m_UpdateObjectName = true;
  std::vector<engine::Ref<engine::GameObject>> m_handsObjects;
  engine::Ref<PlayerNameTag> m_PlayerNameTag;
  float m_VoicePositionUpdateTime = 0.1f;
  float m_VoiceUpdatePosotionDelta = 0.05f;

  // Builds a new string from the variable's current value, so a caller may keep it after the name
  // changes but has to ask again to see the new one.
  std::string playerName() const { return m_PlayerName.Value().str(); }
  engine::Color playerColor() const { return m_PlayerColor.Value(); }
  std::string playerVoiceId() const { return m_PlayerVoiceId.Value().str(); }
  // Reads a plain field, not a network variable, so the number belongs to this device's copy of
  // the player.
  float playerVoiceAmp() const { return m_VoiceAmplitudeCurrent; }
  engine::net::NetworkVariable<int>& platformType() { return m_PlatformType; }
  const engine::net::NetworkVariable<bool>& selfMutedVariable() const { return selfMuted; }
  engine::net::NetworkVariable<bool>& selfMutedVariable() { return selfMuted; }

  void SetHandOrigins(engine::Transform* left, engine::Transform* right);
  void SetVoiceId(const std::string& voiceId);
  void SetupVoicePlayer();
  void ToggleSquelch();
  void UpdatePlayerVoiceEnergy(float current);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void LateUpdate() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;
  virtual void SetupLocalPlayer();
  virtual void UpdateLocalPlayerColor(const engine::Color& color);
  virtual void UpdateLocalPlayerName(const std::string& name);

 private:
  void CommonSetup();
  void HandOverNameTag();
  void BindVoiceIfKnown();
  void UpdatePlayerName(const std::string& oldName, const std::string& currentName);
  void UpdatePlayerColor(const engine::Color& newColor);
  void SelfMutedChanged(bool muted);
  // Gives nullptr for an unset reference, so callers must check the result before using it.
  engine::Transform* Origin(const engine::Ref<engine::GameObject>& go) const { return go ? &go->transform() : nullptr; }

  engine::net::NetworkVariable<engine::net::FixedString128> m_PlayerVoiceId{this, ""};
  engine::net::NetworkVariable<engine::net::FixedString128> m_PlayerName{this, ""};
  engine::net::NetworkVariable<engine::Color> m_PlayerColor{this, engine::Color::white()};
  engine::net::NetworkVariable<int> m_PlatformType{this, 0};
  engine::net::NetworkVariable<bool> selfMuted{this, false};

  void SetVoiceAmplitudeDestination(float energy);
  float m_VoiceAmplitudeCurrent = 0;
  float m_VoiceAmplitudeDestination = 0;
  float m_VoicePositionCheckTimer = 0;
  engine::Vector3 m_PrevHeadPos;
  bool m_InitialConnected = false;
  bool m_IsLocalOwner = false;
  engine::Ref<engine::GameObject> m_LeftHandOrigin, m_RightHandOrigin, m_HeadOrigin;
  engine::Ref<VoiceChatManager> m_VoiceChat;
  std::shared_ptr<engine::services::VoiceParticipant> m_VoiceParticipant;
  // Members are destroyed in reverse order of declaration, so the connections from here down go
  // before the voice participant and the network variables above them. Keep them last.
  engine::ScopedConnection m_EnergyListener;
  engine::ScopedConnection m_NameChanged, m_ColorChanged, m_VoiceIdChanged;
  engine::ScopedConnection m_LocalNameSub, m_LocalColorSub, m_SelfMuteSub;
};

// Builds the player template: the networked object, the player, head and hands with
// owner-authoritative transforms, and the name tag on its own canvas. Registered with the network manager as "XRINetworkPlayer".
engine::GameObject* BuildNetworkPlayerTemplate();
inline constexpr const char* kPlayerTemplateName = "XRINetworkPlayer";

}  // namespace XRMultiplayer
