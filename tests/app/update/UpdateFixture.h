#pragma once
// An app instance against an in-process dev back end whose releases each test sets, on the
// simulated clock, with the simulated package manager's record of what was started.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/update/TarvelUpdateShared.h"
#include "devserver/lib/DevServer.h"
#include "platform/android/PackageManager.h"
#include "platform/core/Player.h"
#include "platform/core/Task.h"
#include "platform/ui/Text.h"
#include "tests/support/TestPlayer.h"

struct UpdateFixture : ::testing::Test {
  std::unique_ptr<devserver::DevServer> server;
  std::unique_ptr<engine::Player> player;
  std::unique_ptr<engine::PlayerScope> scope;

  void TearDown() override {
    scope.reset();
    player.reset();
    if (server) server->Stop();
  }

  // Starts the back end with these options and a booted player that talks to it.
  void Start(devserver::Options options = {}, engine::PlayerOptions o = testing_support::TestOptions("update")) {
    server = std::make_unique<devserver::DevServer>(std::move(options));
    server->Start();
    o.settings["backend_host"] = server->hostUrl();
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    scope = std::make_unique<engine::PlayerScope>(*player);
  }

  static devserver::Options Newer(int vrCode = 105) {
    devserver::Options o;
    o.vrRelease.version = "0.1.95";
    o.vrRelease.versionCode = vrCode;
    return o;
  }

  void Run(engine::Task<void> task, double seconds = 120) {
    ASSERT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, seconds));
    EXPECT_FALSE(task.error());
  }

  engine::android::PackageDevice& device() { return engine::android::CurrentPackageDevice(); }

  std::vector<devserver::RecordedRequest> RequestsTo(const std::string& pathPart) const {
    std::vector<devserver::RecordedRequest> out;
    for (auto& r : server->Requests())
      if (r.path.find(pathPart) != std::string::npos) out.push_back(r);
    return out;
  }

  std::string BannerText(const std::string& objectName) const {
    engine::GameObject* banner = engine::GameObject::Find(objectName);
    if (!banner) return "<none>";
    auto* text = banner->GetComponentInChildren<engine::ui::Text>(true);
    return text ? text->text : "<no text>";
  }

  std::size_t CountNamed(const std::string& name) const {
    std::size_t n = 0;
    for (engine::GameObject* go : player->AllObjects(true)) n += go->name() == name;
    return n;
  }

  bool Logged(const std::string& text) const { return player->log().Contains(text); }
  bool Logged(engine::LogLevel level, const std::string& text) const { return player->log().Contains(level, text); }

  std::string Path(const std::string& relative) const { return (player->dataDir() / relative).string(); }

  // The lines of the log that start with the tag, in order.
  std::vector<std::string> Lines(const std::string& tag) const {
    std::vector<std::string> out;
    for (auto& line : player->log().lines())
      if (line.text.rfind(tag, 0) == 0) out.push_back(line.text);
    return out;
  }
};
