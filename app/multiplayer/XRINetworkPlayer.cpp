/*
 * Represents one connected player on every device, with different work for the owner and for the
 * other copies. The owner's copy writes name, color, voice id and mute state into networked
 * variables and moves its head and hands to the local rig. The other copies react to the
 * variables' change events and bind to the player's voice participant. Both kinds finish spawning
 * in CommonSetup, which registers the player with the game manager and announces it. The voice
 * level is eased in Update, which sleeps when there is nothing to do.
 */
#include "app/multiplayer/XRINetworkPlayer.h"

#include <algorithm>

#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/PlayerNameTag.h"
#include "app/multiplayer/SceneLookup.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/WorldCanvas.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/physics/Collider.h"
#include "platform/physics/LayerMask.h"
#include "platform/text/Format.h"
#include "platform/ui/Canvas.h"
#include "platform/xr/XRRig.h"

namespace XRMultiplayer {

namespace {
struct PlayerStatics {
  engine::Ref<XRINetworkPlayer> local;
  int platform = -1;  // decided once per process
};
PlayerStatics& PS() { return engine::Player::Current().Statics<PlayerStatics>(); }
}  // namespace

// Null before the local player spawns and after it despawns, and also when there is no current
// engine player.
XRINetworkPlayer* XRINetworkPlayer::LocalPlayer() {
  auto* p = engine::Player::CurrentOrNull();
  return p ? p->Statics<PlayerStatics>().local.get() : nullptr;
}

XRINetworkPlayer::XRINetworkPlayer() = default;

void XRINetworkPlayer::Awake() {
  m_VoiceChat = engine::Ref(engine::FindObjectOfType<VoiceChatManager>());
  m_VoicePositionCheckTimer = m_VoicePositionUpdateTime;
}

void XRINetworkPlayer::OnEnable() {
  engine::Ref<XRINetworkPlayer> self(this);
  m_NameChanged = m_PlayerName.OnValueChanged.ConnectScoped([self](const auto& o, const auto& n) {
    if (self) self->UpdatePlayerName(o.str(), n.str());
  });
  m_ColorChanged = m_PlayerColor.OnValueChanged.ConnectScoped([self](const auto&, const auto& n) {
    if (self) self->UpdatePlayerColor(n);
  });
  // A voice id that arrives after its participant joined the channel still binds.
  m_VoiceIdChanged = m_PlayerVoiceId.OnValueChanged.ConnectScoped([self](const auto&, const auto&) {
    if (self) self->BindVoiceIfKnown();
  });
}

void XRINetworkPlayer::OnDisable() {
  m_NameChanged.Reset();
  m_ColorChanged.Reset();
  m_VoiceIdChanged.Reset();
}

// The owner branch fills the networked values first, so that CommonSetup at the end announces the
// real name and color and not the defaults.
void XRINetworkPlayer::OnNetworkSpawn() {
  if (IsLocalPlayer()) {
    m_IsLocalOwner = true;
    // Registered before OnLocalClientStarted, because that call changes the connection state and
    // its subscribers may ask for LocalPlayer() straight away.
    PS().local = engine::Ref(this);
    if (auto* gm = XRINetworkGameManager::Instance()) gm->OnLocalClientStarted(OwnerClientId());
    auto& ps = PS();
    // A value of -1 means not decided yet. The result is kept in the shared state, so a later
    // spawn in the same app instance reuses it without reading the setting again.
    if (ps.platform < 0) {
      std::string runtime = player().setting("xr_runtime");
      ps.platform = runtime == "Oculus" ? 0 : runtime == "Android XR" ? 1 : 2;
    }
    m_PlatformType.set_Value(ps.platform);
    engine::Debug::Log(engine::fmt::Format("XRINetworkPlayer: Platform type set to {0}", ps.platform));
    if (auto* cam = FindXrOriginCamera()) {
      m_HeadOrigin = engine::Ref(&cam->gameObject());
      WakeSteps();
    } else engine::Debug::LogWarning("No XR Rig Available");
    // The rig's controllers carry the hands until a hand-pose source names its own, so what
    // the hands touch in the world (and what others see of them) follows the user's hands.
    using engine::xr::XRController;
    using engine::xr::XRNode;
    // An origin already supplied through SetHandOrigins wins; the controller only fills an empty
    // slot.
    if (!m_LeftHandOrigin)
      if (auto* c = XRController::ForNode(XRNode::LeftHand)) m_LeftHandOrigin = engine::Ref(&c->gameObject());
    if (!m_RightHandOrigin)
      if (auto* c = XRController::ForNode(XRNode::RightHand)) m_RightHandOrigin = engine::Ref(&c->gameObject());
    SetupLocalPlayer();
  } else {
    // A copy that arrives with its voice id already set, after its participant joined
    // this listener's channel, gets no id change and no participant notice: bind now.
    BindVoiceIfKnown();
  }
  CommonSetup();
}

// Does nothing for the owner, who binds through SetVoiceId, or while the id or the participant is
// still unknown. It can therefore be called on spawn and on each id change, in whichever order the
// two arrive.
void XRINetworkPlayer::BindVoiceIfKnown() {
  if (IsOwner() || playerVoiceId().empty() || !m_VoiceChat) return;
  if (m_VoiceChat->GetVoiceParticipantById(playerVoiceId())) SetupVoicePlayer();
}

void XRINetworkPlayer::SetupLocalPlayer() {
  for (auto& h : m_handsObjects)
    if (h) h->SetActive(false);
  // The current values are copied by hand first; the subscriptions below carry over later changes.
  m_PlayerColor.set_Value(XRINetworkGameManager::LocalPlayerColor().Value());
  m_PlayerName.set_Value(XRINetworkGameManager::LocalPlayerName().Value());
  engine::Ref<XRINetworkPlayer> self(this);
  m_LocalColorSub = XRINetworkGameManager::LocalPlayerColor().SubscribeScoped([self](const engine::Color& c) {
    if (self) self->UpdateLocalPlayerColor(c);
  });
  m_LocalNameSub = XRINetworkGameManager::LocalPlayerName().SubscribeScoped([self](const std::string& n) {
    if (self) self->UpdateLocalPlayerName(n);
  });
  if (m_VoiceChat) {
    // Connected before ToggleSelfMute, so that a mute change made by that call already reaches
    // SelfMutedChanged and is replicated.
    m_SelfMuteSub = m_VoiceChat->selfMuted().SubscribeScoped([self](const bool& m) {
      if (self) self->SelfMutedChanged(m);
    });
    m_VoiceChat->ToggleSelfMute(true, true);
  }
  onSpawnedLocal.Invoke();
}

void XRINetworkPlayer::CommonSetup() {
  // Comes first so that the id is in the manager's list by the time the spawn events run.
  if (auto* gm = XRINetworkGameManager::Instance()) gm->PlayerJoined(OwnerClientId());
  onColorUpdated.Invoke(playerColor());
  // Passing the name through the change handler gives an already named player the same treatment
  // as one whose name arrives later, including the joined message.
  UpdatePlayerName("", playerName());
  HandOverNameTag();
  onSpawnedAll.Invoke();
}

void XRINetworkPlayer::HandOverNameTag() {
  auto* tag = m_PlayerNameTag.get();
  if (!tag) return;
  auto* worldCanvas = WorldCanvas::Find();
  if (!worldCanvas) {
    tag->SetupNameTag(this);  // stays where the template put it
    return;
  }
  // Found before the hand-over re-parents the tag away from it.
  auto* ownCanvas = tag->gameObject().GetComponentInParent<engine::ui::Canvas>();
  // The tag moves to the shared canvas, which leaves the canvas it came with empty; that one is
  // destroyed below if it belongs to this player.
  worldCanvas->SetupPlayerNameTag(this, tag);
  // Only the template's canvas under this player: never the tag's own object, never a scene canvas.
  if (ownCanvas && &ownCanvas->gameObject() != &tag->gameObject() && ownCanvas->transform().IsChildOf(&transform()))
    engine::Object::Destroy(&ownCanvas->gameObject());
}

void XRINetworkPlayer::UpdatePlayerName(const std::string&, const std::string& currentName) {
  onNameUpdated.Invoke(currentName);
  // The joined message waits for the first name that is not empty and is shown once. With the
  // names "", "Ann", "Bob" in turn, the first shows nothing, the second shows that Ann joined, and
  // the third is just a rename. The local player gets no message about itself.
  if (!m_InitialConnected && !currentName.empty()) {
    m_InitialConnected = true;
    if (!IsLocalPlayer()) PlayerHudNotification::Show("<b>" + Utils::EscapeRichText(currentName) + "</b> joined", 3);
  }
  if (m_UpdateObjectName) gameObject().set_name(currentName);
}

void XRINetworkPlayer::UpdatePlayerColor(const engine::Color& newColor) { onColorUpdated.Invoke(newColor); }
void XRINetworkPlayer::UpdateLocalPlayerColor(const engine::Color& color) {
  // The local settings can change at any time, so ownership is tested again before the networked
  // value is written.
  if (IsOwner()) m_PlayerColor.set_Value(color);
}
void XRINetworkPlayer::UpdateLocalPlayerName(const std::string& name) {
  if (IsOwner()) m_PlayerName.set_Value(name);
}
void XRINetworkPlayer::SelfMutedChanged(bool muted) {
  if (IsOwner()) selfMuted.set_Value(muted);
}

void XRINetworkPlayer::Update() {
  // Only the owner's copy has a head origin: the other copies, one per other player on every
  // device, stop at that test.
  auto* headOrigin = m_HeadOrigin.get();
  auto* gm = headOrigin ? XRINetworkGameManager::Instance() : nullptr;
  if (headOrigin && gm && gm->positionalVoiceChat && IsOwner()) {
    if (engine::Time::time() > m_VoicePositionCheckTimer) {
      // The due time advances by one interval and is not set to the current time, so a late frame
      // does not push back the checks after it.
      m_VoicePositionCheckTimer += m_VoicePositionUpdateTime;
      engine::Vector3 pos = headOrigin->transform().position();
      if (engine::Vector3::Distance(pos, m_PrevHeadPos) > m_VoiceUpdatePosotionDelta) {
        // Stored only when the threshold is passed. Slow drift therefore adds up against the last
        // position sent and is reported in the end, instead of being lost in small steps.
        m_PrevHeadPos = pos;
        if (m_VoiceChat) m_VoiceChat->Set3DAudio(headOrigin->transform());
      }
    }
  }
  // Without a head origin, a level at its destination is all there is and stays as it is until
  // the destination moves or the origin is set (both wake this step).
  if (!headOrigin && m_VoiceAmplitudeCurrent == m_VoiceAmplitudeDestination) return SleepStep();
  // Covers a fraction of the remaining gap per frame, so the level slows as it nears its
  // destination. From 0.2 towards 1 with a step of 0.25 it moves to 0.4. On a long frame the step
  // can exceed 1 and overshoot: with 1.5 the sum is 1.4, which the clamp brings back to 1.
  float step = static_cast<float>(engine::Time::deltaTime()) * k_VoiceAmplitudeSpeed;
  m_VoiceAmplitudeCurrent = std::clamp(m_VoiceAmplitudeCurrent + (m_VoiceAmplitudeDestination - m_VoiceAmplitudeCurrent) * step, 0.0f, 1.0f);
}

// Writes the rig's pose into the player's own parts on the owner's copy only. A pair with either
// side missing is skipped and keeps its last pose.
void XRINetworkPlayer::LateUpdate() {
  if (!IsOwner()) return;
  auto copy = [](const engine::Ref<engine::GameObject>& to, const engine::Ref<engine::GameObject>& from) {
    if (to && from) to->transform().SetPositionAndRotation(from->transform().position(), from->transform().rotation());
  };
  copy(head, m_HeadOrigin);
  copy(leftHand, m_LeftHandOrigin);
  copy(rightHand, m_RightHandOrigin);
}

// Replaces both origins at once. Passing null for a hand clears its origin, after which LateUpdate
// no longer moves that hand.
void XRINetworkPlayer::SetHandOrigins(engine::Transform* left, engine::Transform* right) {
  m_LeftHandOrigin = engine::Ref(left ? &left->gameObject() : nullptr);
  m_RightHandOrigin = engine::Ref(right ? &right->gameObject() : nullptr);
}

void XRINetworkPlayer::OnNetworkDespawn() {
  auto& ps = PS();
  // Cleared only if it still points at this object, so the despawn of another player's copy leaves
  // the local reference alone.
  if (ps.local.getEvenIfDestroying() == this) ps.local.reset();
  PlayerHudNotification::Show(engine::fmt::Format("<b>{0}</b> left", Utils::EscapeRichText(playerName())), 3);
  onDisconnected.Invoke(this);
}

void XRINetworkPlayer::OnDestroy() {
  if (m_IsLocalOwner) {
    m_LocalNameSub.Reset();
    m_LocalColorSub.Reset();
    m_SelfMuteSub.Reset();
  } else {
    auto* nm = engine::net::NetworkManager::Singleton();
    auto* gm = XRINetworkGameManager::Instance();
    // Individual leaves are reported only while this client is still connected. When its own
    // connection ends, LocalClientStopped empties the whole list, and a report per player would
    // then only log unknown ids.
    if (nm && gm && nm->IsConnectedClient()) gm->PlayerLeft(OwnerClientId());
  }
  m_EnergyListener.Reset();
  m_ColorChanged.Reset();
}

void XRINetworkPlayer::SetVoiceId(const std::string& voiceId) {
  if (!IsOwner()) return;
  // Written before SetupVoicePlayer, which looks the participant up by this id.
  m_PlayerVoiceId.set_Value(voiceId);
  SetupVoicePlayer();
  auto* gm = XRINetworkGameManager::Instance();
  if (gm && gm->positionalVoiceChat && m_HeadOrigin && m_VoiceChat) m_VoiceChat->Set3DAudio(m_HeadOrigin->transform());
}

void XRINetworkPlayer::SetupVoicePlayer() {
  if (!m_VoiceChat) return;
  // Dropped before the new lookup, so rebinding never leaves the old participant feeding the voice
  // level.
  m_EnergyListener.Reset();
  m_VoiceParticipant = m_VoiceChat->GetVoiceParticipantById(playerVoiceId());
  if (m_VoiceParticipant) {
    engine::Ref<XRINetworkPlayer> self(this);
    // The handler is stored in the participant's own signal. A shared pointer captured there would
    // make the participant keep itself alive, so the handler holds a weak one and locks it for
    // each call.
    std::weak_ptr<engine::services::VoiceParticipant> weak = m_VoiceParticipant;
    m_EnergyListener = m_VoiceParticipant->ParticipantPropertyChanged.ConnectScoped([self, weak] {
      auto p = weak.lock();
      if (self && p) self->SetVoiceAmplitudeDestination(p->audioEnergy());
    });
  } else {
    engine::Debug::LogWarning("No Participant with id: " + playerVoiceId());
  }
  auto& map = VoiceChatManager::m_PlayersDictionary();
  // Runs even when no participant was found, and adds the player once per voice id.
  if (!map.count(playerVoiceId())) VoiceChatManager::AddNewVoicePlayer(playerVoiceId(), this);
}

// Mutes this player for the local listener. Without a bound participant the flag is left
// unchanged, so it does not claim a mute that was not applied.
void XRINetworkPlayer::ToggleSquelch() {
  if (!m_VoiceParticipant) return;
  squelched.set_Value(!squelched.Value());
  m_VoiceParticipant->SetLocalMute(squelched.Value());
}

void XRINetworkPlayer::UpdatePlayerVoiceEnergy(float current) { SetVoiceAmplitudeDestination(current); }

void XRINetworkPlayer::SetVoiceAmplitudeDestination(float energy) {
  m_VoiceAmplitudeDestination = std::clamp(energy, 0.0f, 1.0f);
  // Needed because Update puts itself to sleep once the level has reached its destination; without
  // the wake a new destination would not be followed.
  WakeSteps();
}

// Builds the player object in code: a root with the network identity and the player component, and
// three child parts with their own network transforms, so that head and hands replicate
// separately. The root's name and its prefab name are the same constant and need to stay equal.
engine::GameObject* BuildNetworkPlayerTemplate() {
  auto* root = engine::GameObject::Create(kPlayerTemplateName);
  root->AddComponent<engine::net::NetworkObject>()->prefabName = kPlayerTemplateName;
  auto* player = root->AddComponent<XRINetworkPlayer>();
  auto part = [&](const char* name) {
    auto* go = engine::GameObject::Create(name);
    go->transform().SetParent(&root->transform(), false);
    go->AddComponent<engine::net::NetworkTransform>();
    return go;
  };
  player->head = engine::Ref(part("Head"));
  player->leftHand = engine::Ref(part("Left Hand"));
  player->rightHand = engine::Ref(part("Right Hand"));
  // What a hand touches in the world (a finish bell, say) knows it for a hand by its tag.
  for (auto& hand : {player->leftHand, player->rightHand}) {
    hand->tag = "PlayerHand";
    hand->layer = engine::LayerMask::kIgnoreRaycast;
    auto* touch = hand->AddComponent<engine::SphereCollider>();
    touch->radius = 0.06f;
    // As a trigger, the hand reports contact without pushing what it touches, and its layer keeps
    // it out of ordinary raycasts.
    touch->isTrigger = true;
  }
  player->m_PlayerNameTag = engine::Ref(BuildPlayerNameTag(root->transform()));
  return root;
}

}  // namespace XRMultiplayer
