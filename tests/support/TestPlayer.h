#pragma once
// A player for tests: its own temporary data folder, the simulated clock, a quiet log.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/core/Player.h"
#include "tests/support/Files.h"

namespace testing_support {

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
