#pragma once
// The `tarvel` executable: runs the app on this machine with its settings.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine {
struct PlayerOptions;
class Player;
}

namespace tarvel_player {

// The device one app instance runs on, and how it was launched.
struct DeviceSettings {
  std::optional<bool> headset;       // the profile
  std::optional<std::string> model;  // the model name (by default one of the profile's)
  // The launch intent's text extras, in the order given (a later one of a name wins).
  std::vector<std::pair<std::string, std::string>> intentExtras;
};

struct Settings {
  std::string backendHost;          // empty: the embedded dev back end
  int autoApprove = 2;
  std::filesystem::path dataDir;
  std::filesystem::path assetsDir;
  DeviceSettings device;                 // every instance's
  std::map<int, DeviceSettings> devices;  // instance K's (1-based), over the common one
  std::set<int> launchLater;             // instances that start at the script line "@K launch"
  std::string firstScene = "Login";
  bool simClock = false;
  double runFor = -1;               // seconds of the player's real time; < 0 runs until quit
  std::string script;               // a file, or "-" for standard input
  std::filesystem::path logFile;
  std::filesystem::path audioOut;   // what the user would hear, as a WAV file
  int players = 1;                  // app instances in one process
  std::string services;             // the multiplayer services (HOST:PORT); empty: the back end's
  std::filesystem::path mic;        // a WAV file the microphone plays, looped
  bool noAutoCast = false;          // the cast waits for CAST (setting "cast_auto_start" = "0")
  std::string netFaults;            // conditions of the UDP links ("loss=0.1,latency=100,...")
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

// Instance `index`'s (0-based) device: headset unless a phone, its model name, its intent extras.
struct ResolvedDevice {
  bool headset = true;
  std::string model;
  std::map<std::string, std::string> intentExtras;
};
ResolvedDevice DeviceOf(const Settings& settings, int index);

// Parses the flags; false with a message for bad ones.
bool ParseArgs(const std::vector<std::string>& args, Settings& out, std::string* error);
std::string HelpText();
std::filesystem::path DefaultDataDir();
std::filesystem::path DefaultAssetsDir();

// Runs the app; returns the process exit code (0 on quit or --run-for, 3 on a script time-out).
int Run(const Settings& settings);

}  // namespace tarvel_player
