/*
 * Drives the lobby board from a script, either by typing on its keypad with the pointer or by
 * running its self-test. Both verbs run over many frames, so each keeps its progress in a
 * per-player record that is reset on step 0 and picked up again on later calls. The keypad cycles
 * through aim, press, release and wait for each key. The self-test runs as a routine on the board,
 * while the verb polls a shared flag until a deadline.
 */
#include "player/lib/LobbyVerbs.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/lobby/TarvelLobbyButtonSim.h"
#include "app/lobby/TarvelLobbyOverlay.h"
#include "app/lobby/TarvelOlderLobbyStation.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "player/lib/RigControl.h"
#include "player/lib/Script.h"

namespace tarvel_player {

namespace {

using Players = std::vector<engine::Player*>;

// Between two keys the board's press cooldown (0.35 s) passes, so every key is its own press.
constexpr double kKeyGapSeconds = 0.4;

// Progress of one keypad verb, kept between its calls. The phase counts within one key, which is
// why the verb's own step number is not enough.
struct KeypadRun {
  std::string keys;
  std::size_t next = 0;
  int phase = 0;  // 0 aim, 1 press, 2 release, 3 wait
  double nextAt = 0;
};

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The keys to type: the text itself, or the code another player's board shows.
bool KeysOf(const Players& players, const std::string& arg, std::string& keys, std::string* error) {
  std::istringstream words(arg);
  std::string first, second;
  words >> first >> second;
  if (first == "code-of") {
    // Stays 0 when the word is no number, and so fails the range test; players are counted from 1.
    int k = 0;
    try {
      k = std::stoi(second);
    } catch (...) {
    }
    if (k < 1 || k > static_cast<int>(players.size())) return Fail(error, "keypad code-of needs a player number");
    // The board is searched for in the other player's scenes. The scope ends with this block,
    // before any typing starts.
    engine::PlayerScope scope(*players[static_cast<std::size_t>(k - 1)]);
    auto* board = engine::FindObjectOfType<Tarvel::UI::TarvelLobbyOverlay>();
    if (!board || board->WorkplaceCodeValue().empty())
      return Fail(error, "player " + second + "'s board shows no workplace code");
    keys = board->WorkplaceCodeValue();
    return true;
  }
  if (arg.empty()) return Fail(error, "keypad needs TEXT or code-of K");
  keys.clear();
  for (char c : arg) {
    // Blanks are dropped and letters raised to match the key names: "ab 12" types AB12. The casts
    // matter because isspace and toupper are undefined for negative char values.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    keys += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return true;
}

VerbState Keypad(const Players& players, engine::Player& p, const std::string& arg, int step, std::string* error) {
  KeypadRun& run = p.Statics<KeypadRun>();
  if (step == 0) {
    // Clears what an earlier run left behind, such as one that failed halfway through its keys.
    run = {};
    if (!KeysOf(players, arg, run.keys, error)) return VerbState::Failed;
  }
  // Reached with no keys when the text was all blanks; the verb then ends at once.
  if (run.next >= run.keys.size()) return VerbState::Done;
  RigControl& rig = RigControl::Of(p);
  const double now = p.realtimeSinceStartup();
  switch (run.phase) {
    case 0: {
      engine::Vector3 target;
      // Each key is an object named after its character, so 'A' is looked up as Key_A. A character
      // without such a key fails the verb at this point, after the keys before it were typed.
      const std::string path = "TQ_LobbyOverlay/Panel/PageKeypad/Key_" + std::string(1, run.keys[run.next]);
      if (!PointTarget(p, path, target, error)) return VerbState::Failed;
      rig.mouseAims = false;
      if (!rig.AimAt(target, error)) return VerbState::Failed;
      run.phase = 1;
      return VerbState::Again;
    }
    case 1:
      rig.SetTrigger(true);
      run.phase = 2;
      return VerbState::Again;
    case 2:
      rig.SetTrigger(false);
      run.phase = 3;
      // The gap counts from the release: let go at 10.0 s, the next key is not aimed at before
      // 10.4 s.
      run.nextAt = now + kKeyGapSeconds;
      return VerbState::Again;
    default:
      if (now < run.nextAt) return VerbState::Again;
      run.phase = 0;
      ++run.next;
      // The last key waits out its gap too, so a verb that follows does not press within the
      // cooldown.
      return run.next >= run.keys.size() ? VerbState::Done : VerbState::Again;
  }
}

VerbState FailVerb(std::string* error, const std::string& why) {
  Fail(error, why);
  return VerbState::Failed;
}

struct SelfTestRun {
  // Shared with the routine, which may still be running after the verb gave up or a new run
  // replaced this record; its flag then stays valid.
  std::shared_ptr<bool> done;
  std::string copyTo;
  double deadline = 0;
};

// Sets the flag once the awaited self-test has ended. The shared pointer is taken by value so that
// the coroutine holds its own share while suspended.
engine::Routine RunSelfTest(Tarvel::UI::TarvelLobbyOverlay* board, std::shared_ptr<bool> done) {
  co_await Tarvel::UI::TarvelLobbyButtonSim::RunOnDeviceRoutine(board);
  *done = true;
}

// `lobby fronts`: the older lobby front ends; `lobby selftest [FILE]`: the board's self-test on the
// device routine, its report in the data folder (and copied to FILE).
VerbState Lobby(const Players&, engine::Player& p, const std::string& arg, int step, std::string* error) {
  std::istringstream words(arg);
  std::string what, file;
  words >> what;
  // Takes the rest of the line, so the file name may contain spaces.
  std::getline(words >> std::ws, file);
  if (what == "fronts") {
    Tarvel::UI::TarvelOlderLobbyStation::Place();
    return VerbState::Done;
  }
  if (what != "selftest") return FailVerb(error, "lobby needs fronts or selftest [FILE]");
  SelfTestRun& run = p.Statics<SelfTestRun>();
  if (step == 0) {
    auto* board = engine::FindObjectOfType<Tarvel::UI::TarvelLobbyOverlay>();
    if (!board) return FailVerb(error, "the scene has no lobby board");
    run = {std::make_shared<bool>(false), file, p.realtimeSinceStartup() + 30};
    board->StartRoutine(RunSelfTest(board, run.done));
    return VerbState::Again;
  }
  // The flag is tested before the clock, so a test that finished just as time ran out still
  // counts.
  if (!*run.done) {
    if (p.realtimeSinceStartup() < run.deadline) return VerbState::Again;
    return FailVerb(error, "the self-test did not finish in 30 s");
  }
  if (!run.copyTo.empty()) {
    std::error_code ec;
    // With the error code given, a failed copy is reported as the verb's error instead of being
    // thrown. An existing file is replaced.
    std::filesystem::copy_file(p.dataDir() / Tarvel::UI::TarvelLobbyButtonSim::DeviceReportFileName, run.copyTo,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return FailVerb(error, "cannot copy the report to " + run.copyTo + ": " + ec.message());
  }
  // Done means the test ran to its end; what the report says is not looked at here.
  return VerbState::Done;
}

}  // namespace

void RegisterLobbyVerbs() {
  AddFrameVerb("keypad", Keypad);
  AddFrameVerb("lobby", Lobby);
}

}  // namespace tarvel_player
