#pragma once
// Android runtime permissions and the microphone, per player. Tests decide the answers
// and feed the microphone.
#include <cstddef>
#include <functional>
#include <map>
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

// The device microphone: a ring buffer of the latest samples the test fed.
class Microphone {
 public:
  static constexpr std::size_t kCapacity = 48000;  // one second at 48 kHz
  static Microphone& For(Player& player);

  void Feed(const std::vector<float>& samples);
  // Root mean square of the last block fed, 0..1.
  float level() const { return level_; }
  std::size_t available() const { return size_; }
  // Oldest first; reads at most `count` samples and removes them.
  std::vector<float> Read(std::size_t count);
  Signal<float> OnLevel;  // after every Feed, with the new level

 private:
  std::vector<float> ring_ = std::vector<float>(kCapacity);
  std::size_t head_ = 0;  // next write
  std::size_t size_ = 0;
  float level_ = 0;
};

}  // namespace engine::android
