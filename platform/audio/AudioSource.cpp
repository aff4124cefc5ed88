#include "platform/audio/AudioSource.h"

#include <cmath>

#include "platform/audio/AudioSystem.h"
#include "platform/core/Player.h"

namespace engine {

void AudioSource::Play() {
  if (stream) {
    playing_ = true;
    startedAt_ = AudioSystem::Of(player()).AudioTime();
    return;
  }
  if (!clip || clip->loadState() != AudioDataLoadState::Loaded) {
    playing_ = false;
    return;
  }
  playing_ = true;
  startedAt_ = AudioSystem::Of(player()).AudioTime();
}

void AudioSource::Stop() { playing_ = false; }

bool AudioSource::isPlaying() const {
  if (stream) return playing_ && alive();
  if (!playing_ || !alive() || !clip || clip->loadState() != AudioDataLoadState::Loaded) return false;
  if (loop) return clip->samples() > 0;
  return AudioSystem::Of(player()).AudioTime() - startedAt_ < clip->length();
}

double AudioSource::time() const {
  if (!isPlaying()) return 0;
  double t = AudioSystem::Of(player()).AudioTime() - startedAt_;
  return loop && clip->length() > 0 ? std::fmod(t, static_cast<double>(clip->length())) : t;
}

void AudioSource::OnEnable() {
  if (playOnAwake && (clip || stream)) Play();
}

void AudioSource::OnDisable() { playing_ = false; }

bool AudioListener::pause() { return AudioSystem::Current().paused(); }
void AudioListener::set_pause(bool value) { AudioSystem::Current().set_paused(value); }
float AudioListener::volume() { return AudioSystem::Current().volume(); }
void AudioListener::set_volume(float value) { AudioSystem::Current().set_volume(value); }

}  // namespace engine
