#pragma once
// Runs a task to its end and takes its result (its error is rethrown).
#include <gtest/gtest.h>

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

template <class T>
T Await(engine::Player& player, engine::Task<T> task, double seconds = 60) {
  EXPECT_TRUE(player.RunUntil([&] { return task.IsCompleted(); }, seconds)) << "the task did not complete in time";
  engine::PlayerScope scope(player);
  return task.TakeResult();
}

}  // namespace testing_support
