#pragma once
// Runs a task to its end and takes its result (its error is rethrown).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/core/Player.h"
#include "platform/core/Task.h"

namespace testing_support {

// `step` advances the world by one frame (one player, or every player of a test).
template <class T, class Step>
T AwaitStepping(Step&& step, engine::Player& player, engine::Task<T> task, int maxFrames = 4000) {
  for (int i = 0; i < maxFrames && !task.IsCompleted(); ++i) step();
  EXPECT_TRUE(task.IsCompleted()) << "the task did not complete in " << maxFrames << " frames";
  engine::PlayerScope scope(player);
  return task.TakeResult();
}

// Steps until `done` holds, for `seconds` of the player's clock and at least `wallSeconds` of
// wall time: on the simulated clock a minute passes in a fraction of a second, less than a
// loaded machine can take to answer a request.
inline bool RunUntilAlsoWall(engine::Player& player, const std::function<bool()>& done, double seconds,
                             double wallSeconds) {
  const auto wallEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
  if (player.RunUntil(done, seconds)) return true;
  auto holds = [&] {
    engine::PlayerScope scope(player);
    return done();
  };
  while (!holds() && std::chrono::steady_clock::now() < wallEnd) {
    player.Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return holds();
}

template <class T>
bool RunUntilDone(engine::Player& player, const engine::Task<T>& task, double seconds) {
  return RunUntilAlsoWall(player, [&] { return task.IsCompleted(); }, seconds, seconds);
}

template <class T>
T Await(engine::Player& player, engine::Task<T> task, double seconds = 60) {
  EXPECT_TRUE(RunUntilDone(player, task, seconds)) << "the task did not complete in time";
  engine::PlayerScope scope(player);
  return task.TakeResult();
}

}  // namespace testing_support
