/*
 * Keeps the intro's completion flag and signal, one pair per player. MarkComplete sets the flag
 * before raising the signal, so listeners already read true; each repeated call raises it again.
 */
#include "app/signin/TarvelEarthSplash.h"

#include "platform/core/Player.h"

namespace Tarvel::UI {

namespace {
struct SplashState {
  bool isComplete = false;
  engine::Signal<> completed;
};
SplashState& State() { return engine::Player::Current().Statics<SplashState>(); }
}  // namespace

bool TarvelEarthSplash::IsComplete() { return State().isComplete; }

void TarvelEarthSplash::MarkComplete() {
  SplashState& s = State();
  s.isComplete = true;
  s.completed.Invoke();
}

void TarvelEarthSplash::ResetFlag() { State().isComplete = false; }

engine::Signal<>& TarvelEarthSplash::Completed() { return State().completed; }

}  // namespace Tarvel::UI
