/*
 * Turns the command line into Settings and runs one or more app instances in a single process,
 * stepping them together frame by frame. ParseArgs fills the Settings; Run checks the script, the
 * instance numbers and the microphone file first, then picks a back end, builds the players around
 * one shared hub, session service and voice service, and boots those not held back. RunLoop then
 * feeds window input and script commands to the players before each step and decides the exit
 * code. Configure hooks take part while a player's options are built, so they must be added before
 * Run is called.
 */
#include "player/lib/PlayerApp.h"

#include "platform/ui/UiSystem.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "app/multiplayer/PlayerHudNotification.h"
#include "app/scenes/AppScenes.h"
#include "devserver/lib/DevServer.h"
#include "platform/android/Android.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFile.h"
#include "platform/netcode/UdpTransport.h"
#include "platform/services/Permissions.h"
#include "platform/core/Player.h"
#include "platform/graphics/Graphics.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/UiSystem.h"
#include "player/lib/AppVerbs.h"
#include "player/lib/LobbyVerbs.h"
#include "player/lib/ApplyJoinVerb.h"
#include "player/lib/InputVerbs.h"
#include "player/lib/NetVerbs.h"
#include "player/lib/Script.h"
#include "player/lib/Window.h"
#include "player/lib/WorkplaceVerbs.h"

#ifndef TARVEL_SOURCE_DIR
// Without a definition from the build, the default assets folder becomes "./assets", relative to
// the working directory.
#define TARVEL_SOURCE_DIR "."
#endif

namespace tarvel_player {

// A function-local static is built on first use, so a hook added while other translation units are
// still initialising finds a live vector.
static std::vector<ConfigureHook>& Hooks() {
  static std::vector<ConfigureHook> hooks;
  return hooks;
}
// Hooks are called in the order they were added, once for each instance, and stay registered for
// the life of the process.
void AddConfigureHook(ConfigureHook hook) { Hooks().push_back(std::move(hook)); }

// This text is written by hand and not derived from ParseArgs: a new flag, default or range has to
// be changed in both places.
std::string HelpText() {
  return "Usage: tarvel [flags]\n"
         "  --backend-host URL     back-end host (the web API is URL + \"/xr\"); default: an embedded dev back end\n"
         "  --auto-approve N       embedded back end: approve each device code at its N-th poll (default 2, 0 = off)\n"
         "  --data-dir DIR         the app's data folder (default: $XDG_DATA_HOME/tarvel or ~/.local/share/tarvel)\n"
         "  --assets DIR           streaming assets and built-in resources (default: the source tree's assets/)\n"
         "  --device headset|phone the device profile (default headset)\n"
         "  --device-model TEXT    the device model name (default \"Tarvel Quest Headset\" or \"Tarvel Phone\")\n"
         "  --intent-extra KEY=VALUE  a text extra of the launch intent (repeatable)\n"
         "  --intent-extras FILE   launch intent extras from a file, KEY=VALUE a line (keeps a token off the\n"
         "                         command line)\n"
         "  --FLAG@K ...           --device, --device-model, --intent-extra and --intent-extras for instance K only\n"
         "  --launch-later K       instance K (from 2) starts at the script line \"@K launch\", as an app that\n"
         "                         another app launches with its intent\n"
         "  --first-scene NAME     the first scene (default Login)\n"
         "  --clock wall|sim       wall clock, or a simulated clock of 1/72 s per frame (default wall)\n"
         "  --run-for SECONDS      quit after SECONDS of the player's real time (exit code 0)\n"
         "  --script FILE|-        control commands, one a line: wait S, wait-scene NAME [T], wait-log TEXT [T],\n"
         "                         dump FILE, capture FILE [W H], net create NAME | quick-join | join-code CODE |\n"
         "                         join-room-of K | disconnect | host-local [ADDRESS[:PORT]] | join-local ADDRESS[:PORT] |\n"
         "                         leave-local | faults SPEC|off | local NAME [R G B], bridge host [MODE] |\n"
         "                         join CODE | leave, apply-join FILE (a join payload to apply),\n"
         "                         session host [SCENARIO_ID [ROOM_CODE]], workplace dismiss, time-scale N,\n"
         "                         head X Y Z [YAW PITCH], look YAW PITCH, point PATH, click PATH, trigger down|up,\n"
         "                         grip down|up, hand right X Y Z, menu, type TEXT, key NAME,\n"
         "                         touch down|move X Y|PATH [FINGER], touch up [FINGER], tap X Y|PATH,\n"
         "                         keypad TEXT|code-of K, pause on|off, focus on|off, window-shot FILE, launch, quit\n"
         "                         (a time-out or a failed verb exits with code 3)\n"
         "  --headless             never open a window (without a display none opens anyway)\n"
         "  --window WxH           the window's size (default 1280x720)\n"
         "  --log FILE             also write the log to FILE (default: tarvel.log in the data folder)\n"
         "  --audio-out FILE       write what the user would hear (the mix of player 1) to a WAV file\n"
         "  --services HOST:PORT   the multiplayer services (default: the back end's, when it offers them; else\n"
         "                         every session stays in this process)\n"
         "  --mic FILE             the microphone plays this WAV file, looped\n"
         "  --net-faults SPEC      conditions of the UDP links: loss=F,latency=MS,jitter=MS,dup=F,seed=N\n"
         "  --no-auto-cast         the headset cast starts only from CAST (no start by itself in the lobby)\n"
         "  --players N            N app instances in one process (script lines \"@K ...\" address player K)\n"
         "  --help                 this text\n";
}

// A variable that is set but empty counts as unset: with XDG_DATA_HOME="" the HOME folder is tried
// next, and the temporary folder is the last resort.
std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "tarvel";
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local/share/tarvel";
  return std::filesystem::temp_directory_path() / "tarvel";
}

// TARVEL_ASSETS names the assets folder itself, so no "assets" is appended to it, unlike the
// source tree's path.
std::filesystem::path DefaultAssetsDir() {
  if (const char* env = std::getenv("TARVEL_ASSETS"); env && *env) return env;
  return std::filesystem::path(TARVEL_SOURCE_DIR) / "assets";
}

// The index is 0-based while settings.devices is keyed from 1, so index 1 reads the flags given as
// "@2". The lookup uses find because the settings are const and most runs have no entry for an
// instance.
ResolvedDevice DeviceOf(const Settings& settings, int index) {
  ResolvedDevice out;
  const DeviceSettings* own = nullptr;
  if (auto it = settings.devices.find(index + 1); it != settings.devices.end()) own = &it->second;
  // An instance's own profile wins over the common one, and with neither it is a headset.
  out.headset = own && own->headset ? *own->headset : settings.device.headset.value_or(true);
  // The common model name outranks the default of the instance's own profile: "--device-model X
  // --device@2 phone" makes instance 2 a phone named X. The default name is chosen last, from the
  // profile resolved above, so "--device phone" alone gives "Tarvel Phone".
  if (own && own->model)
    out.model = *own->model;
  else if (settings.device.model)
    out.model = *settings.device.model;
  else
    out.model = out.headset ? "Tarvel Quest Headset" : "Tarvel Phone";
  // The common extras go in first and the instance's own overwrite them: with mode=a for all and
  // mode=b for instance 2, instance 2 gets b and the others a.
  for (const auto& [key, value] : settings.device.intentExtras) out.intentExtras[key] = value;
  if (own)
    for (const auto& [key, value] : own->intentExtras) out.intentExtras[key] = value;
  return out;
}

// "KEY=VALUE" with a key of its own.
static bool ParseExtra(const std::string& text, std::pair<std::string, std::string>& out) {
  // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". An empty value is
  // accepted, an empty key is not.
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  out = {text.substr(0, eq), text.substr(eq + 1)};
  return true;
}

// KEY=VALUE lines; blank lines and lines starting with '#' are skipped. The values never reach
// a message (one may be a sync token).
static bool ReadExtras(const std::string& file, std::vector<std::pair<std::string, std::string>>& out,
                       std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "--intent-extras cannot read " + file;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Skipped lines are counted too, so the number in a message matches what an editor shows.
    ++number;
    // Files with CRLF endings leave a '\r' after getline. It is removed before the blank-line
    // test, or an empty line would be taken for a bad pair and values would end in a stray
    // character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::pair<std::string, std::string> extra;
    if (!ParseExtra(line, extra)) {
      if (error) *error = "--intent-extras " + file + ": line " + std::to_string(number) + " is not KEY=VALUE";
      return false;
    }
    // Extras are appended as they are read, so those before a bad line remain in the list when the
    // function returns false.
    out.push_back(std::move(extra));
  }
  return true;
}

// The whole text must be a number: for "12x" stod uses 2 of 3 characters and the result is false,
// though out has already been written. Text that is no number, or is out of range, makes stod
// throw, which also becomes false.
static bool ParseDouble(const std::string& s, double& out) {
  try {
    std::size_t used = 0;
    out = std::stod(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// Defaults are set first and flags overwrite them, so the last of a repeated single-value flag
// wins, while extras, later launches and passed-through arguments add up. On failure out keeps
// whatever was parsed up to then.
bool ParseArgs(const std::vector<std::string>& args, Settings& out, std::string* error) {
  out.dataDir = DefaultDataDir();
  out.assetsDir = DefaultAssetsDir();
  // Returns false so that each check can store its message and leave in one statement.
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // "--device@2 phone": a device flag for instance 2 only.
    DeviceSettings* device = &out.device;
    // The "--" test keeps an argument such as "a@b" from being read as an instance flag. Flag
    // values do not reach this point, because value() below has already consumed them.
    if (auto at = a.find('@'); at != std::string::npos && a.rfind("--", 0) == 0) {
      const std::string flag = a.substr(0, at);
      double k = 0;
      if (flag != "--device" && flag != "--device-model" && flag != "--intent-extra" && flag != "--intent-extras")
        return fail(flag + " is the same for every instance (no @K)");
      // The cast comparison demands a whole number: 2.5 becomes 2, differs from k and is refused.
      if (!ParseDouble(a.substr(at + 1), k) || k < 1 || k > 16 || k != static_cast<int>(k))
        return fail(a + ": K is an instance number from 1 to 16");
      // operator[] creates the instance's entry on first use, and later flags for the same K add
      // to it. Cutting the flag down to its plain name lets the chain below serve both forms,
      // writing through the device pointer.
      device = &out.devices[static_cast<int>(k)];
      a = flag;
    }
    // Takes the next argument whatever it looks like and moves i past it, so the loop does not
    // treat it as a flag. At the end of the list it returns false and leaves v alone.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      out.help = true;
    } else if (a == "--backend-host") {
      if (!value(v) || v.empty()) return fail("--backend-host needs a URL");
      out.backendHost = v;
    } else if (a == "--auto-approve") {
      double n = 0;
      if (!value(v) || !ParseDouble(v, n) || n < 0) return fail("--auto-approve needs a whole number >= 0");
      out.autoApprove = static_cast<int>(n);
    } else if (a == "--data-dir") {
      if (!value(v)) return fail("--data-dir needs a folder");
      out.dataDir = v;
    } else if (a == "--assets") {
      if (!value(v)) return fail("--assets needs a folder");
      out.assetsDir = v;
    } else if (a == "--device") {
      if (!value(v) || (v != "headset" && v != "phone")) return fail("--device is headset or phone");
      device->headset = v == "headset";
    } else if (a == "--device-model") {
      if (!value(v)) return fail("--device-model needs a text");
      device->model = v;
    } else if (a == "--intent-extra") {
      std::pair<std::string, std::string> extra;
      if (!value(v) || !ParseExtra(v, extra)) return fail("--intent-extra needs KEY=VALUE");
      device->intentExtras.push_back(std::move(extra));
    } else if (a == "--intent-extras") {
      if (!value(v) || v.empty()) return fail("--intent-extras needs a file");
      // ReadExtras has already stored its own message, so this returns without going through fail.
      if (!ReadExtras(v, device->intentExtras, error)) return false;
    } else if (a == "--launch-later") {
      double k = 0;
      if (!value(v) || !ParseDouble(v, k) || k < 2 || k > 16 || k != static_cast<int>(k))
        return fail("--launch-later needs an instance number from 2 to 16");
      // Whether instance K exists can't be checked here, since --players may still follow; Run
      // does that.
      out.launchLater.insert(static_cast<int>(k));
    } else if (a == "--first-scene") {
      if (!value(v) || v.empty()) return fail("--first-scene needs a scene name");
      out.firstScene = v;
    } else if (a == "--clock") {
      if (!value(v) || (v != "wall" && v != "sim")) return fail("--clock is wall or sim");
      out.simClock = v == "sim";
    } else if (a == "--run-for") {
      // A value of 0 is accepted and ends the run before the first step, while the default of -1
      // turns the limit off.
      if (!value(v) || !ParseDouble(v, out.runFor) || out.runFor < 0) return fail("--run-for needs SECONDS");
    } else if (a == "--script") {
      if (!value(v) || v.empty()) return fail("--script needs a file or -");
      out.script = v;
    } else if (a == "--audio-out") {
      if (!value(v) || v.empty()) return fail("--audio-out needs a file");
      out.audioOut = v;
    } else if (a == "--players") {
      double n = 0;
      if (!value(v) || !ParseDouble(v, n) || n < 1 || n > 16 || n != static_cast<int>(n))
        return fail("--players needs a whole number from 1 to 16");
      out.players = static_cast<int>(n);
    } else if (a == "--services") {
      if (!value(v) || v.empty() || v.find(':') == std::string::npos) return fail("--services needs HOST:PORT");
      out.services = v;
    } else if (a == "--mic") {
      if (!value(v) || v.empty()) return fail("--mic needs a WAV file");
      out.mic = v;
    } else if (a == "--net-faults") {
      // The specification is parsed here only to refuse a bad one early. The text itself is kept
      // and handed to each player as a setting.
      engine::udp::FaultSettings faults;
      std::string why;
      // If no value follows the flag, ParseFaults is not called and why stays empty, which is when
      // "needs SPEC" is used.
      if (!value(v) || !engine::net::ParseFaults(v, faults, &why)) return fail("--net-faults: " + (why.empty() ? std::string("needs SPEC") : why));
      out.netFaults = v;
    } else if (a == "--no-auto-cast") {
      out.noAutoCast = true;
    } else if (a == "--headless") {
      out.headless = true;
    } else if (a == "--window") {
      // x is assigned inside the condition, and the order of the tests matters: the substrings are
      // taken only once an 'x' has been found. "1280x720" finds it at 4 and parses "1280" and
      // "720".
      auto x = std::string::npos;
      double w = 0, h = 0;
      if (!value(v) || (x = v.find('x')) == std::string::npos || !ParseDouble(v.substr(0, x), w) ||
          !ParseDouble(v.substr(x + 1), h) || w < 64 || h < 64 || w > 4096 || h > 4096 || w != static_cast<int>(w) ||
          h != static_cast<int>(h))
        return fail("--window needs WIDTHxHEIGHT (64 to 4096 each)");
      out.windowWidth = static_cast<int>(w);
      out.windowHeight = static_cast<int>(h);
    } else if (a == "--log") {
      if (!value(v) || v.empty()) return fail("--log needs a file");
      out.logFile = v;
    } else {
      // An unknown argument is not an error. It goes to the app's own command line in every
      // instance, and a value after it arrives here on the next pass in the same way.
      out.passThrough.push_back(a);
    }
  }
  return true;
}

// For "-" this returns only when standard input ends, so the whole script is read before the first
// frame and can't be typed in as the app runs.
static bool ReadScript(const std::string& source, std::string& text, std::string* error) {
  if (source == "-") {
    std::ostringstream ss;
    ss << std::cin.rdbuf();
    text = ss.str();
    return true;
  }
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read script " + source;
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

static int RunLoop(const Settings& s, const std::vector<engine::Player*>& view, std::vector<ScriptCommand> commands,
                   Window* window);

// Problems with the script, the instance numbers or the microphone file return 2 before a back end
// or a player exists. From then on the exit code comes from RunLoop.
int Run(const Settings& s) {
  RegisterNetVerbs();
  RegisterAppVerbs();
  RegisterLobbyVerbs();
  RegisterApplyJoinVerb();
  RegisterInputVerbs();
  RegisterWorkplaceVerbs();
  std::vector<ScriptCommand> commands;
  if (!s.script.empty()) {
    std::string text, error;
    // Parsing is tried only after a successful read, so error holds the message of whichever step
    // failed.
    if (!ReadScript(s.script, text, &error) || !ParseScript(text, commands, &error)) {
      std::cerr << "tarvel: " << error << "\n";
      return 2;
    }
  }

  // With --players 2, "--launch-later 3" passes ParseArgs and is refused here.
  for (int k : s.launchLater)
    if (k > s.players) {
      std::cerr << "tarvel: --launch-later " << k << ": there is no instance " << k << "\n";
      return 2;
    }
  // Loaded up front so that an unreadable file ends the run at once; the clip is attached only
  // after the players have booted.
  std::shared_ptr<engine::AudioClip> micClip;
  if (!s.mic.empty()) {
    std::string why;
    micClip = engine::LoadWavFile(s.mic, &why);
    if (!micClip) {
      std::cerr << "tarvel: --mic " << s.mic.string() << ": " << why << "\n";
      return 2;
    }
  }

  // Locals are destroyed in reverse order, so declaring the server before the players keeps it
  // alive until the last player is gone.
  std::unique_ptr<devserver::DevServer> embedded;
  std::string host = s.backendHost;
  if (host.empty()) {
    devserver::Options o;
    // By socket convention port 0 asks the system for a free port, so the host URL is read only
    // after Start.
    o.port = 0;
    o.autoApprove = s.autoApprove;
    o.learnerPerCode = s.players > 1;  // several instances read like several people
    embedded = std::make_unique<devserver::DevServer>(o);
    embedded->Start();
    embedded->PrepareMedia();  // ready by the time a scenario asks for it
    host = embedded->hostUrl();
    std::cerr << "tarvel: embedded dev back end at " << host << "\n";
  }

  // The instances of one run share one network and one set of services, as devices on one
  // network would; nothing of it is process-wide.
  auto hub = engine::net::NetworkHub::Create();
  auto sessions = engine::services::SessionService::Create();
  auto voice = engine::services::VoiceService::Create();
  std::vector<std::unique_ptr<engine::Player>> players;
  for (int i = 0; i < s.players; ++i) {
    engine::PlayerOptions o;
    // With several instances each gets its own name, log prefix and data folder, for instance
    // "P2", "[P2] " and "player-2", so they don't write over each other's files. A single one uses
    // the data folder directly.
    bool many = s.players > 1;
    o.name = many ? "P" + std::to_string(i + 1) : "tarvel";
    o.logPrefix = many ? "[P" + std::to_string(i + 1) + "] " : "";
    o.dataDir = many ? s.dataDir / ("player-" + std::to_string(i + 1)) : s.dataDir;
    o.assetsDir = s.assetsDir;
    const ResolvedDevice device = DeviceOf(s, i);
    o.device.isHeadset = device.headset;
    o.device.model = device.model;
    o.device.commandLineArgs = s.passThrough;
    o.simulatedClock = s.simClock;
    o.firstScene = s.firstScene;
    if (!s.logFile.empty()) {
      std::filesystem::path f = s.logFile;
      // With several instances the number goes before the extension: "out/run.txt" becomes
      // "out/run-2.txt" for the second.
      o.logFile = many ? f.parent_path() / (f.stem().string() + "-" + std::to_string(i + 1) + f.extension().string()) : f;
    } else {
      // Like a device's player log: the last run's log in the data folder, the one before beside it.
      std::error_code ec;
      // Errors are ignored on purpose here: on a first run there is no log to rename. The rename
      // has to come before the player is built, because the new log takes the same name.
      std::filesystem::create_directories(o.dataDir, ec);
      std::filesystem::rename(o.dataDir / "tarvel.log", o.dataDir / "tarvel-prev.log", ec);
      o.logFile = o.dataDir / "tarvel.log";
    }
    o.settings["backend_host"] = host;
    // Several instances of one process meet on the in-process network unless told otherwise;
    // a single one plays over the network, with the back end's services when they answer.
    if (!s.services.empty()) o.settings["services"] = s.services.rfind("http", 0) == 0 ? s.services : "http://" + s.services;
    else if (!many) o.settings["services"] = host;
    if (!many) o.settings["network"] = "udp";
    if (!s.netFaults.empty()) o.settings["net_faults"] = s.netFaults;
    if (s.noAutoCast) o.settings["cast_auto_start"] = "0";
    Tarvel::Scenes::Install(o);
    // Hooks run after the settings above and after Install, so they can override both, and before
    // the options are moved into the player.
    for (auto& hook : Hooks()) hook(o, i, s.players);
    // Players are held by pointer so that their addresses stay the same as the vector grows; the
    // view and the callbacks below keep raw pointers to them.
    players.push_back(std::make_unique<engine::Player>(std::move(o)));
    engine::net::NetworkHub::Attach(*players.back(), hub);
    engine::services::SessionService::Attach(*players.back(), sessions);
    engine::services::VoiceService::Attach(*players.back(), voice);
    // The intent the app is launched with, as the launching app (or the home screen) gave it.
    engine::android::Intent& intent = *players.back()->Statics<engine::android::AndroidState>().activity.intent;
    // The extras are put in before Boot, so the app finds them when it starts, also in an instance
    // whose launch waits for the script.
    for (const auto& [key, value] : device.intentExtras) intent.stringExtras[key] = value;
  }
  // The order matches the instance numbers: view[0] is player 1, which owns the window, the
  // speakers and the audio capture. ParseArgs refuses fewer than one player, so front() exists.
  std::vector<engine::Player*> view;
  for (auto& p : players) view.push_back(p.get());

  // A missing UI font is said at start-up, not at the first text drawn.
  for (auto* p : view)
    if (!engine::ui::CheckUiFont(*p) && p == view.front())
      std::cerr << "tarvel: warning: " << engine::ui::UiSystem::Of(*p).fontWarning() << "\n";
  for (auto* p : view) {
    // Toasts last 3 s on the head; the log keeps them for scripts and people reading it later.
    p->sceneLoaded().Connect([p](engine::Scene, engine::LoadSceneMode) {
      auto* toast = XRMultiplayer::PlayerHudNotification::Instance();
      if (!toast) return;
      engine::Ref<XRMultiplayer::PlayerHudNotification> ref(toast);
      toast->onShown.Connect([p, ref](const std::string& text) {
        if (ref) p->log().Info("[tarvel] toast: " + text);
      });
    });
  }
  engine::Player& first = *view.front();
  std::unique_ptr<Window> window;
  std::unique_ptr<AudioOut> speakers;
  // Window and speakers are optional: if either can't be opened, the reason is printed and the run
  // goes on without it. Speakers are tried only once a window is open.
  if (!s.headless && Window::DisplayAvailable()) {
    std::string why;
    window = Window::Open(s.windowWidth, s.windowHeight, &why);
    if (window) {
      // The real window size is set before Boot, so the first scene already lays itself out for
      // it.
      engine::Graphics& g = engine::Graphics::Of(first);
      g.screenWidth = window->width();
      g.screenHeight = window->height();
      speakers = AudioOut::Open(&why);
      if (!speakers) std::cerr << "tarvel: no sound on the speakers: " << why << "\n";
    } else {
      std::cerr << "tarvel: no window (" << why << "), running headless\n";
    }
  }
  // launchLater holds 1-based numbers, hence the + 1: view[1] is held back by "--launch-later 2".
  for (std::size_t i = 0; i < view.size(); ++i)
    if (!s.launchLater.count(static_cast<int>(i) + 1)) view[i]->Boot();
  if (!s.audioOut.empty()) engine::StartAudioCapture(first, s.audioOut);
  if (micClip) {
    engine::android::Microphone::For(first).SetSource(std::make_shared<engine::android::LoopedClipSource>(
        micClip->data(), micClip->channels(), micClip->frequency()));
    std::cerr << "tarvel: the microphone plays " << s.mic.string() << "\n";
  }
  if (speakers) {
    AudioOut* out = speakers.get();
    // The callback holds a bare pointer to the speakers, which is why the output is taken off
    // again before this function returns.
    engine::StartAudioOutput(first, [out](const float* samples, std::size_t count) { out->Push(samples, count); });
  }
  int code = RunLoop(s, view, std::move(commands), window.get());
  // The capture is closed however the loop ended. A failure is reported but leaves the exit code
  // as it was.
  if (!s.audioOut.empty()) {
    std::string error;
    if (!engine::StopAudioCapture(first, &error)) std::cerr << "tarvel: --audio-out: " << error << "\n";
  }
  // The speakers were declared after the players and so are destroyed first. Detaching the output
  // here keeps the audio system from calling into a dead object in between.
  if (speakers) {
    engine::PlayerScope scope(first);
    engine::AudioSystem::Of(first).SetOutput(nullptr);
  }
  return code;
}

// Every click the UI delivered in the frame just run, in the log: what a person (or a script)
// pressed is on record.
static void LogClicks(engine::Player& p) {
  // EventSystem::current() takes no player, so the scope says whose event system is meant.
  engine::PlayerScope scope(p);
  auto* es = engine::ui::EventSystem::current();
  // The last click stays recorded after its frame; comparing frame numbers logs it once instead of
  // on each later frame. This relies on being called straight after Step.
  if (es && es->lastClickFrame == p.frameTime().frameCount && es->lastClicked)
    p.log().Info("[tarvel] clicked " + es->lastClicked->transform().path());
}

// Each pass tests for quit, takes window input, advances the script, checks the time limit, steps
// the players, presents and waits. Input and script come before Step so that they take effect in
// the same frame.
static int RunLoop(const Settings& s, const std::vector<engine::Player*>& view, std::vector<ScriptCommand> commands,
                   Window* window) {
  ScriptRunner script(std::move(commands));
  bool hasScript = !s.script.empty();

  using clock = std::chrono::steady_clock;
  // One frame is about 13.9 ms, converted once to the clock's own ticks.
  const auto frame = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / 72.0));
  auto nextFrame = clock::now();
  auto lastEvents = clock::now();
  engine::Player& first = *view.front();
  for (;;) {
    bool allQuit = true;
    // An instance that has not been launched counts as finished, so it can't keep the process
    // alive once the others have quit. The exit code is the first player's, whichever quit last.
    for (auto* p : view) allQuit = allQuit && (p->quitRequested() || !p->booted());
    if (allQuit) return first.exitCode();
    if (window) {
      auto now = clock::now();
      double seconds = std::chrono::duration<double>(now - lastEvents).count();
      lastEvents = now;
      // The elapsed time is capped at 0.1 s, so after a stall of 2 s the input moves by a tenth of
      // a second and not by a leap. The last argument is true when the first instance is a phone.
      if (!window->HandleEvents(first, std::min(seconds, 0.1), !DeviceOf(s, 0).headset)) return 0;  // closed
    }
    if (hasScript) {
      // The script advances once per pass for all players together, so a line for one player can
      // wait while the others keep running.
      switch (script.Advance(view)) {
        case ScriptRunner::State::Failed:
          std::cerr << "tarvel: " << script.failure() << "\n";
          return 3;
        case ScriptRunner::State::Quit: return 0;
        case ScriptRunner::State::Done:
          // With afterScript set, the callback takes the place of the remaining loop. Without it
          // the app runs on after the script until it quits, the window closes or the time limit
          // is reached.
          if (s.afterScript) {
            s.afterScript(view);
            return 0;
          }
          hasScript = false;
          break;
        case ScriptRunner::State::Running: break;
      }
    }
    // The limit is measured on the first player's real time, even with the simulated clock, and is
    // tested between frames, so no frame is cut short.
    if (s.runFor >= 0 && first.realtimeSinceStartup() >= s.runFor) return 0;
    for (auto* p : view)
      if (p->booted() && !p->quitRequested()) {
        // Players that have quit or are not yet launched are skipped while the others go on.
        p->Step();
        LogClicks(*p);
      }
    if (window && !first.quitRequested()) window->Present(first);
    // With the simulated clock there is no waiting: frames run as fast as the machine allows.
    if (!s.simClock) {
      // The deadline moves on from the previous deadline and not from now, so small oversleeps
      // don't add up. A frame that took 5 ms sleeps for about 8.9 ms.
      nextFrame += frame;
      auto now = clock::now();
      if (nextFrame > now)
        std::this_thread::sleep_until(nextFrame);
      else
        nextFrame = now;  // running late: no catching up in a burst
    }
  }
}

}  // namespace tarvel_player
