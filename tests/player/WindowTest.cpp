// `tarvel` with a real window on an X server of its own (Xvfb): the window's pixels match a
// capture of the same frame, and a click of the X server's mouse presses a button.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/render/ImageCodec.h"
#include "tests/support/Files.h"
#include "tests/support/TestPlayer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A child process with extra environment entries; killed if still running at the end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    // The given entries replace those of the same name.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      bool replaced = false;
      for (const auto& given : env) replaced = replaced || entry.substr(0, entry.find('=')) == given.substr(0, given.find('='));
      if (!replaced) environment.push_back(entry);
    }
    for (const auto& e : env) environment.push_back(e);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit code, or -1 when it did not end in time.
  int Wait(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

// An Xvfb of its own: the server picks a free display and says which, so tests that run side by
// side never race for one number.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                                               "0", "800x600x24", "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (server_->started() && !number.empty()) display_ = ":" + number;
  }
  bool Ready() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

int RunOn(const std::vector<std::string>& argv, const std::string& display) {
  Child c(argv, {"DISPLAY=" + display});
  return c.started() ? c.Wait(30s) : -1;
}

std::string Capture(const std::vector<std::string>& argv, const std::string& display, const fs::path& out) {
  std::string command;
  for (const auto& a : argv) command += "'" + a + "' ";
  command = "DISPLAY=" + display + " " + command + "> '" + out.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return testing_support::ReadAll(out);
}

bool WaitFor(const fs::path& file, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

engine::Texture2D Picture(const fs::path& png) {
  std::string bytes = testing_support::ReadAll(png);
  engine::Texture2D t(1, 1);
  std::string error;
  EXPECT_TRUE(engine::LoadImage(t, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &error))
      << png << ": " << error;
  return t;
}

// Mean difference per channel (0..255) of two pictures of one size.
double Difference(const engine::Texture2D& a, const engine::Texture2D& b) {
  auto pa = a.GetPixels32(), pb = b.GetPixels32();
  if (pa.size() != pb.size() || pa.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < pa.size(); ++i)
    sum += std::abs(pa[i].r - pb[i].r) + std::abs(pa[i].g - pb[i].g) + std::abs(pa[i].b - pb[i].b);
  return sum / (3.0 * static_cast<double>(pa.size()));
}

TEST(Window, ShowsWhatACaptureShowsAndTakesTheMouse) {
  fs::path dir = testing_support::FreshDir("window");
  XServer xvfb;
  ASSERT_TRUE(xvfb.Ready()) << "Xvfb is needed (Debian package xvfb)";
  const std::string display = xvfb.display();

  // Two players meet; player 1's window shows player 2 ahead, and the mute button on its
  // name tag is what the mouse will press.
  const fs::path shot = dir / "window.png", capture = dir / "capture.png", before = dir / "before.json",
                 after = dir / "after.json";
  std::ofstream(dir / "script.txt") << "@1 wait-scene XRPlayground 40\n@2 wait-scene XRPlayground 40\nwait 2\n"
                                       "@1 net create Room1\n@1 wait-log Local Player Started 20\n"
                                       "@2 net join-room-of 1\n@2 wait-log Local Player Started 20\n"
                                       "@2 head 0 1.6 1.5 180 0\nwait 3\n"
                                       "window-shot " << shot.string() << "\n"
                                       "@1 capture " << capture.string() << " 640 360\n"
                                       "@1 dump " << before.string() << "\n"
                                       "@1 wait-log [tarvel] clicked 600\nwait 0.5\n"
                                       "@1 dump " << after.string() << "\nquit\n";
  // The framework's voice chat carries the mute: no lobby cast takes the voice into a media room.
  Child tarvel({TARVEL_EXECUTABLE, "--clock", "sim", "--auto-approve", "1", "--players", "2", "--window", "640x360", "--no-auto-cast",
                "--data-dir", (dir / "data").string(), "--log", (dir / "log.txt").string(), "--script",
                (dir / "script.txt").string()},
               // Under the address sanitizer: the desktop libraries SDL loads (D-Bus, X11) keep a
               // few allocations past exit, which are theirs.
               {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(tarvel.started());
  // Generous: a sanitizer build on a busy machine takes two minutes to get here.
  ASSERT_TRUE(WaitFor(before, 400s)) << testing_support::ReadAll(dir / "log-1.txt");

  EXPECT_LT(Difference(Picture(shot), Picture(capture)), 2.0) << "the window shows the frame a capture shows";

  auto dump = nlohmann::json::parse(testing_support::ReadAll(before));
  std::vector<double> rect;
  for (auto& o : dump["objects"])
    if (o["path"].get<std::string>().ends_with("Mute Button/Mic Icon") && o["active"].get<bool>() &&
        o["screenRect"].is_array())
      rect = o["screenRect"].get<std::vector<double>>();
  ASSERT_EQ(rect.size(), 4u) << "the mute button is on the screen";
  // The dump's y runs up from the bottom; the X server's down from the top.
  int x = static_cast<int>(rect[0] + rect[2] / 2), y = static_cast<int>(360 - (rect[1] + rect[3] / 2));
  std::string window = Capture({"xdotool", "search", "--name", "Tarvel"}, display, dir / "window-id.txt");
  ASSERT_FALSE(window.empty()) << "xdotool is needed (Debian package xdotool) and finds the window";
  window = window.substr(0, window.find('\n'));
  ASSERT_EQ(RunOn({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"},
                  display),
            0);

  ASSERT_EQ(tarvel.Wait(180s), 0) << testing_support::ReadAll(dir / "log-1.txt");
  EXPECT_NE(testing_support::ReadAll(dir / "log-1.txt").find("[tarvel] clicked World Canvas/Player Name Tags/"),
            std::string::npos);
  bool squelched = false;
  auto later = nlohmann::json::parse(testing_support::ReadAll(after));
  for (auto& o : later["objects"])
    if (o["path"].get<std::string>().ends_with("Mute Button/Squelched Icon") && o["active"].get<bool>()) squelched = true;
  EXPECT_TRUE(squelched) << "the press muted player 2 for player 1";
  fs::remove_all(dir);
}

// A phone's window has no mouse: the left button is a finger on the screen. A click on the HUD's
// eye hides the marks; a drag on the left half walks the rig.
TEST(Window, OnAPhoneTheMouseIsOneFinger) {
  fs::path dir = testing_support::FreshDir("window-phone");
  XServer xvfb;
  ASSERT_TRUE(xvfb.Ready()) << "Xvfb is needed (Debian package xvfb)";
  const std::string display = xvfb.display();

  const fs::path before = dir / "before.json", after = dir / "after.json";
  std::ofstream(dir / "script.txt") << "wait 2\ndump " << before.string() << "\nwait-log [tarvel] clicked 60\n"
                                       "wait 11\ndump " << after.string() << "\nquit\n";
  Child tarvel({TARVEL_EXECUTABLE, "--device", "phone", "--first-scene", "XRPlayground", "--window", "640x360",
                "--data-dir", (dir / "data").string(), "--log", (dir / "log.txt").string(), "--script",
                (dir / "script.txt").string()},
               {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_TRUE(tarvel.started());
  ASSERT_TRUE(WaitFor(before, 60s)) << testing_support::ReadAll(dir / "log.txt");

  auto find = [](const fs::path& dump, const std::string& path) {
    auto json = nlohmann::json::parse(testing_support::ReadAll(dump));
    for (auto& o : json["objects"])
      if (o["path"] == path) return o;
    return nlohmann::json();
  };
  auto eye = find(before, "TarvelPhoneRig/TQ_PhoneHud/ShowControls");
  ASSERT_TRUE(eye.is_object() && eye["screenRect"].is_array());
  auto rect = eye["screenRect"].get<std::vector<double>>();
  const int x = static_cast<int>(rect[0] + rect[2] / 2), y = static_cast<int>(360 - (rect[1] + rect[3] / 2));
  std::string window = Capture({"xdotool", "search", "--name", "Tarvel"}, display, dir / "window-id.txt");
  ASSERT_FALSE(window.empty()) << "xdotool is needed (Debian package xdotool) and finds the window";
  window = window.substr(0, window.find('\n'));
  ASSERT_EQ(RunOn({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"},
                  display),
            0);
  // The left thumb, within the eleven seconds the script waits after the click: down left of the
  // look line (held a moment, so that a slow frame sees the touch begin where it was put down),
  // up 90 pixels, held five seconds, so that a loaded machine's few long frames still walk far.
  ASSERT_EQ(RunOn({"xdotool", "mousemove", "--window", window, "120", "200", "mousedown", "1", "sleep", "0.8",
                   "mousemove", "--window", window, "120", "110", "sleep", "5", "mouseup", "1"},
                  display),
            0);
  ASSERT_EQ(tarvel.Wait(60s), 0) << testing_support::ReadAll(dir / "log.txt");
  EXPECT_EQ(find(after, "TarvelPhoneRig/TQ_PhoneHud/ShowControls/Icon")["text"], "TQ_PhoneMark_eyeoff");
  auto start = find(before, "XR Origin (XR Rig)")["position"].get<std::vector<double>>();
  auto end = find(after, "XR Origin (XR Rig)")["position"].get<std::vector<double>>();
  EXPECT_GT(end[2] - start[2], 1.0) << "the drag walked the rig ahead";
  fs::remove_all(dir);
}

}  // namespace
