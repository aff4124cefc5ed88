#include "platform/audio/AudioSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioSource.h"
#include "platform/audio/WavFile.h"
#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/storage/AtomicFile.h"

namespace engine {

void ExternalVoices::Post(int owner, std::shared_ptr<AudioClip> clip, float volume) {
  if (!clip) return;
  std::lock_guard lock(mutex_);
  voices_.push_back({owner, std::move(clip), volume, -1});
}

void ExternalVoices::Cancel(int owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(voices_, [&](const Voice& v) { return v.owner == owner; });
}

std::vector<ExternalVoices::Voice> ExternalVoices::Playing(double now) {
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_)
    if (v.startedAt < 0) v.startedAt = now;
  std::erase_if(voices_, [&](const Voice& v) { return now - v.startedAt >= v.clip->length(); });
  return voices_;
}

bool ExternalVoices::IsPlaying(int owner, double now) {
  for (const Voice& v : Playing(now))
    if (v.owner == owner) return true;
  return false;
}

AudioSystem& AudioSystem::Of(Player& player) {
  AudioSystem& s = player.Statics<AudioSystem>();
  s.player_ = &player;
  return s;
}

AudioSystem& AudioSystem::Current() { return Of(Player::Current()); }

AudioSystem::AudioSystem() = default;

AudioSystem::~AudioSystem() {
  // The player is going away: keep what was recorded rather than lose it.
  if (capturing_) WriteFileAtomic(capturePath_, EncodeWav16(captured_, 1, kMixRate));
}

double AudioSystem::RealNow() const { return player_ ? player_->realtimeSinceStartup() : 0.0; }

void AudioSystem::set_paused(bool value) {
  if (value == paused_) return;
  const double now = RealNow();
  if (value) {
    pausedSince_ = now;
  } else {
    pausedTotal_ += now - pausedSince_;
  }
  paused_ = value;
}

double AudioSystem::AudioTime() const {
  const double now = RealNow();
  return now - pausedTotal_ - (paused_ ? now - pausedSince_ : 0.0);
}

void AudioSystem::BeginCapture(std::filesystem::path path) {
  capturePath_ = std::move(path);
  capturing_ = true;
  captured_.clear();
  if (!mixing_) {
    mixedReal_ = RealNow();
    mixedAudio_ = AudioTime();
  }
  mixing_ = true;
}

void AudioSystem::SetOutput(Output output) {
  output_ = std::move(output);
  if (output_ && !mixing_) {
    mixedReal_ = RealNow();
    mixedAudio_ = AudioTime();
    mixing_ = true;
  }
}

namespace {
void AddClip(std::vector<float>& out, std::size_t first, const AudioClip& clip, double startedAt, bool loop,
             float gain, double audioFrom, double audioTo) {
  if (gain <= 0 || clip.samples() == 0 || clip.frequency() <= 0) return;
  const std::size_t count = out.size() - first;
  const double step = count > 0 ? (audioTo - audioFrom) / static_cast<double>(count) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double pos = audioFrom + step * static_cast<double>(i) - startedAt;
    if (pos < 0) continue;
    auto frame = static_cast<std::size_t>(pos * clip.frequency());
    if (loop) {
      frame %= clip.samples();
    } else if (frame >= clip.samples()) {
      break;
    }
    out[first + i] += gain * clip.MonoAt(frame);
  }
}
// How loud a placed source is at the listener: full within its minimum distance; beyond it a
// linear fade to nothing at the maximum distance, or (logarithmic) minDistance / distance,
// which holds from the maximum distance on. Blended by how 3D the source is.
float DistanceGain(const AudioSource& s, const Vector3& ear) {
  if (s.spatialBlend <= 0) return 1.0f;
  const float d = Vector3::Distance(s.transform().position(), ear);
  const float near = std::max(s.minDistance, 1e-3f);
  float fade = 1.0f;
  if (s.rolloffMode == AudioRolloffMode::Linear) {
    if (d >= s.maxDistance) fade = 0.0f;
    else if (d > near && s.maxDistance > near) fade = 1.0f - (d - near) / (s.maxDistance - near);
  } else if (d > near) {
    fade = near / std::min(d, std::max(s.maxDistance, near));
  }
  const float blend = std::clamp(s.spatialBlend, 0.0f, 1.0f);
  return (1.0f - blend) + blend * fade;
}
}  // namespace

void AudioSystem::MixUpToNow() {
  if ((!capturing_ && !output_) || !player_) return;
  const double realNow = RealNow();
  const double audioNow = AudioTime();
  const auto target = static_cast<std::size_t>(std::llround(realNow * kMixRate));
  const auto done = static_cast<std::size_t>(std::llround(mixedReal_ * kMixRate));
  if (target <= done) return;
  std::vector<float> fresh(target - done, 0.0f);
  const std::size_t first = 0;

  if (!paused_) {
    PlayerScope scope(*player_);
    AudioListener* listener = nullptr;
    for (AudioListener* l : player_->FindObjectsOfType<AudioListener>())
      if (!listener && l->isActiveAndEnabled()) listener = l;
    if (listener) {
      const Vector3 ear = listener->transform().position();
      for (AudioSource* s : player_->FindObjectsOfType<AudioSource>()) {
        // A clip that ended inside this span still plays out its tail; AddClip stops at its end.
        if (!s->isActiveAndEnabled() || !s->playRequested() || (!s->clip && !s->stream)) continue;
        // A heard voice may be turned up past its own level; clips play at most at theirs.
        float gain = s->mute ? 0.0f : std::clamp(s->volume, 0.0f, s->stream ? 2.0f : 1.0f) * volume_;
        gain *= DistanceGain(*s, ear);
        if (s->stream) {
          s->stream->MixInto(fresh.data(), fresh.size(), kMixRate, gain);
          continue;
        }
        AddClip(fresh, first, *s->clip, s->startedAt(), s->loop, gain, mixedAudio_, audioNow);
      }
    }
    // The system's speech is not an engine source: the listener does not gate it.
    for (const auto& v : external_->Playing(audioNow))
      AddClip(fresh, first, *v.clip, v.startedAt, false, std::clamp(v.volume, 0.0f, 1.0f), mixedAudio_,
              audioNow);
  }
  mixedReal_ = realNow;
  mixedAudio_ = audioNow;
  if (capturing_) captured_.insert(captured_.end(), fresh.begin(), fresh.end());
  if (output_) output_(fresh.data(), fresh.size());
}

bool AudioSystem::EndCapture(std::string* error) {
  if (!capturing_) return true;
  MixUpToNow();
  capturing_ = false;
  mixing_ = static_cast<bool>(output_);
  return WriteFileAtomic(capturePath_, EncodeWav16(captured_, 1, kMixRate), error);
}

namespace {
// Mixes once per frame on a persistent object; volume changes made during a frame apply to
// the whole frame, which is finer than any change the app makes.
class AudioCaptureDriver final : public Component {
 protected:
  void LateUpdate() override { AudioSystem::Of(player()).MixUpToNow(); }
};
}  // namespace

void StartAudioCapture(Player& player, const std::filesystem::path& path) {
  PlayerScope scope(player);
  AudioSystem& audio = AudioSystem::Of(player);
  bool driven = audio.capturing() || audio.hasOutput();
  audio.BeginCapture(path);
  if (driven) return;
  GameObject* go = player.CreateGameObject("AudioCapture");
  go->AddComponent<AudioCaptureDriver>();
  player.DontDestroyOnLoad(go);
}

void StartAudioOutput(Player& player, AudioSystem::Output output) {
  PlayerScope scope(player);
  AudioSystem& audio = AudioSystem::Of(player);
  bool driven = audio.capturing() || audio.hasOutput();
  audio.SetOutput(std::move(output));
  if (driven) return;
  GameObject* go = player.CreateGameObject("AudioOutput");
  go->AddComponent<AudioCaptureDriver>();
  player.DontDestroyOnLoad(go);
}

bool StopAudioCapture(Player& player, std::string* error) {
  PlayerScope scope(player);
  return AudioSystem::Of(player).EndCapture(error);
}

}  // namespace engine
