/*
 * Forwards the static time calls to the current player, so results follow whichever player is
 * current at the call. Apart from realtimeSinceStartup, they use the values stored in that
 * player's frame record.
 */
#include "platform/core/Clock.h"

#include "platform/core/Player.h"

namespace engine {

double Time::realtimeSinceStartup() { return Player::Current().realtimeSinceStartup(); }
double Time::unscaledTime() { return Player::Current().frameTime().unscaledTime; }
double Time::unscaledDeltaTime() { return Player::Current().frameTime().unscaledDeltaTime; }
double Time::time() { return Player::Current().frameTime().time; }
double Time::deltaTime() { return Player::Current().frameTime().deltaTime; }
double Time::timeScale() { return Player::Current().frameTime().timeScale; }
// Negative scales become 0, so scaled time cannot be set to run backwards here.
void Time::set_timeScale(double value) { Player::Current().frameTime().timeScale = value < 0 ? 0 : value; }
int Time::frameCount() { return Player::Current().frameTime().frameCount; }

}  // namespace engine
