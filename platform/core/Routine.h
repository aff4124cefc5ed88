#pragma once
// Frame-stepped routines: coroutines owned by a behaviour and resumed by the frame loop.
//
//   Routine Blink() { for (;;) { co_await WaitRealtime{0.5}; ... } }
//   StartRoutine(Blink());
//
// Every wait names its clock. A routine resumes no earlier than the next frame,
// except EndOfFrame, which resumes at the end of the current one.
//
// Ownership: the behaviour that starts a routine owns it; the frame loop resumes it only
// while that behaviour lives and its object is active, and frees its frame when the
// routine ends, is stopped, or its owner is deactivated or destroyed. So `this` is safe to
// use after every wait. A routine can wait only on the waits below and on nested routines
// (anything else is a compile error): a task's wait would resume it outside its owner's
// life. Start a Task from a routine and poll it with WaitUntil if you need its result.
#include <coroutine>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "platform/core/Object.h"

namespace engine {

class Behaviour;
class Player;
struct RoutineState;
namespace detail {
struct RoutineWait;
}

class Routine {
 public:
  // Nesting: `co_await Child();` runs the child at once; the caller resumes in the frame it ends.
  struct NestedAwaiter;
  struct promise_type {
    RoutineState* state = nullptr;         // the running routine this frame belongs to
    std::coroutine_handle<> parent;        // the routine that awaits this one, when nested
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    // Only routine waits and nested routines may be awaited.
    template <class W>
      requires std::derived_from<std::remove_cvref_t<W>, detail::RoutineWait>
    W&& await_transform(W&& wait) noexcept {
      return std::forward<W>(wait);
    }
    NestedAwaiter await_transform(Routine&& child) noexcept;
    template <class A>
      requires(!std::derived_from<std::remove_cvref_t<A>, detail::RoutineWait> &&
               !std::same_as<A, Routine>)
    void await_transform(A&&) = delete;  // a routine waits only on routine waits and nested routines
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  ~Routine() {
    if (handle_) handle_.destroy();
  }
  Handle release() { return std::exchange(handle_, {}); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  Handle handle_;
};

struct Routine::NestedAwaiter {
  Routine child;
  bool await_ready() const noexcept { return !child.handle_; }
  std::coroutine_handle<> await_suspend(Handle parent) noexcept;
  void await_resume() const noexcept {}
};
inline Routine::NestedAwaiter Routine::promise_type::await_transform(Routine&& child) noexcept {
  return NestedAwaiter{std::move(child)};
}

enum class WaitKind { None, NextFrame, Seconds, Realtime, EndOfFrame, Until };

struct RoutineState {
  std::uint64_t id = 0;
  Ref<Behaviour> owner;
  Routine::Handle root;
  Routine::Handle leaf;     // the innermost running frame, resumed by the frame loop
  WaitKind wait = WaitKind::None;
  double until = 0;
  int frame = 0;            // the frame in which the wait began
  std::function<bool()> predicate;
  bool running = false;
  bool finished = false;
  bool stopped = false;
};

// What StartRoutine returns: identifies a running routine for StopRoutine.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<RoutineState> s) : state_(std::move(s)) {}
  bool running() const { return state_ && !state_->finished && !state_->stopped; }
  explicit operator bool() const { return static_cast<bool>(state_); }
  const std::shared_ptr<RoutineState>& state() const { return state_; }

 private:
  std::shared_ptr<RoutineState> state_;
};

namespace detail {
struct RoutineWait {
  WaitKind kind;
  double seconds = 0;
  std::function<bool()> predicate;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) noexcept;
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resume in the next frame's routine step.
struct NextFrame : detail::RoutineWait {
  NextFrame() : RoutineWait{WaitKind::NextFrame} {}
};
// Seconds of scaled game time.
struct WaitSeconds : detail::RoutineWait {
  explicit WaitSeconds(double s) : RoutineWait{WaitKind::Seconds, s} {}
};
// Seconds of real time.
struct WaitRealtime : detail::RoutineWait {
  explicit WaitRealtime(double s) : RoutineWait{WaitKind::Realtime, s} {}
};
// At the end of the current frame, after LateUpdate.
struct EndOfFrame : detail::RoutineWait {
  EndOfFrame() : RoutineWait{WaitKind::EndOfFrame} {}
};
// Checked once per frame from the next frame on.
struct WaitUntil : detail::RoutineWait {
  explicit WaitUntil(std::function<bool()> pred) : RoutineWait{WaitKind::Until, 0, std::move(pred)} {}
};
struct WaitWhile : detail::RoutineWait {
  explicit WaitWhile(std::function<bool()> pred)
      : RoutineWait{WaitKind::Until, 0, [p = std::move(pred)] { return !p(); }} {}
};

}  // namespace engine

namespace engine {

// The running routines of one player, resumed in start order.
class RoutineScheduler {
 public:
  explicit RoutineScheduler(Player& player) : player_(player) {}
  ~RoutineScheduler();
  std::shared_ptr<RoutineState> Start(Behaviour& owner, Routine routine);
  void Stop(const std::shared_ptr<RoutineState>& state);
  void StopAll(const Behaviour* owner);
  void ResumeFrameWaits();   // after Update
  void ResumeEndOfFrame();   // after LateUpdate
  void Clear();
  std::size_t running() const { return list_.size(); }

 private:
  bool Due(const RoutineState& s) const;
  void Resume(const std::shared_ptr<RoutineState>& s);
  void Finish(RoutineState& s);
  Player& player_;
  std::vector<std::shared_ptr<RoutineState>> list_;
  std::uint64_t lastId_ = 0;
  bool inEndOfFrame_ = false;
};

}  // namespace engine
