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
  // A display number nobody uses.
  int number = 90;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
    ++number;
  const std::string display = ":" + std::to_string(number);
  Child xvfb({"Xvfb", display, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  ASSERT_TRUE(xvfb.started()) << "Xvfb is needed (Debian package xvfb)";
  ASSERT_TRUE(WaitFor("/tmp/.X11-unix/X" + std::to_string(number), 10s)) << "Xvfb did not start on " << display;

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
  Child tarvel({TARVEL_EXECUTABLE, "--clock", "sim", "--auto-approve", "1", "--players", "2", "--window", "640x360",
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

}  // namespace
