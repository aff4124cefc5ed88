/*
 * Runs a quiet background loop on a persistent object, in the two scenes that Boot accepts. Boot
 * creates the component, Start launches the Run routine, and Run polls the intro flag and the
 * narration player once a frame before it loads the clip and adds its audio source.
 */
#include "app/audio/TarvelAmbientMusic.h"

#include "app/intro/TarvelEarthLanding360.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/Resources.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"

namespace Tarvel::Audio {

void TarvelAmbientMusic::Boot() {
  const std::string scene = engine::SceneManager::GetActiveScene().name;
  if (scene != "Login" && scene != "XRPlayground") return;
  if (engine::FindObjectOfType<TarvelAmbientMusic>(true)) return;
  engine::GameObject* go = engine::GameObject::Create("TarvelAmbientMusic");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<TarvelAmbientMusic>();
}

void TarvelAmbientMusic::Start() { StartRoutine(Run()); }

engine::Routine TarvelAmbientMusic::Run() {
  // After 25 s the wait ends even if the intro has not reported done or narration still plays, so
  // a stuck state cannot hold the loop back for good.
  const double deadline = engine::Time::realtimeSinceStartup() + 25.0;
  while (engine::Time::realtimeSinceStartup() < deadline &&
         (!UI::TarvelEarthLanding360::IntroDone() || TarvelNarrationPlayer::IsPlaying()))
    co_await engine::NextFrame{};
  co_await engine::WaitRealtime{0.4};
  auto clip = engine::Resources::LoadAudioClip(ResourceName);
  if (!clip) {
    engine::Debug::LogWarning("[Tarvel] ambient clip missing");
    co_return;
  }
  auto* src = gameObject().AddComponent<engine::AudioSource>();
  src->playOnAwake = false;
  src->clip = clip;
  src->loop = true;
  src->spatialBlend = 0;
  // Both DuckAmbient functions restore sources whose object name contains "Ambient" to this same
  // 0.14, so the three values have to change together.
  src->volume = 0.14f;
  src->priority = 64;
  src->Play();
  engine::Debug::Log("[Tarvel] soft ambient playing (after splash narration)");
}

}  // namespace Tarvel::Audio
