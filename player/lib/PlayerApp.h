#pragma once
// The `tarvel` executable: runs the app on this machine with its settings.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {
struct PlayerOptions;
class Player;
}

namespace tarvel_player {

struct Settings {
  std::string backendHost;          // empty: the embedded dev back end
  int autoApprove = 2;
  std::filesystem::path dataDir;
  std::filesystem::path assetsDir;
  bool headset = true;
  std::string deviceModel = "Tarvel Headset";
  std::string firstScene = "Login";
  bool simClock = false;
  double runFor = -1;               // seconds of the player's real time; < 0 runs until quit
  std::string script;               // a file, or "-" for standard input
  std::filesystem::path logFile;
  std::filesystem::path audioOut;   // what the user would hear, as a WAV file
  int players = 1;                  // app instances in one process
  bool headless = false;            // never open a window
  int windowWidth = 1280;           // the window's size when one opens
  int windowHeight = 720;
  bool help = false;
  std::vector<std::string> passThrough;  // arguments the app itself may read
  // Benchmarks: once the script is done, the instances are handed here instead of running on;
  // the run ends when it returns.
  std::function<void(const std::vector<engine::Player*>& players)> afterScript;
};

// Wiring that other parts of the player add to each app instance before it starts
// (for instance the shared network of a multi-instance run).
using ConfigureHook = std::function<void(engine::PlayerOptions& options, int index, int count)>;
void AddConfigureHook(ConfigureHook hook);

// Parses the flags; false with a message for bad ones.
bool ParseArgs(const std::vector<std::string>& args, Settings& out, std::string* error);
std::string HelpText();
std::filesystem::path DefaultDataDir();
std::filesystem::path DefaultAssetsDir();

// Runs the app; returns the process exit code (0 on quit or --run-for, 3 on a script time-out).
int Run(const Settings& settings);

}  // namespace tarvel_player
