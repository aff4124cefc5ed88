/*
 * Drives routines by resuming the innermost coroutine frame. Start runs a routine at once to its
 * first wait, which records its kind, frame and deadline in the shared RoutineState; the two frame
 * steps later test that record and resume the leaf. Nesting moves the leaf down to the child and
 * back up when it ends. The finished and stopped flags decide when Finish frees the root, which
 * never happens while the routine is running.
 */
#include "platform/core/Routine.h"

#include <algorithm>

#include "platform/core/Component.h"
#include "platform/core/Player.h"
#include "platform/core/Task.h"

namespace engine {

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
  promise_type& p = h.promise();
  RoutineState* s = p.state;
  // A stopped routine must not continue in its caller, so control falls through to Resume, which
  // frees the frames.
  if (p.parent && s && !s->stopped) {
    s->leaf = Handle::from_address(p.parent.address());
    return p.parent;  // the caller resumes in the frame the nested routine ends
  }
  if (s && !p.parent) s->finished = true;
  return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
  std::string what = ErrorMessage(std::current_exception());
  if (Player* player = Player::CurrentOrNull()) player->log().Error("Routine error: " + what);
  // An error in a nested routine ends the whole chain: the shared state is marked stopped, so no
  // caller frame sees the exception.
  if (state) state->stopped = true;
}

std::coroutine_handle<> Routine::NestedAwaiter::await_suspend(Handle parent) noexcept {
  Handle ch = child.handle_;
  RoutineState* s = parent.promise().state;
  // The child shares the root's state, so waits at any depth update the one record the scheduler
  // reads.
  ch.promise().state = s;
  ch.promise().parent = parent;
  if (s) s->leaf = ch;
  return ch;
}

void detail::RoutineWait::await_suspend(Routine::Handle h) noexcept {
  RoutineState* s = h.promise().state;
  if (!s) return;
  Player& p = Player::Current();
  const FrameTime& t = p.frameTime();
  s->leaf = h;
  s->wait = kind;
  s->frame = t.frameCount;
  s->predicate = predicate;
  switch (kind) {
    // At game time 12.0, a wait of 0.5 gives a deadline of 12.5.
    case WaitKind::Seconds: s->until = t.time + seconds; break;
    case WaitKind::Realtime: s->until = p.realtimeSinceStartup() + seconds; break;
    case WaitKind::EndOfFrame:
      // Asked during the end-of-frame step itself: the end of the next frame.
      if (p.phase() == Player::Phase::EndOfFrame) s->frame = t.frameCount + 1;
      break;
    default: break;
  }
}

RoutineScheduler::~RoutineScheduler() { Clear(); }

std::shared_ptr<RoutineState> RoutineScheduler::Start(Behaviour& owner, Routine routine) {
  Routine::Handle h = routine.release();
  if (!h) return nullptr;
  auto s = std::make_shared<RoutineState>();
  s->id = ++lastId_;
  s->owner = Ref<Behaviour>(&owner);
  s->root = h;
  s->leaf = h;
  h.promise().state = s.get();
  list_.push_back(s);
  Resume(s);
  return s;
}

void RoutineScheduler::Finish(RoutineState& s) {
  if (s.root) {
    // Emptying root before the destroy makes a second Finish, even one reached from a destructor
    // in the frame, do nothing.
    Routine::Handle root = std::exchange(s.root, {});
    s.leaf = {};
    root.destroy();  // destroys nested frames too: the caller's frame owns them
  }
}

void RoutineScheduler::Resume(const std::shared_ptr<RoutineState>& s) {
  s->running = true;
  s->wait = WaitKind::None;
  s->predicate = nullptr;
  s->leaf.resume();
  s->running = false;
  if (s->stopped || s->finished) Finish(*s);
}

void RoutineScheduler::Stop(const std::shared_ptr<RoutineState>& s) {
  if (!s || s->finished || s->stopped) return;
  s->stopped = true;
  // A running routine cannot have its frame destroyed under it; Resume frees it once control
  // returns.
  if (!s->running) Finish(*s);
}

void RoutineScheduler::StopAll(const Behaviour* owner) {
  if (!owner) return;
  ObjectId id = owner->id();
  for (std::size_t i = 0; i < list_.size(); ++i) {
    auto s = list_[i];
    if (s->owner.id() == id) Stop(s);
  }
}

bool RoutineScheduler::Due(const RoutineState& s) const {
  const FrameTime& t = player_.frameTime();
  // A wait begun in frame 10 is first tested in frame 11, even if its time has already passed.
  if (t.frameCount <= s.frame) return false;
  switch (s.wait) {
    case WaitKind::NextFrame: return true;
    case WaitKind::Seconds: return t.time >= s.until;
    case WaitKind::Realtime: return player_.realtimeSinceStartup() >= s.until;
    case WaitKind::Until: return s.predicate ? s.predicate() : true;
    // EndOfFrame waits are left to ResumeEndOfFrame.
    default: return false;
  }
}

void RoutineScheduler::ResumeFrameWaits() {
  // Resumed code may start routines and grow list_, so the loop walks a copy.
  std::vector<std::shared_ptr<RoutineState>> snapshot = list_;
  for (auto& s : snapshot) {
    if (s->finished || s->stopped || s->running) continue;
    if (!s->owner) {  // the owner is gone: its routines end with it
      Stop(s);
      continue;
    }
    bool due = false;
    try {
      due = Due(*s);
    } catch (const std::exception& e) {
      player_.log().Error(std::string("Routine wait error: ") + e.what());
      Stop(s);
      continue;
    }
    if (due) Resume(s);
  }
  std::erase_if(list_, [](const auto& s) { return s->finished || s->stopped; });
}

void RoutineScheduler::ResumeEndOfFrame() {
  std::vector<std::shared_ptr<RoutineState>> snapshot = list_;
  int frame = player_.frameTime().frameCount;
  for (auto& s : snapshot) {
    if (s->finished || s->stopped || s->running || s->wait != WaitKind::EndOfFrame) continue;
    if (!s->owner) {
      Stop(s);
      continue;
    }
    if (s->frame <= frame) Resume(s);
  }
  std::erase_if(list_, [](const auto& s) { return s->finished || s->stopped; });
}

void RoutineScheduler::Clear() {
  // Emptying list_ first keeps the loop unaffected by destructors that reach the scheduler.
  auto all = std::move(list_);
  list_.clear();
  for (auto& s : all) {
    s->stopped = true;
    if (!s->running) Finish(*s);
  }
}

}  // namespace engine
