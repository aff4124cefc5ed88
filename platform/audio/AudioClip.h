#pragma once
// Audio clips: decoded sample data shared by every source that plays it.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

enum class AudioDataLoadState { Unloaded, Loading, Loaded, Failed };

// Shared by sources and caches (std::shared_ptr); immutable once loaded.
class AudioClip {
 public:
  // A loaded clip of interleaved float samples in -1..1.
  static std::shared_ptr<AudioClip> Create(std::string name, std::vector<float> interleaved, int channels,
                                           int frequency);
  // A clip whose data come later from `loader` (LoadAudioData); the sizes are known up front.
  static std::shared_ptr<AudioClip> CreateDeferred(std::string name, std::size_t frames, int channels,
                                                   int frequency,
                                                   std::function<bool(std::vector<float>&)> loader);

  std::string name;

  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  std::size_t samples() const { return frames_; }  // per channel
  float length() const {
    return frequency_ > 0 ? static_cast<float>(static_cast<double>(frames_) / frequency_) : 0.0f;
  }
  AudioDataLoadState loadState() const { return state_; }
  // Runs the loader of a deferred clip; true when the data are loaded afterwards.
  bool LoadAudioData();
  const std::vector<float>& data() const { return data_; }

  // One frame mixed down to mono; 0 outside the clip or before its data are loaded.
  float MonoAt(std::size_t frame) const;

 private:
  AudioClip() = default;
  std::vector<float> data_;
  std::size_t frames_ = 0;
  int channels_ = 1;
  int frequency_ = 0;
  AudioDataLoadState state_ = AudioDataLoadState::Unloaded;
  std::function<bool(std::vector<float>&)> loader_;
};

}  // namespace engine
