/*
 * Hands the notice to a detached coroutine that resumes one frame later, started while a
 * PlayerScope for the given player is active.
 */
#include "platform/services/Deliver.h"

#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/core/Task.h"

namespace engine::services {

namespace {
Task<void> Later(std::function<void()> notice) {
  co_await NextFrameAsync{};
  notice();
}
}  // namespace

void DeliverNextFrame(Player& player, std::function<void()> notice) {
  PlayerScope scope(player);
  Later(std::move(notice)).Forget();
}

}  // namespace engine::services
