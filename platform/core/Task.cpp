#include "platform/core/Task.h"

#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/core/Player.h"
#include "platform/net/WebClient.h"

namespace engine {
namespace detail {

void TaskStateBase::ReportUnobserved() const {
  std::string what = ErrorMessage(error);
  Player* p = player;
  if (p && Player::IsAlive(p))
    p->log().Error("Unhandled error in task: " + what);
  else
    std::fprintf(stderr, "Unhandled error in task: %s\n", what.c_str());
}

void RegisterTaskFrame(Player* player, std::coroutine_handle<> h) {
  if (player) player->RegisterTaskFrame(h);
}
void UnregisterTaskFrame(Player* player, std::coroutine_handle<> h) {
  if (player && Player::IsAlive(player)) player->UnregisterTaskFrame(h);
}
Player* CurrentPlayerOrNull() { return Player::CurrentOrNull(); }

}  // namespace detail

std::string ErrorMessage(const std::exception_ptr& error, const std::string& fallback) {
  if (!error) return fallback;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return fallback;
  }
}

void Delay::await_suspend(std::coroutine_handle<> h) const { Player::Current().ScheduleDelay(h, seconds); }
void NextFrameAsync::await_suspend(std::coroutine_handle<> h) const { Player::Current().ScheduleNextFrame(h); }
bool AwaitRequest::await_ready() const noexcept { return !request || request->isDone(); }
void AwaitRequest::await_suspend(std::coroutine_handle<> h) const { Player::Current().ScheduleRequest(h, request); }

}  // namespace engine
