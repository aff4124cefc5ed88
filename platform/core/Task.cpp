#include "platform/core/Task.h"

#include "platform/storage/FileWriter.h"

#include <cstdio>
#include <stdexcept>

#include "platform/core/Player.h"
#include "platform/net/WebClient.h"

namespace engine {
namespace detail {

void TaskStateBase::ReportUnobserved() const {
  if (canceled) return;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const TaskCanceled&) {
    return;  // ending with an owner that went away is quiet all the way up
  } catch (...) {
  }
  std::string what = ErrorMessage(error);
  if (Player* p = player.get())
    p->log().Error("Unhandled error in task: " + what);
  else
    std::fprintf(stderr, "Unhandled error in task: %s\n", what.c_str());
}

void RegisterTaskFrame(const PlayerRef& player, std::coroutine_handle<> h) {
  if (Player* p = player.get()) p->RegisterTaskFrame(h);
}
void UnregisterTaskFrame(const PlayerRef& player, std::coroutine_handle<> h) {
  if (Player* p = player.get()) p->UnregisterTaskFrame(h);
}
PlayerRef CurrentPlayerRef() {
  Player* p = Player::CurrentOrNull();
  return p ? p->ref() : PlayerRef();
}

namespace {

// A coroutine that never finishes on its own: every resume of an owned task goes through
// it, so the owner is checked before the task's frame runs again.
struct OwnerGuard {
  struct promise_type {
    OwnerGuard get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }  // frees itself after a cancel
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

struct TransferTo {
  std::coroutine_handle<> target;
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<>) const noexcept { return target; }
  void await_resume() const noexcept {}
};

// Ends the owned task: its frame goes (locals destroyed, no further code of it runs), and
// whoever awaits it resumes with TaskCanceled.
void Cancel(TaskPromiseCore* task) {
  std::shared_ptr<TaskStateBase> state = task->State();
  task->guard = {};  // the guard ends by itself right after this
  task->self.destroy();
  state->canceled = true;
  state->done = true;
  if (!state->error) state->error = std::make_exception_ptr(TaskCanceled());
  std::coroutine_handle<> next = std::exchange(state->continuation, {});
  if (next) next.resume();
}

OwnerGuard GuardLoop(TaskPromiseCore* task) {
  for (;;) {
    if (!task->owner) {
      Cancel(task);
      co_return;
    }
    co_await TransferTo{task->self};
  }
}

}  // namespace

TaskPromiseCore::~TaskPromiseCore() {
  if (guard) guard.destroy();
}

void TaskPromiseCore::Own(const Object* object) {
  TARVEL_ASSERT(object, "a task was bound to no owner");
  owner = Ref<Object>(const_cast<Object*>(object));
  if (!guard) guard = GuardLoop(this).handle;
}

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
bool AwaitWrite::await_ready() const noexcept { return !write || write->done(); }
void AwaitWrite::await_suspend(std::coroutine_handle<> h) const { Player::Current().ScheduleWrite(h, write); }

}  // namespace engine
