/*
 * Reads a control script into commands and carries them out against one or more players between
 * frames. ParseScript settles the verb of each line before anything runs, looking in the two verb
 * tables as well as among the built-in verbs, so verbs must be added before a script that uses
 * them is parsed. ScriptRunner::Advance then takes the commands in order: those that finish at
 * once run in the same call, while a wait or a frame verb that is not done returns Running and is
 * taken up again at the next call.
 */
#include "player/lib/Script.h"

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/core/Player.h"
#include "platform/graphics/Capture.h"
#include "platform/render/Texture.h"
#include "player/lib/SceneDump.h"

namespace tarvel_player {

// Seconds allowed to wait-scene and wait-log when the line gives no time-out.
static constexpr double kDefaultTimeout = 60.0;

// The table lives inside a function so that it is built at first use, which lets verbs be added
// during static initialisation whatever the order of the source files.
static std::map<std::string, ScriptVerb>& Verbs() {
  static std::map<std::string, ScriptVerb> verbs;
  return verbs;
}
// Adding a name again replaces the earlier verb. Built-in names are matched first, so a verb added
// as "wait" would not be reached.
void AddScriptVerb(const std::string& verb, ScriptVerb run) { Verbs()[verb] = std::move(run); }

static std::map<std::string, FrameVerb>& FrameVerbs() {
  static std::map<std::string, FrameVerb> verbs;
  return verbs;
}
// Advance searches this table before the other one, so a name present in both runs as a frame
// verb.
void AddFrameVerb(const std::string& verb, FrameVerb run) { FrameVerbs()[verb] = std::move(run); }

// Accepts a non-negative number that fills the whole string: "2.5" passes, "5s" and "-1" do not.
// stod throws on empty or non-numeric text, which ends up as false. As out may be changed even
// when the result is false, callers must go by the result.
static bool ParseNumber(const std::string& s, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(s, &used);
    return used == s.size() && out >= 0;
  } catch (...) {
    return false;
  }
}

// Appends to out without clearing it, so after an error the commands before the bad line are
// already there.
bool ParseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    auto first = raw.find_first_not_of(" \t");
    // Blank lines and # comments are skipped after being counted, so line numbers in messages
    // match the script as written.
    if (first == std::string::npos || raw[first] == '#') continue;
    std::string line = raw.substr(first);
    ScriptCommand c;
    c.line = lineNo;
    if (line[0] == '@') {
      auto end = line.find(' ');
      double k = 0;
      // For "@2 dump a.json" the text between @ and the space is "2", giving target 1. "@0",
      // "@1.5" and an "@2" with no space after it are refused.
      if (end == std::string::npos || !ParseNumber(line.substr(1, end - 1), k) || k < 1 || k != static_cast<int>(k)) {
        if (error) *error = "script line " + std::to_string(lineNo) + ": @K needs a player number from 1: " + line;
        return false;
      }
      c.target = static_cast<int>(k) - 1;
      line = line.substr(line.find_first_not_of(' ', end));
    }
    auto space = line.find(' ');
    c.verb = line.substr(0, space);
    // Everything after the first space is kept as it stands, so a log text or a file name for dump
    // may contain spaces.
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    auto fail = [&](const std::string& why) {
      if (error) *error = "script line " + std::to_string(lineNo) + ": " + why + ": " + line;
      return false;
    };
    if (c.verb == "wait") {
      if (!ParseNumber(rest, c.seconds)) return fail("wait needs SECONDS");
    } else if (c.verb == "wait-scene" || c.verb == "wait-log") {
      c.seconds = kDefaultTimeout;
      // A trailing number is the time-out; the rest is the scene name or the log text.
      auto last = rest.find_last_of(' ');
      double t = 0;
      // "wait-log room ready 20" waits up to 20 seconds for "room ready", while "wait-log 20" has
      // no inner space and looks for the text "20". A text that itself ends in a number needs an
      // explicit time-out: "wait-log room 7 60" looks for "room 7".
      if (last != std::string::npos && ParseNumber(rest.substr(last + 1), t)) {
        c.seconds = t;
        rest = rest.substr(0, last);
      }
      if (rest.empty()) return fail(c.verb + " needs an argument");
      c.arg = rest;
    } else if (c.verb == "dump") {
      if (rest.empty()) return fail("dump needs FILE");
      c.arg = rest;
    } else if (c.verb == "capture") {
      // Split at white space, so unlike dump a capture file name cannot contain spaces.
      std::istringstream words(rest);
      std::vector<std::string> parts;
      for (std::string word; words >> word;) parts.push_back(word);
      double w = engine::kDefaultCaptureWidth, h = engine::kDefaultCaptureHeight;
      // One word keeps the default size and three set it; two words are neither and are refused.
      // The range tests below come before the casts to int, so the casts see values that fit.
      bool sized = parts.size() == 3 && ParseNumber(parts[1], w) && ParseNumber(parts[2], h);
      if ((parts.size() != 1 && !sized) || w < 1 || h < 1 || w > engine::Texture2D::kMaxSize ||
          h > engine::Texture2D::kMaxSize || w != static_cast<int>(w) || h != static_cast<int>(h))
        return fail("capture needs FILE [WIDTH HEIGHT]");
      c.arg = parts[0];
      c.width = static_cast<int>(w);
      c.height = static_cast<int>(h);
    } else if (c.verb == "quit") {
    } else if (Verbs().count(c.verb) || FrameVerbs().count(c.verb)) {
      // Arguments of added verbs are not checked here; a wrong one shows up when the verb runs.
      c.arg = rest;
    } else {
      return fail("unknown command");
    }
    out.push_back(std::move(c));
  }
  return true;
}

// "out/scene.json" with index 1 becomes "out/scene-2.json", the same counting from 1 that @K uses.
static std::filesystem::path NumberedFile(const std::string& file, std::size_t index) {
  std::filesystem::path p(file);
  return p.parent_path() / (p.stem().string() + "-" + std::to_string(index + 1) + p.extension().string());
}

// The list needs at least one player, as a command without @K falls back to players[0]. After
// Failed, next_ still points at the failing command, so another call would try it again.
ScriptRunner::State ScriptRunner::Advance(const std::vector<engine::Player*>& players) {
  while (next_ < commands_.size()) {
    const ScriptCommand& c = commands_[next_];
    if (c.target >= static_cast<int>(players.size())) {
      failure_ = "script line " + std::to_string(c.line) + ": there is no player " + std::to_string(c.target + 1);
      return State::Failed;
    }
    engine::Player& player = *players[c.target < 0 ? 0 : c.target];
    double now = player.realtimeSinceStartup();
    // First look at this command: both clocks and the step are set once, and later calls measure
    // from here until the command is done.
    if (!waiting_) {
      waiting_ = true;
      waitStart_ = now;
      wallStart_ = std::chrono::steady_clock::now();
      step_ = 0;
    }
    bool done = false;
    if (c.verb == "wait") {
      done = now - waitStart_ >= c.seconds;
    } else if (c.verb == "wait-scene") {
      done = player.activeScene().name == c.arg;
    } else if (c.verb == "wait-log") {
      done = player.log().Contains(c.arg);
    } else if (c.verb == "dump" || c.verb == "capture") {
      // Without "@K" a multi-instance run writes one numbered file per player.
      bool each = c.target < 0 && players.size() > 1;
      // With three players "dump s.json" writes s-1.json, s-2.json and s-3.json, while "@2 dump
      // s.json" writes just s.json for player 2. The first failure ends the loop and leaves the
      // files already written.
      for (std::size_t i = 0; i < (each ? players.size() : 1); ++i) {
        std::filesystem::path file = each ? NumberedFile(c.arg, i) : std::filesystem::path(c.arg);
        engine::Player& who = each ? *players[i] : player;
        std::string error;
        bool ok = c.verb == "dump" ? WriteDump(who, file, &error)
                                   : engine::CaptureMainCamera(who, file, c.width, c.height, &error);
        if (!ok) {
          failure_ = c.verb + " " + file.string() + " failed: " + error;
          return State::Failed;
        }
      }
      done = true;
    } else if (c.verb == "quit") {
      // Stepped over before returning, so a further call would go on after the quit.
      ++next_;
      return State::Quit;
    } else if (auto frameVerb = FrameVerbs().find(c.verb); frameVerb != FrameVerbs().end()) {
      std::string error;
      VerbState state;
      {
        engine::PlayerScope scope(player);
        state = frameVerb->second(players, player, c.arg, step_++, &error);
      }
      if (state == VerbState::Failed) {
        failure_ = "script line " + std::to_string(c.line) + ": " + c.verb + " " + c.arg + " failed: " + error;
        return State::Failed;
      }
      // Returns before the time-out check below, so a frame verb has to limit itself, for instance
      // by its step number.
      if (state == VerbState::Again) return State::Running;
      done = true;
    } else {
      std::string error;
      engine::PlayerScope scope(player);
      // at() throws for an unknown verb; ParseScript let the name through only because it was in
      // one of the tables, and nothing here removes entries.
      if (!Verbs().at(c.verb)(players, player, c.arg, &error)) {
        failure_ = "script line " + std::to_string(c.line) + ": " + c.verb + " " + c.arg + " failed: " + error;
        return State::Failed;
      }
      done = true;
    }
    if (!done) {
      // A simulated clock can outrun the threads and servers a wait depends on: a time-out also
      // needs its seconds to have passed on the wall.
      const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart_;
      // With a 60 second limit, a simulated clock at 61 after 5 real seconds keeps waiting. A
      // plain wait has no time-out, since passing its seconds is how it succeeds.
      if (c.verb != "wait" && now - waitStart_ > c.seconds && wall.count() > c.seconds) {
        failure_ = "script line " + std::to_string(c.line) + ": " + c.verb + " " + c.arg + " timed out after " +
                   std::to_string(c.seconds) + " s";
        if (c.verb == "wait-scene") failure_ += " (active scene: " + player.activeScene().name + ")";
        return State::Failed;
      }
      return State::Running;
    }
    // Makes the next command record its own start. The loop goes straight on, so several dumps in
    // a row see the same moment between frames.
    waiting_ = false;
    ++next_;
  }
  return State::Done;
}

}  // namespace tarvel_player
