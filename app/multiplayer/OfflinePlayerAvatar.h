#pragma once
// The stand-alone avatar shown before the user is connected: its head follows the user's
// head and its mouth the microphone's loudness. Its mute flag and voice level are the
// local player's offline microphone state, as other features read it.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/ObservableValue.h"
#include "platform/graphics/SkinnedMeshRenderer.h"

namespace XRMultiplayer {

class OfflinePlayerAvatar : public engine::Behaviour {
 public:
  static constexpr int kColorMaterialSlot = 2;

  static engine::ObservableValue<bool>& muted();
  // Stores the flag only while the microphone permission is granted.
  static void SetMuted(bool value);
  static engine::ObservableValue<float>& voiceAmp();  // 0..1

  engine::Ref<engine::Transform> m_HeadTransform;
  engine::Ref<engine::SkinnedMeshRenderer> m_HeadRend;
  std::function<float(float)> m_VoiceCurve = [](float v) { return v; };
  float m_MouthBlendSmoothing = 5;
  std::string m_Device;
  int m_SampleWindow = 128;

  bool micInitialized() const { return m_MicInitialized; }
  float micLoudness() const { return m_MicLoudness; }
  void StartMicrophone();
  void StopMicrophone();

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;
  void LateUpdate() override;

 private:
  float LevelMax();
  void SetColor(const engine::Color& c);

  engine::Ref<engine::Transform> m_HeadOrigin;
  float m_MicLoudness = 0;
  float m_VoiceDestinationVolume = 0;
  bool m_MicInitialized = false;
  // The latest samples of the recording, newest last, and how many arrived since it began.
  std::vector<float> m_Recent;
  std::size_t m_Recorded = 0;
  engine::ScopedConnection m_ColorSub, m_PermissionSub, m_ConnectedSub;
};

}  // namespace XRMultiplayer
