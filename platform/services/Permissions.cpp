#include "platform/services/Permissions.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Player.h"
#include "platform/services/Deliver.h"

namespace engine::android {

struct PermissionsSlot {
  Permissions permissions;
};

Permissions& Permissions::For(Player& player) {
  auto& p = player.Statics<PermissionsSlot>().permissions;
  p.player_ = &player;
  return p;
}
Permissions& Permissions::Current() { return For(Player::Current()); }

bool Permissions::HasUserAuthorizedPermission(const std::string& permission) const {
  auto it = granted_.find(permission);
  return it != granted_.end() && it->second;
}

void Permissions::RequestUserPermission(const std::string& permission, std::function<void(bool)> answer) {
  requests_.push_back(permission);
  bool granted = HasUserAuthorizedPermission(permission) || answerGranted_;
  if (granted) granted_[permission] = true;
  services::DeliverNextFrame(*player_, [answer = std::move(answer), granted] {
    if (answer) answer(granted);
  });
}

namespace {
struct MicrophoneSlot {
  Microphone microphone;
};
}  // namespace

Microphone& Microphone::For(Player& player) { return player.Statics<MicrophoneSlot>().microphone; }

void Microphone::Feed(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) {
    ring_[head_] = s;
    head_ = (head_ + 1) % kCapacity;
    size_ = std::min(size_ + 1, kCapacity);
    sum += static_cast<double>(s) * s;
  }
  level_ = samples.empty() ? 0.0f : std::clamp(static_cast<float>(std::sqrt(sum / samples.size())), 0.0f, 1.0f);
  OnLevel.Invoke(level_);
}

std::vector<float> Microphone::Read(std::size_t count) {
  count = std::min(count, size_);
  std::vector<float> out;
  out.reserve(count);
  std::size_t start = (head_ + kCapacity - size_) % kCapacity;
  for (std::size_t i = 0; i < count; ++i) out.push_back(ring_[(start + i) % kCapacity]);
  size_ -= count;
  return out;
}

}  // namespace engine::android
