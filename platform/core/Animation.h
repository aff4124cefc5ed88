#pragma once
// One clip played over its length: each frame the clip is sampled at its normalized time
// (0 start, 1 end), which moves by speed × delta time ÷ length and stops at either end.
#include <algorithm>
#include <functional>

#include "platform/core/Component.h"
#include "platform/core/Player.h"

namespace engine {

class Animation final : public Behaviour {
 public:
  // Applies the clip at a normalized time.
  std::function<void(float)> clip;
  float length = 1;

  float normalizedTime() const { return time_; }
  float speed() const { return speed_; }
  bool isPlaying() const { return playing_; }
  // Samples the clip at `normalizedTime` and plays on from there at `speed` (0 holds it).
  void Play(float normalizedTime, float speed) {
    time_ = std::clamp(normalizedTime, 0.0f, 1.0f);
    speed_ = speed;
    playing_ = speed != 0;
    Sample();
  }

 protected:
  void Update() override {
    if (!playing_) return;
    const float step = static_cast<float>(player().frameTime().deltaTime) * speed_ / std::max(length, 1e-4f);
    time_ = std::clamp(time_ + step, 0.0f, 1.0f);
    if ((speed_ > 0 && time_ >= 1) || (speed_ < 0 && time_ <= 0)) playing_ = false;
    Sample();
  }

 private:
  void Sample() {
    if (clip) clip(time_);
  }
  float time_ = 0;
  float speed_ = 0;
  bool playing_ = false;
};

}  // namespace engine
