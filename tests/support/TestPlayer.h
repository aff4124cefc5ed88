#pragma once
// A player for tests: its own temporary data folder, the simulated clock, a quiet log.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/core/Player.h"

namespace testing_support {

// Folders made by FreshDir, removed when the test process ends normally.
class MadeFolders {
 public:
  static MadeFolders& Get() {
    static MadeFolders made;
    return made;
  }
  void Add(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    all_.push_back(std::move(dir));
  }
  ~MadeFolders() {
    for (const auto& dir : all_) {
      std::error_code ec;
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      std::filesystem::remove_all(dir, ec);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> all_;
};

inline std::filesystem::path FreshDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("tarvel-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  MadeFolders::Get().Add(dir);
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
