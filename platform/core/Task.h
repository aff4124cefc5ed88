#pragma once
// Asynchronous operations: eager coroutines that resume on the frame loop.
//
//   Task<std::string> FetchAsync() { auto r = co_await Send(...); co_return r->body(); }
//
// An error is an exception carried to the awaiting caller. A task nobody awaits
// logs its error as an error line; no error ever reaches the frame loop.
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace engine {

class Player;
class WebRequest;

// The message of a carried error: what() of a std::exception, else the fallback.
std::string ErrorMessage(const std::exception_ptr& error, const std::string& fallback = "unknown error");

namespace detail {

struct TaskStateBase {
  Player* player = nullptr;
  bool done = false;
  bool observed = false;        // an awaiter took the result
  bool taskObjectAlive = true;  // a Task<T> still refers to this state
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
  void ReportUnobserved() const;
};

template <class T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};
template <>
struct TaskState<void> : TaskStateBase {};

// Registers live task frames with their player, so a player that goes away
// frees the frames still waiting.
void RegisterTaskFrame(Player* player, std::coroutine_handle<> h);
void UnregisterTaskFrame(Player* player, std::coroutine_handle<> h);
Player* CurrentPlayerOrNull();

template <class T>
struct TaskPromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();
  std::coroutine_handle<> self;

  TaskPromiseBase() { state->player = CurrentPlayerOrNull(); }
  ~TaskPromiseBase() {
    if (self) UnregisterTaskFrame(state->player, self);
  }
  // Called once the frame exists, from get_return_object.
  void Bind(std::coroutine_handle<> h) {
    self = h;
    RegisterTaskFrame(state->player, h);
  }

  std::suspend_never initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto state = h.promise().state;  // keep it past the frame's destruction
      state->done = true;
      std::coroutine_handle<> next = std::exchange(state->continuation, {});
      h.destroy();
      if (!next) {
        if (state->error && !state->taskObjectAlive && !state->observed) state->ReportUnobserved();
        return std::noop_coroutine();
      }
      return next;
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { state->error = std::current_exception(); }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task;

template <class T>
class Task {
 public:
  struct promise_type : detail::TaskPromiseBase<T> {
    Task get_return_object() {
      this->Bind(std::coroutine_handle<promise_type>::from_promise(*this));
      return Task(this->state);
    }
    template <class U>
    void return_value(U&& v) {
      this->state->value.emplace(std::forward<U>(v));
    }
  };

  Task() = default;
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
  Task(Task&& o) noexcept : state_(std::move(o.state_)) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      Release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~Task() { Release(); }

  bool IsCompleted() const { return state_ && state_->done; }
  bool IsFaulted() const { return state_ && state_->done && state_->error; }
  // Lets the task run on without an owner; its error, if any, is logged.
  void Forget() { Release(); }

  bool await_ready() const noexcept { return !state_ || state_->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { state_->continuation = h; }
  T await_resume() {
    state_->observed = true;
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
  }
  // The error without rethrowing (for tests and logging).
  std::exception_ptr error() const { return state_ ? state_->error : nullptr; }
  const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

 private:
  void Release() {
    if (!state_) return;
    state_->taskObjectAlive = false;
    if (state_->done && state_->error && !state_->observed) {
      state_->observed = true;
      state_->ReportUnobserved();
    }
    state_.reset();
  }
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <>
struct Task<void>::promise_type : detail::TaskPromiseBase<void> {
  Task get_return_object() {
    this->Bind(std::coroutine_handle<promise_type>::from_promise(*this));
    return Task(this->state);
  }
  void return_void() {}
};

// Awaitables for tasks, resumed in the frame's task step.
struct Delay {  // real time
  double seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};
struct NextFrameAsync {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const;
  void await_resume() const noexcept {}
};
// Waits until the request is done; checked once per frame.
struct AwaitRequest {
  std::shared_ptr<WebRequest> request;
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<> h) const;
  std::shared_ptr<WebRequest> await_resume() const noexcept { return request; }
};
inline AwaitRequest operator co_await(std::shared_ptr<WebRequest> r) { return AwaitRequest{std::move(r)}; }

}  // namespace engine
