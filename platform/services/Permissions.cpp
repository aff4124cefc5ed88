/*
 * Keeps one set of permission answers and one microphone for each player, both held in the
 * player's statics and handed out by For. A permission request is decided at once, and only its
 * answer waits for the next frame. Sound moves from a source through Pump to Feed, which fills the
 * ring and raises the signals, and Read drains the ring at the reader's own pace. The player's
 * frame loop drives Pump once a source is set.
 */
#include "platform/services/Permissions.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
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

// The outcome is fixed here, so a later Grant, Revoke or AnswerRequestsWith does not alter an
// answer already on its way. A refusal stores nothing in granted_.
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

Microphone& Microphone::For(Player& player) {
  auto& mic = player.Statics<MicrophoneSlot>().microphone;
  mic.player_ = &player;
  return mic;
}

namespace {
class MicrophoneDriver final : public Component {
 protected:
  void Update() override { Microphone::For(player()).Pump(player().realtimeSinceStartup()); }
};
}  // namespace

void Microphone::SetSource(std::shared_ptr<MicrophoneSource> source) {
  bool first = !source_;
  source_ = std::move(source);
  // The driver object is made only when going from no source to one; swapping one source for
  // another leaves it alone, and Update then pumps the new source.
  if (!first || !source_ || !player_) return;
  PlayerScope scope(*player_);
  GameObject* go = player_->CreateGameObject("Microphone");
  go->AddComponent<MicrophoneDriver>();
  player_->DontDestroyOnLoad(go);
}

void Microphone::Pump(double now) {
  if (!source_) return;
  captured_.clear();
  source_->Capture(now, captured_);
  // With nothing captured, Feed is skipped: level_ keeps its last value and no signal is raised.
  if (!captured_.empty()) Feed(captured_);
}

void Microphone::Feed(const std::vector<float>& samples) {
  double sum = 0;
  for (float s : samples) {
    ring_[head_] = s;
    head_ = (head_ + 1) % kCapacity;
    // Once the ring is full, each write replaces the oldest sample and size_ stays at kCapacity.
    size_ = std::min(size_ + 1, kCapacity);
    sum += static_cast<double>(s) * s;
  }
  level_ = samples.empty() ? 0.0f : std::clamp(static_cast<float>(std::sqrt(sum / samples.size())), 0.0f, 1.0f);
  OnLevel.Invoke(level_);
  OnSamples.Invoke(samples);
}

std::vector<float> Microphone::Read(std::size_t count) {
  count = std::min(count, size_);
  std::vector<float> out;
  out.reserve(count);
  // The oldest sample lies size_ places behind head_; adding kCapacity first keeps the unsigned
  // subtraction from wrapping. With head_ 100 and size_ 300, reading starts at 47800. Taking 200
  // lowers size_ to 100, which moves the next start to 0.
  std::size_t start = (head_ + kCapacity - size_) % kCapacity;
  for (std::size_t i = 0; i < count; ++i) out.push_back(ring_[(start + i) % kCapacity]);
  size_ -= count;
  return out;
}

LoopedClipSource::LoopedClipSource(const std::vector<float>& interleaved, int channels, int frequency) {
  channels = std::max(1, channels);
  std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
  if (frames == 0 || frequency <= 0) return;
  const double step = static_cast<double>(frequency) / Microphone::kRate;
  // A 24000 Hz clip has a step of 0.5, so 100 frames become 200 samples, and sample 3 falls at
  // 1.5, halfway between frames 1 and 2.
  auto out = static_cast<std::size_t>(static_cast<double>(frames) / step);
  samples_.reserve(out);
  auto mono = [&](std::size_t frame) {
    float sum = 0;
    for (int c = 0; c < channels; ++c) sum += interleaved[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    return sum / static_cast<float>(channels);
  };
  for (std::size_t i = 0; i < out; ++i) {
    double at = static_cast<double>(i) * step;
    auto a = static_cast<std::size_t>(at);
    std::size_t b = std::min(a + 1, frames - 1);
    double frac = at - static_cast<double>(a);
    samples_.push_back(static_cast<float>(mono(a) + (mono(b) - mono(a)) * frac));
  }
}

void LoopedClipSource::Capture(double now, std::vector<float>& out) {
  if (samples_.empty()) return;
  auto target = static_cast<long long>(std::llround(now * Microphone::kRate));
  if (!started_) {
    started_ = true;
    produced_ = target;  // the file starts playing now, not at the clock's start
    return;
  }
  // A stall of more than the ring's length would only be overwritten: skip it.
  produced_ = std::max(produced_, target - static_cast<long long>(Microphone::kCapacity));
  // Counting against the clock's total keeps rounding from adding up over frames: from 2.00 s to
  // 2.02 s the target goes from 96000 to 96960, giving 960 samples.
  for (; produced_ < target; ++produced_) {
    out.push_back(samples_[next_]);
    next_ = (next_ + 1) % samples_.size();
  }
}

}  // namespace engine::android
