#pragma once
// Android runtime permissions and the microphone, per player. Tests decide the answers
// and feed the microphone.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Event.h"

namespace engine {
class Player;
}

namespace engine::android {

inline constexpr const char* kRecordAudio = "android.permission.RECORD_AUDIO";

class Permissions {
 public:
  static Permissions& For(Player& player);
  static Permissions& Current();

  bool HasUserAuthorizedPermission(const std::string& permission) const;
  // The answer arrives in the next frame; a granted request stays granted.
  void RequestUserPermission(const std::string& permission, std::function<void(bool granted)> answer);

  // Test knobs.
  void Grant(const std::string& permission) { granted_[permission] = true; }
  void Revoke(const std::string& permission) { granted_[permission] = false; }
  void AnswerRequestsWith(bool granted) { answerGranted_ = granted; }
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  friend struct PermissionsSlot;
  Player* player_ = nullptr;
  std::map<std::string, bool> granted_;
  bool answerGranted_ = true;
  std::vector<std::string> requests_;
};

// Where the microphone's sound comes from: the window's capture device, a looped file, ...
class MicrophoneSource {
 public:
  virtual ~MicrophoneSource() = default;
  // Appends the 48 kHz mono samples captured up to `now` (seconds of the player's real time).
  // Called on the frame loop; a source fed by another thread hands its samples over here.
  virtual void Capture(double now, std::vector<float>& out) = 0;
};

// The device microphone: a ring buffer of the latest 48 kHz mono samples, fed by its source
// once per frame (or by a test).
class Microphone {
 public:
  static constexpr std::size_t kCapacity = 48000;  // one second at 48 kHz
  static constexpr int kRate = 48000;
  static Microphone& For(Player& player);

  // From now on the source feeds the microphone once per frame (a kept object drives it).
  void SetSource(std::shared_ptr<MicrophoneSource> source);
  bool hasSource() const { return source_ != nullptr; }
  void Pump(double now);

  void Feed(const std::vector<float>& samples);
  // Root mean square of the last block fed, 0..1.
  float level() const { return level_; }
  std::size_t available() const { return size_; }
  // Oldest first; reads at most `count` samples and removes them.
  std::vector<float> Read(std::size_t count);
  Signal<float> OnLevel;  // after every Feed, with the new level
  // Every block fed, for a second reader (the media room) that must not take samples from the first.
  Signal<const std::vector<float>&> OnSamples;

 private:
  Player* player_ = nullptr;
  std::shared_ptr<MicrophoneSource> source_;
  std::vector<float> captured_;
  std::vector<float> ring_ = std::vector<float>(kCapacity);
  std::size_t head_ = 0;  // next write
  std::size_t size_ = 0;
  float level_ = 0;
};

// Plays a clip into the microphone, over and over (`--mic FILE`): what a test says.
class LoopedClipSource final : public MicrophoneSource {
 public:
  // The clip is mixed to mono and resampled to 48 kHz once.
  explicit LoopedClipSource(const std::vector<float>& interleaved, int channels, int frequency);
  void Capture(double now, std::vector<float>& out) override;
  std::size_t length() const { return samples_.size(); }

 private:
  std::vector<float> samples_;
  std::size_t next_ = 0;
  bool started_ = false;
  long long produced_ = 0;  // samples since the clock's start
};

}  // namespace engine::android
