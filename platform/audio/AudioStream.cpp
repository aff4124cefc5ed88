/*
 * Queues single-channel samples and converts them to the mix's rate by linear interpolation. Write
 * appends and trims the oldest, MixInto adds to the output and removes what it has passed, and
 * mutex_ guards samples_ and position_ together.
 */
#include "platform/audio/AudioStream.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Room for at least one sample; 24000 Hz for 0.5 seconds gives 12000. frequency_ is declared
// first, so it is set before max_ uses it.
AudioStream::AudioStream(int frequency, double maxSeconds)
    : frequency_(frequency > 0 ? frequency : 1), max_(static_cast<std::size_t>(std::max(1.0, maxSeconds * frequency_))) {}

void AudioStream::Write(const float* samples, std::size_t count) {
  std::lock_guard lock(mutex_);
  samples_.insert(samples_.end(), samples, samples + count);
  if (samples_.size() > max_) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(samples_.size() - max_));
    position_ = 0;
  }
}

void AudioStream::MixInto(float* out, std::size_t count, int rate, float gain) {
  if (rate <= 0) return;
  std::lock_guard lock(mutex_);
  // Stream samples per output sample: 24000 into 48000 steps by 0.5.
  const double step = static_cast<double>(frequency_) / rate;
  for (std::size_t i = 0; i < count; ++i) {
    auto index = static_cast<std::size_t>(position_);
    if (index >= samples_.size()) {
      position_ = static_cast<double>(samples_.size());  // ran dry: what comes next plays from its start
      break;
    }
    double frac = position_ - static_cast<double>(index);
    float a = samples_[index];
    float b = index + 1 < samples_.size() ? samples_[index + 1] : a;
    out[i] += gain * static_cast<float>(a + (b - a) * frac);
    position_ += step;
  }
  auto consumed = std::min(static_cast<std::size_t>(position_), samples_.size());
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(consumed));
  // Keeps the fraction, so 2.5 becomes 0.5 after two samples go, and the next call continues from
  // there.
  position_ -= static_cast<double>(consumed);
}

std::size_t AudioStream::buffered() const {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

void AudioStream::Clear() {
  std::lock_guard lock(mutex_);
  samples_.clear();
  position_ = 0;
}

}  // namespace engine
