/*
 * Adds three script verbs that act on the running app: one starts a held instance, one hosts a
 * session through the scene's bridge, one sets the time scale. Each checks its whole argument
 * first, and on a bad one fills the error text and returns false with nothing changed.
 */
#include "player/lib/AppVerbs.h"

#include <sstream>

#include "app/session/TarvelSessionBridge.h"
#include "platform/core/Player.h"
#include "player/lib/Script.h"

namespace tarvel_player {

static bool Session(const std::vector<engine::Player*>&, engine::Player& target, const std::string& arg,
                    std::string* error) {
  std::istringstream words(arg);
  std::string action, scenario, roomCode, extra;
  words >> action >> scenario >> roomCode >> extra;
  // Reading a fourth word catches surplus input: "host S1 ABC" passes, "host S1 ABC x" is refused.
  if (action != "host" || !extra.empty()) {
    *error = "session needs host [SCENARIO_ID [ROOM_CODE]]";
    return false;
  }
  auto* bridge = engine::FindObjectOfType<Tarvel::Net::TarvelSessionBridge>();
  if (!bridge) {
    *error = "no session bridge in scene '" + target.activeScene().name + "'";
    return false;
  }
  if (!scenario.empty()) bridge->SetScenarioId(scenario);
  // A requested code becomes the workplace code of the session (as a re-host of a held one does).
  bridge->HostSession(roomCode.empty() ? std::nullopt : std::optional<std::string>(roomCode));
  return true;
}

static bool TimeScale(const std::vector<engine::Player*>&, engine::Player&, const std::string& arg, std::string* error) {
  // Stays -1, and so fails the range test, when stod throws (as on an empty argument) or stops
  // early: "2x" uses 1 of 2 characters.
  double scale = -1;
  try {
    std::size_t used = 0;
    scale = std::stod(arg, &used);
    if (used != arg.size()) scale = -1;
  } catch (...) {
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(scale >= 0 && scale <= 1000)) {
    *error = "time-scale needs a number from 0 to 1000";
    return false;
  }
  engine::Time::set_timeScale(scale);
  return true;
}

// Starts an instance held back with --launch-later, as an app launched by another app.
static bool Launch(const std::vector<engine::Player*>&, engine::Player& target, const std::string& arg,
                   std::string* error) {
  if (!arg.empty()) {
    *error = "launch takes nothing after it (address the instance with @K)";
    return false;
  }
  if (target.booted()) {
    *error = "instance " + target.name() + " is running already";
    return false;
  }
  target.Boot();
  return true;
}

void RegisterAppVerbs() {
  AddScriptVerb("launch", Launch);
  AddScriptVerb("session", Session);
  AddScriptVerb("time-scale", TimeScale);
}

}  // namespace tarvel_player
