#pragma once
// The clocks of a player. Time is passed in by the clock object, never read from a hidden global.
#include <chrono>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock was made.
  virtual double Now() const = 0;
  // Called once at the start of every frame.
  virtual void BeginFrame() {}
  virtual bool simulated() const = 0;
};

class WallClock final : public Clock {
 public:
  WallClock() : start_(std::chrono::steady_clock::now()) {}
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  bool simulated() const override { return false; }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Advances a fixed step per frame, so a 22 s time-out is 22 s of simulated time.
class SimClock final : public Clock {
 public:
  explicit SimClock(double step = 1.0 / 72.0) : step_(step) {}
  double Now() const override { return now_; }
  void BeginFrame() override { now_ += step_; }
  bool simulated() const override { return true; }
  double step() const { return step_; }
  void Advance(double seconds) { now_ += seconds; }

 private:
  double step_;
  double now_ = 0;
};

// Frame times of one player.
struct FrameTime {
  double realtimeAtFrame = 0;  // real time at the start of this frame
  double unscaledTime = 0;
  double unscaledDeltaTime = 0;
  double time = 0;             // scaled game time
  double deltaTime = 0;
  double timeScale = 1;
  int frameCount = 0;
  double maximumDeltaTime = 1.0 / 3.0;
  double fixedDeltaTime = 0.02;  // scaled seconds per fixed step
  double fixedTime = 0;          // scaled time of the last fixed step
};

// Engine-style static access to the current player's clocks.
struct Time {
  static double realtimeSinceStartup();
  static double unscaledTime();
  static double unscaledDeltaTime();
  static double time();
  static double deltaTime();
  static double timeScale();
  static void set_timeScale(double value);
  static int frameCount();
};

}  // namespace engine
