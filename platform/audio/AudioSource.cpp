/*
 * Keeps a source's position as a start time on the audio clock rather than a counter, so nothing
 * has to advance it each frame. Play sets startedAt_, time and isPlaying subtract it from the
 * clock, and while the source is not playing heldTime_ carries the position to the next Play of a
 * clip.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
  paused_ = false;
  // Starts as if begun earlier: at clock 10 with 2 seconds held, startedAt_ is 8 and time() gives
  // 2. The exchange zeroes the hold, so a later Play begins at the start.
  startedAt_ = AudioSystem::Of(player()).AudioTime() - std::exchange(heldTime_, 0.0);
}

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  heldTime_ = 0;
}

void AudioSource::Pause() {
  if (!playing_) return;
  // Read before playing_ is cleared, since time() would then return the old heldTime_.
  heldTime_ = time();
  playing_ = false;
  paused_ = true;
}

void AudioSource::UnPause() {
  if (paused_) Play();
}

void AudioSource::set_time(double seconds) {
  if (!clip) return;
  seconds = std::clamp(seconds, 0.0, static_cast<double>(clip->length()));
  if (playing_)
    startedAt_ = AudioSystem::Of(player()).AudioTime() - seconds;
  else
    heldTime_ = seconds;
}

bool AudioSource::isPlaying() const {
  // A stream has no length to run out.
  if (stream) return playing_ && alive();
  if (!playing_ || !alive() || !clip || clip->loadState() != AudioDataLoadState::Loaded) return false;
  if (loop) return clip->samples() > 0;
  return AudioSystem::Of(player()).AudioTime() - startedAt_ < clip->length();
}

double AudioSource::time() const {
  if (!playing_) return heldTime_;
  // A clip that has run out reads as 0 though playing_ is still set.
  if (!isPlaying()) return 0;
  double t = AudioSystem::Of(player()).AudioTime() - startedAt_;
  return loop && clip->length() > 0 ? std::fmod(t, static_cast<double>(clip->length())) : t;
}

void AudioSource::OnEnable() {
  if (playOnAwake && (clip || stream)) Play();
}

void AudioSource::OnDisable() {
  playing_ = false;
  paused_ = false;
  heldTime_ = 0;
}

bool AudioListener::pause() { return AudioSystem::Current().paused(); }
void AudioListener::set_pause(bool value) { AudioSystem::Current().set_paused(value); }
float AudioListener::volume() { return AudioSystem::Current().volume(); }
void AudioListener::set_volume(float value) { AudioSystem::Current().set_volume(value); }

AudioSource* PlayStream(Player& player, const std::string& name, std::shared_ptr<AudioStream> stream) {
  PlayerScope scope(player);
  GameObject* go = player.CreateGameObject(name);
  player.DontDestroyOnLoad(go);
  auto* source = go->AddComponent<AudioSource>();
  source->stream = std::move(stream);
  source->playOnAwake = false;
  source->Play();
  return source;
}

}  // namespace engine
