#pragma once
// Asynchronous operations: eager coroutines that resume on the frame loop.
//
//   Task<std::string> FetchAsync() { auto r = co_await Send(...); co_return r->body(); }
//
// An error is an exception carried to the awaiting caller. A task nobody awaits
// logs its error as an error line; no error ever reaches the frame loop.
//
// Ownership: a task's frame belongs to the player that was current when it started; it
// lives until the task ends, and a player that goes away frees the frames still waiting.
// A Task<T> object is a claim on the result: it may be awaited by one coroutine and its
// value taken once (a second awaiter or read gets a std::logic_error). Tasks are not
// cancelled when an object dies, so a member task binds its owner at its start:
//
//   Task<> Foo::RefreshAsync() {
//     co_await engine::OwnedBy(this);
//     auto r = co_await Send(...);   // if Foo is destroyed meanwhile, the task ends here,
//     _text = r->body();             // quietly, before touching Foo
//   }
//
// After that line every wait ends the coroutine at its first resume after the owner is
// destroyed (its locals are destroyed without running further code; their destructors
// must not touch the owner). Whoever awaits such a task gets TaskCanceled, which is never
// logged as an unhandled error.
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/core/Object.h"
#include "platform/core/PlayerRef.h"

namespace engine {

class Player;
class WebRequest;
class WriteTicket;

// The message of a carried error: what() of a std::exception, else the fallback.
std::string ErrorMessage(const std::exception_ptr& error, const std::string& fallback = "unknown error");

// What an awaiter of a task gets when the task ended because its owner was destroyed.
struct TaskCanceled : std::runtime_error {
  TaskCanceled() : std::runtime_error("the task's owner was destroyed") {}
};

// `co_await OwnedBy(this);` binds a member task to its owner (see above).
struct OwnedBy {
  explicit OwnedBy(const Object* owner) : owner(owner) {}
  const Object* owner;
};

namespace detail {

struct TaskStateBase {
  PlayerRef player;
  bool done = false;
  bool observed = false;        // an awaiter took the result
  bool canceled = false;        // ended because its owner was destroyed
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
void RegisterTaskFrame(const PlayerRef& player, std::coroutine_handle<> h);
void UnregisterTaskFrame(const PlayerRef& player, std::coroutine_handle<> h);
PlayerRef CurrentPlayerRef();

// The part of a task's promise that owner binding needs.
struct TaskPromiseCore {
  std::coroutine_handle<> self;
  std::coroutine_handle<> guard;  // once owned: resumed in place of self, checks the owner first
  Ref<Object> owner;

  TaskPromiseCore() = default;
  TaskPromiseCore(const TaskPromiseCore&) = delete;
  TaskPromiseCore& operator=(const TaskPromiseCore&) = delete;
  virtual ~TaskPromiseCore();
  void Own(const Object* object);
  virtual std::shared_ptr<TaskStateBase> State() const = 0;
};

// The awaiter an owned task actually waits on: it hands the owner guard, not the task's
// own frame, to whatever will resume it. (An awaitable that insists on a typed handle gets the
// frame itself and is resumed without the owner check; none of the platform's does.)
template <class Inner>
struct GuardedAwaiter {
  Inner inner;
  TaskPromiseCore* promise;
  bool await_ready() { return inner.await_ready(); }
  template <class P>
  auto await_suspend(std::coroutine_handle<P> h) {
    if constexpr (requires { inner.await_suspend(std::coroutine_handle<>{}); }) {
      std::coroutine_handle<> resumer = promise->guard ? promise->guard : std::coroutine_handle<>(h);
      return inner.await_suspend(resumer);
    } else {
      return inner.await_suspend(h);
    }
  }
  decltype(auto) await_resume() { return inner.await_resume(); }
};

template <class A>
decltype(auto) AwaiterOf(A&& awaitable) {
  if constexpr (requires { static_cast<A&&>(awaitable).operator co_await(); })
    return static_cast<A&&>(awaitable).operator co_await();
  else if constexpr (requires { operator co_await(static_cast<A&&>(awaitable)); })
    return operator co_await(static_cast<A&&>(awaitable));
  else
    return static_cast<A&&>(awaitable);
}

template <class T>
struct TaskPromiseBase : TaskPromiseCore {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  TaskPromiseBase() { state->player = CurrentPlayerRef(); }
  ~TaskPromiseBase() override {
    if (self) UnregisterTaskFrame(state->player, self);
  }
  std::shared_ptr<TaskStateBase> State() const override { return state; }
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

  std::suspend_never await_transform(OwnedBy owner) {
    Own(owner.owner);
    return {};
  }
  template <class A>
  auto await_transform(A&& awaitable) {
    using Inner = decltype(AwaiterOf(std::forward<A>(awaitable)));
    return GuardedAwaiter<Inner>{AwaiterOf(std::forward<A>(awaitable)), this};
  }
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
  bool IsCanceled() const { return state_ && state_->canceled; }
  // Lets the task run on without an owner; its error, if any, is logged.
  void Forget() { Release(); }

  // One awaiter per task; the result is taken once.
  struct Awaiter {
    std::shared_ptr<detail::TaskState<T>> state;
    std::coroutine_handle<> waiting;
    const char* refusal = nullptr;
    Awaiter(std::shared_ptr<detail::TaskState<T>> s) : state(std::move(s)) {}
    Awaiter(Awaiter&& o) noexcept
        : state(std::move(o.state)), waiting(std::exchange(o.waiting, {})), refusal(o.refusal) {}
    Awaiter& operator=(Awaiter&&) = delete;
    // An awaiting frame destroyed while it waits leaves no dangling link behind.
    ~Awaiter() {
      if (state && waiting && state->continuation == waiting) state->continuation = {};
    }
    bool await_ready() noexcept {
      if (!state) refusal = "an empty task was awaited";
      else if (state->continuation) refusal = "a task can have one awaiter; it already has one";
      else if (state->observed) refusal = "a task's result can be taken once; it was taken already";
      return refusal || state->done;
    }
    void await_suspend(std::coroutine_handle<> h) noexcept {
      waiting = h;
      state->continuation = h;
    }
    T await_resume() {
      waiting = {};
      if (refusal) throw std::logic_error(refusal);
      state->observed = true;
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
  };
  Awaiter operator co_await() const& { return Awaiter(state_); }
  Awaiter operator co_await() && { return Awaiter(state_); }

  // The result of a completed task, read outside a coroutine (a routine polls IsCompleted
  // first); rethrows the task's error. Taken once, like an await.
  T TakeResult() {
    if (!IsCompleted()) throw std::logic_error("a task's result was taken before it completed");
    Awaiter awaiter(state_);
    awaiter.await_ready();
    return awaiter.await_resume();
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
// Waits until a queued file write is on disk, or failed (the ticket says which); checked once per
// frame, so the frame loop never waits on the disk.
struct AwaitWrite {
  std::shared_ptr<const WriteTicket> write;
  bool await_ready() const noexcept;
  void await_suspend(std::coroutine_handle<> h) const;
  std::shared_ptr<const WriteTicket> await_resume() const noexcept { return write; }
};
inline AwaitWrite operator co_await(std::shared_ptr<const WriteTicket> w) { return AwaitWrite{std::move(w)}; }

}  // namespace engine
