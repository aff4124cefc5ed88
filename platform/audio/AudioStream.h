#pragma once
// Sound that arrives while it plays (a participant's voice): the frame loop writes decoded
// samples, the mix pulls them at its own rate. Thread-safe, so an audio output thread may pull.
// Holds at most `maxSeconds`; older samples give way, so a stream nobody pulls stays small.
#include <cstddef>
#include <deque>
#include <mutex>

namespace engine {

class AudioStream {
 public:
  explicit AudioStream(int frequency, double maxSeconds = 0.5);
  int frequency() const { return frequency_; }
  void Write(const float* samples, std::size_t count);
  // Adds `count` samples at `rate`, times `gain`, into `out`; silence where the stream ran dry.
  void MixInto(float* out, std::size_t count, int rate, float gain);
  std::size_t buffered() const;
  void Clear();

 private:
  const int frequency_;
  const std::size_t max_;
  mutable std::mutex mutex_;
  std::deque<float> samples_;
  double position_ = 0;  // fractional read position into samples_
};

}  // namespace engine
