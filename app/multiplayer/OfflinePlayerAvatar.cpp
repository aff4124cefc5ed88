/*
 * Drives the avatar shown while the user is offline. LateUpdate copies the pose of the XR origin's
 * camera to the head, and Update turns microphone samples into a smoothed level that moves the
 * mouth and is published in voiceAmp. The muted and voiceAmp values live in the current player's
 * statics, so they are shared beyond a single avatar. Subscriptions made in OnEnable start the
 * microphone, recolour the head and hide the avatar on connection.
 */
#include "app/multiplayer/OfflinePlayerAvatar.h"

#include <algorithm>
#include <memory>

#include "app/multiplayer/SceneLookup.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/services/Permissions.h"

namespace XRMultiplayer {

namespace {
struct OfflineStatics {
  engine::ObservableValue<bool> muted{false};
  engine::ObservableValue<float> voiceAmp{0.0f};
};

constexpr const char* kDefaultMicrophone = "Default Microphone";

bool MicPermitted() {
  return engine::android::Permissions::Current().HasUserAuthorizedPermission(engine::android::kRecordAudio);
}
}  // namespace

engine::ObservableValue<bool>& OfflinePlayerAvatar::muted() { return engine::Player::Current().Statics<OfflineStatics>().muted; }
engine::ObservableValue<float>& OfflinePlayerAvatar::voiceAmp() {
  return engine::Player::Current().Statics<OfflineStatics>().voiceAmp;
}

void OfflinePlayerAvatar::SetMuted(bool value) {
  if (MicPermitted()) muted().set_Value(value);
}

void OfflinePlayerAvatar::Start() {
  if (auto* cam = FindXrOriginCamera()) m_HeadOrigin = engine::Ref(cam);
}

void OfflinePlayerAvatar::OnEnable() {
  // The callbacks hold a Ref and test it before use, so they do nothing once the avatar is gone.
  engine::Ref<OfflinePlayerAvatar> self(this);
  m_ColorSub = XRINetworkGameManager::LocalPlayerColor().SubscribeScoped([self](const engine::Color& c) {
    if (self) self->SetColor(c);
  });
  m_PermissionSub = VoiceChatManager::s_HasMicrophonePermission().SubscribeScoped([self](const bool& granted) {
    if (self && granted) self->StartMicrophone();
  });
  // OnDisable leaves this subscription in place, so a later enable finds it and does not subscribe
  // twice.
  if (!m_ConnectedSub) {
    // Held while hidden, so the avatar comes back when the connection drops.
    m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([self](const bool& connected) {
      if (self) self->gameObject().SetActive(!connected);
    });
    // Covers a connection that was already up when the avatar was first enabled.
    if (XRINetworkGameManager::Connected().Value()) gameObject().SetActive(false);
  }
}

void OfflinePlayerAvatar::OnDisable() {
  m_ColorSub.Reset();
  m_PermissionSub.Reset();
  StopMicrophone();
}

void OfflinePlayerAvatar::OnDestroy() {
  m_ConnectedSub.Reset();
}

void OfflinePlayerAvatar::LateUpdate() {
  if (!m_HeadTransform || !m_HeadOrigin) return;
  m_HeadTransform->set_position(m_HeadOrigin->position());
  m_HeadTransform->set_rotation(m_HeadOrigin->rotation());
}

void OfflinePlayerAvatar::Update() {
  if (muted().Value()) {
    voiceAmp().set_Value(0);
    return;
  }
  m_MicLoudness = LevelMax();
  // The level moves part of the way to the new loudness each frame. With 0.02 s and smoothing 5
  // the step is 0.1, so a loudness of 0.25 lifts a level of 0 to 0.025. The clamp stops a long
  // frame from overshooting.
  float step = std::clamp(static_cast<float>(engine::Time::deltaTime()) * m_MouthBlendSmoothing, 0.0f, 1.0f);
  m_VoiceDestinationVolume = std::clamp(m_VoiceDestinationVolume + (m_MicLoudness - m_VoiceDestinationVolume) * step, 0.0f, 1.0f);
  float mouth = m_VoiceCurve ? m_VoiceCurve(m_VoiceDestinationVolume) : m_VoiceDestinationVolume;
  voiceAmp().set_Value(mouth);
  // The shape's weight runs backwards: 100 in silence, 0 at full level.
  if (m_HeadRend) m_HeadRend->SetBlendShapeWeight(0, 100.0f - 100.0f * mouth);
}

// Returns the highest squared sample of the window, so a peak of -0.5 counts as 0.25. It takes
// what has arrived since the last call and keeps only the newest window + 1 samples.
float OfflinePlayerAvatar::LevelMax() {
  if (!m_MicInitialized) return 0;
  auto& mic = engine::android::Microphone::For(player());
  std::vector<float> fresh = mic.Read(mic.available());
  m_Recorded += fresh.size();
  std::size_t window = static_cast<std::size_t>(std::max(m_SampleWindow, 1));
  m_Recent.insert(m_Recent.end(), fresh.begin(), fresh.end());
  if (m_Recent.size() > window + 1) m_Recent.erase(m_Recent.begin(), m_Recent.end() - static_cast<std::ptrdiff_t>(window + 1));
  // With the default window of 128 the level stays 0 until 129 samples have arrived, as the newest
  // one is not used.
  if (m_Recorded < window + 1) return 0;
  // The window ends one sample before the newest, which may still be partly written.
  float peak = 0;
  for (std::size_t i = 0; i < window; ++i) peak = std::max(peak, m_Recent[i] * m_Recent[i]);
  return peak;
}

void OfflinePlayerAvatar::StartMicrophone() {
  m_MicInitialized = true;
  if (m_Device.empty()) m_Device = kDefaultMicrophone;
  m_Recent.clear();
  m_Recorded = 0;
  auto& mic = engine::android::Microphone::For(player());
  // Reads and discards the backlog, so sound from before the start does not reach the level.
  mic.Read(mic.available());  // the recording starts now
}

void OfflinePlayerAvatar::StopMicrophone() {
  m_MicInitialized = false;
  if (MicPermitted()) {
    m_Recent.clear();
    m_Recorded = 0;
  } else {
    // Writes the value directly, because SetMuted ignores changes while the permission is missing.
    muted().set_Value(true);
  }
}

void OfflinePlayerAvatar::SetColor(const engine::Color& c) {
  if (!m_HeadRend) return;
  auto mats = m_HeadRend->materials();  // the renderer's own copies of the template's materials
  // Needs at least three materials, as the colour goes to slot 2. Otherwise the head keeps its
  // colour.
  if (mats.size() <= kColorMaterialSlot || !mats[kColorMaterialSlot]) return;
  mats[kColorMaterialSlot]->SetColor("_BaseColor", c);
}

}  // namespace XRMultiplayer
