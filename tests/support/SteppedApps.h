#pragma once
// Several app instances of one test, stepped frame by frame together.
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

#include "platform/core/Player.h"

namespace testing_support {

// App is the test's record of one instance; it holds `player` (a pointer-like to a Player).
template <class App>
struct SteppedApps {
  std::deque<App> apps;

  void Frames(int n) {
    for (int i = 0; i < n; ++i)
      for (auto& a : apps) a.player->Step();
  }
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 2000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      Frames(1);
    }
    return pred();
  }
  // For what waits on a worker thread (the system's resolver): frames go on until pred holds or
  // wallSeconds of wall time passed, however few frames that takes on a loaded machine.
  bool RunUntilAlsoWall(const std::function<bool()>& pred, double wallSeconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= end) return pred();
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Runs f with the instance's player current.
  template <class F>
  auto In(App& a, F&& f) {
    engine::PlayerScope s(*a.player);
    return f();
  }
};

}  // namespace testing_support
