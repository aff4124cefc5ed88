#pragma once
// A player for tests: its own temporary data folder, the simulated clock, a quiet log.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <unistd.h>

#include "platform/core/Player.h"

namespace testing_support {

// The folders a test program made, removed when it ends.
struct MadeDirs {
  std::mutex mutex;
  std::vector<std::filesystem::path> dirs;
  ~MadeDirs() {
    std::error_code ec;
    for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
  }
};
inline MadeDirs& Made() {
  static MadeDirs made;
  return made;
}

inline std::filesystem::path FreshDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("tarvel-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::lock_guard lock(Made().mutex);
  Made().dirs.push_back(dir);
  return dir;
}

inline engine::PlayerOptions TestOptions(const std::string& tag = "p") {
  engine::PlayerOptions o;
  o.name = tag;
  o.dataDir = FreshDir(tag);
  o.assetsDir = std::filesystem::path(TARVEL_SOURCE_DIR) / "assets";
  o.echoLog = std::getenv("TARVEL_TEST_ECHO") != nullptr;
  o.simulatedClock = true;
  return o;
}

// Builds a player whose first scene is an empty "Test" scene unless the options say otherwise.
inline std::unique_ptr<engine::Player> MakePlayer(engine::PlayerOptions o) {
  if (o.firstScene.empty()) {
    o.firstScene = "Test";
    bool has = false;
    for (auto& s : o.scenes) has = has || s.first == "Test";
    if (!has) o.scenes.emplace_back("Test", [] {});
  }
  return std::make_unique<engine::Player>(std::move(o));
}
inline std::unique_ptr<engine::Player> MakePlayer(const std::string& tag = "p") { return MakePlayer(TestOptions(tag)); }

}  // namespace testing_support
