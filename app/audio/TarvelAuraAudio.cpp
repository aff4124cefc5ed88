/*
 * Plays a looping aura clip from a persistent object and silences audio that scenes bring along.
 * Run silences such sources every frame until the intro is done or its wait runs out, then creates
 * its own source and starts two routines side by side: FadeTo raises the volume while
 * KeepSilencingTemplates goes on silencing. _source stays empty until Run sets it.
 */
#include "app/audio/TarvelAuraAudio.h"

#include <algorithm>
#include <exception>

#include "app/intro/TarvelEarthLanding360.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "platform/audio/Resources.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"

namespace Tarvel::Audio {

using engine::AudioSource;
using engine::GameObject;

void TarvelAuraAudio::Boot() {
  const std::string scene = engine::SceneManager::GetActiveScene().name;
  if (scene != "Login" && scene != "XRPlayground") return;
  if (engine::FindObjectOfType<TarvelAuraAudio>(true)) return;
  GameObject* go = GameObject::Create("TarvelAuraAudio");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<TarvelAuraAudio>();
}

void TarvelAuraAudio::SetMuted(bool muted) {
  if (_source) _source->mute = muted;
}

void TarvelAuraAudio::Start() { StartRoutine(Run()); }

engine::Routine TarvelAuraAudio::Run() {
  const double deadline = engine::Time::realtimeSinceStartup() + 22.0;
  while (!UI::TarvelEarthLanding360::IntroDone() && engine::Time::realtimeSinceStartup() < deadline) {
    SilenceNoisySources();
    co_await engine::NextFrame{};
  }
  try {
    // The loop above does not run at all when the intro is already done, so one pass is made here
    // in either case.
    SilenceNoisySources();
    EnsureAnyListener();
    auto clip = engine::Resources::LoadAudioClip(ResourceName);
    if (!clip) {
      engine::Debug::LogWarning("[Tarvel Aura] missing Resources/TarvelAura");
      co_return;
    }
    auto* src = gameObject().AddComponent<AudioSource>();
    src->playOnAwake = false;
    src->clip = clip;
    src->loop = true;
    src->spatialBlend = 0;
    src->priority = 32;
    // FadeTo starts from the current volume, so zero here gives a rise from silence to 0.16 over
    // 3.5 s, with no loud first frame.
    src->volume = 0;
    src->mute = false;
    _source = engine::Ref(src);
    src->Play();
    StartRoutine(FadeTo(volume, 3.5));
    StartRoutine(KeepSilencingTemplates());
    engine::Debug::Log("[Tarvel Aura] playing soft ambient (after narration)");
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("[Tarvel Aura] ") + e.what());
  }
}

// Uses unscaled time, so a changed time scale does not affect the fade. From 0 to 0.16 in 3.5 s,
// the volume is 0.08 at 1.75 s. A duration of 0 sets the target at once, before the division is
// reached.
engine::Routine TarvelAuraAudio::FadeTo(float target, double seconds) {
  if (!_source) co_return;
  const float start = _source->volume;
  double t = 0;
  for (;;) {
    // Checked again after each wait, since the source may have been destroyed between frames.
    if (!_source) co_return;
    if (t >= seconds) {
      _source->volume = target;
      co_return;
    }
    t += engine::Time::unscaledDeltaTime();
    _source->volume = start + (target - start) * static_cast<float>(std::clamp(t / seconds, 0.0, 1.0));
    co_await engine::NextFrame{};
  }
}

engine::Routine TarvelAuraAudio::KeepSilencingTemplates() {
  // 40 passes half a second apart make up the 20 s; a source that appears between two passes can
  // be heard until the next one.
  for (int i = 0; i < 40; ++i) {
    SilenceNoisySources();
    co_await engine::WaitRealtime{0.5};
  }
}

void TarvelAuraAudio::SilenceNoisySources() {
  for (AudioSource* s : engine::FindObjectsOfType<AudioSource>()) {
    if (s == _source.get() || &s->gameObject() == &gameObject()) continue;
    // Sources that neither start by themselves nor play right now keep their settings, so sounds
    // triggered later by code still work.
    if (!s->playOnAwake && !s->isPlaying()) continue;
    const std::string name = s->gameObject().name();
    // The app's own sounds are spared by name or by a priority of 10 or less: "TQ_Snd_Wind" and
    // "TarvelAmbientMusic" pass, while a source on "Demo" with priority 11 is silenced. A new
    // sound needs one of these marks.
    if (name.rfind("TQ_", 0) == 0 || name.find("Tarvel") != std::string::npos ||
        name.find("Narration") != std::string::npos || s->priority <= 10)
      continue;
    // Mute and zero volume outlast the stop, so the source stays silent if something plays it
    // again.
    s->mute = true;
    s->volume = 0;
    s->Stop();
  }
}

void TarvelAuraAudio::EnsureAnyListener() {
  if (engine::FindObjectOfType<engine::AudioListener>()) return;
  if (GameObject* cam = TarvelNarrationPlayer::ResolveCamera()) {
    cam->AddComponent<engine::AudioListener>();
  } else {
    // TarvelNarrationPlayer::EnsureListener looks for this same name, so it can reuse the object.
    GameObject::Create("TQ_AudioListener")->AddComponent<engine::AudioListener>();
  }
}

}  // namespace Tarvel::Audio
