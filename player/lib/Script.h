#pragma once
// Control scripts for the player: one command a line, run between frames.
//   [@K] wait SECONDS | wait-scene NAME [TIMEOUT] | wait-log TEXT [TIMEOUT] | dump FILE | capture FILE [WIDTH HEIGHT] | quit
// and the verbs the app adds (net …, apply-join FILE).
// "@K" addresses player K of a multi-instance run; dump and capture without it write one file per player.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace engine {
class Player;
}

namespace tarvel_player {

struct ScriptCommand {
  std::string verb;
  std::string arg;
  double seconds = 0;  // wait length or time-out
  int line = 0;
  int width = 0;   // capture size
  int height = 0;
  int target = -1;     // "@K" addresses player K (0-based here); -1: player 1, or every player for dump
};

// Parses a script; a line it does not understand is an error naming the line.
bool ParseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string* error);

// A script verb the app provides, run on the addressed player: returns false with a reason.
// `players` lets a verb read another instance (e.g. the room code player 1 is in).
using ScriptVerb = std::function<bool(const std::vector<engine::Player*>& players, engine::Player& target,
                                      const std::string& arg, std::string* error)>;
void AddScriptVerb(const std::string& verb, ScriptVerb run);

// A verb that spans frames: run before each frame with step 0, 1, 2, … until it is done or
// fails with a reason.
enum class VerbState { Done, Again, Failed };
using FrameVerb = std::function<VerbState(const std::vector<engine::Player*>& players, engine::Player& target,
                                          const std::string& arg, int step, std::string* error)>;
void AddFrameVerb(const std::string& verb, FrameVerb run);

class ScriptRunner {
 public:
  enum class State { Running, Done, Quit, Failed };
  explicit ScriptRunner(std::vector<ScriptCommand> commands) : commands_(std::move(commands)) {}
  // Runs what can run before the next frame; returns the state afterwards.
  State Advance(const std::vector<engine::Player*>& players);
  const std::string& failure() const { return failure_; }

 private:
  std::vector<ScriptCommand> commands_;
  std::size_t next_ = 0;
  bool waiting_ = false;
  double waitStart_ = 0;
  std::chrono::steady_clock::time_point wallStart_;
  int step_ = 0;  // of a verb that spans frames
  std::string failure_;
};

}  // namespace tarvel_player
