/*
 * Makes clips that hold their samples at once or fetch them later through a loader, and reads them
 * back as mono. Both paths leave data_ with exactly frames_ times channels_ floats before the
 * state turns Loaded, and MonoAt relies on that size.
 */
#include "platform/audio/AudioClip.h"

namespace engine {

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, std::vector<float> interleaved, int channels,
                                             int frequency) {
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name = std::move(name);
  clip->channels_ = channels < 1 ? 1 : channels;
  clip->frequency_ = frequency;
  // Whole frames only: 7 floats on 2 channels give 3 frames, and the resize below drops the odd
  // float.
  clip->frames_ = interleaved.size() / static_cast<std::size_t>(clip->channels_);
  clip->data_ = std::move(interleaved);
  clip->data_.resize(clip->frames_ * static_cast<std::size_t>(clip->channels_));
  clip->state_ = AudioDataLoadState::Loaded;
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::CreateDeferred(std::string name, std::size_t frames, int channels,
                                                     int frequency,
                                                     std::function<bool(std::vector<float>&)> loader) {
  std::shared_ptr<AudioClip> clip(new AudioClip());
  clip->name = std::move(name);
  clip->channels_ = channels < 1 ? 1 : channels;
  clip->frequency_ = frequency;
  clip->frames_ = frames;
  clip->loader_ = std::move(loader);
  return clip;
}

bool AudioClip::LoadAudioData() {
  // A loaded clip does not run its loader again, but a failed one does, since loader_ is kept.
  if (state_ == AudioDataLoadState::Loaded) return true;
  if (!loader_) return false;
  state_ = AudioDataLoadState::Loading;
  std::vector<float> data;
  bool ok = false;
  try {
    ok = loader_(data);
  } catch (...) {
    ok = false;
  }
  // Too little data fails the load; a surplus is cut to the promised size.
  if (!ok || data.size() < frames_ * static_cast<std::size_t>(channels_)) {
    state_ = AudioDataLoadState::Failed;
    return false;
  }
  data.resize(frames_ * static_cast<std::size_t>(channels_));
  data_ = std::move(data);
  state_ = AudioDataLoadState::Loaded;
  return true;
}

float AudioClip::MonoAt(std::size_t frame) const {
  if (state_ != AudioDataLoadState::Loaded || frame >= frames_) return 0.0f;
  const float* p = data_.data() + frame * static_cast<std::size_t>(channels_);
  float sum = 0;
  for (int c = 0; c < channels_; ++c) sum += p[c];
  return sum / static_cast<float>(channels_);
}

}  // namespace engine
