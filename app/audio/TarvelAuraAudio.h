#pragma once
// The aura loop (on "TarvelAuraAudio", kept across scene loads): starts once the intro is done,
// fades in, and for its first 20 s silences sounds that scenes start by themselves.
#include "platform/audio/AudioSource.h"
#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace Tarvel::Audio {

class TarvelAuraAudio : public engine::Behaviour {
 public:
  static constexpr const char* ResourceName = "TarvelAura";
  float volume = 0.16f;

  // Start-up hook, after the first scene has loaded.
  static void Boot();
  void SetMuted(bool muted);
  // The loop's source once it has started (the only source on this object).
  engine::AudioSource* source() const { return _source.get(); }

 protected:
  void Start() override;

 private:
  engine::Routine Run();
  engine::Routine FadeTo(float target, double seconds);
  engine::Routine KeepSilencingTemplates();
  void SilenceNoisySources();
  void EnsureAnyListener();

  engine::Ref<engine::AudioSource> _source;
};

}  // namespace Tarvel::Audio
