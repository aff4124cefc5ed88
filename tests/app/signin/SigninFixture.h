/*
 * Wires a booted player to a dev back end and gives sign-in tests their ways to look at both. Boot
 * starts the server if no test has done so, then builds the app's options from its address, so
 * serverOptions must be filled in before either call. The helpers that read the log or find the
 * controller need a booted player, while CountRequests needs just the server.
 */
#pragma once
// A player running the app's scenes against an in-process dev back end, on the simulated clock.
#include <gtest/gtest.h>

#include <memory>

#include "app/scenes/AppScenes.h"
#include "app/signin/AuthSession.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "devserver/lib/DevServer.h"
#include "tests/support/TestPlayer.h"

struct SigninFixture : ::testing::Test {
  devserver::Options serverOptions;
  // Declared before the player, so it is destroyed after it and the app does not outlive its back
  // end.
  std::unique_ptr<devserver::DevServer> server;
  std::unique_ptr<engine::Player> player;
  std::filesystem::path dataDir = testing_support::FreshDir("signin");

  void StartServer() {
    server = std::make_unique<devserver::DevServer>(serverOptions);
    server->Start();
  }
  engine::PlayerOptions AppOptions() {
    auto o = testing_support::TestOptions("signin");
    o.dataDir = dataDir;
    o.settings["backend_host"] = server->hostUrl();
    Tarvel::Scenes::Install(o);
    return o;
  }
  engine::Player& Boot() {
    if (!server) StartServer();
    player = std::make_unique<engine::Player>(AppOptions());
    player->Boot();
    return *player;
  }
  bool Until(const std::function<bool()>& pred, double seconds = 30) { return player->RunUntil(pred, seconds); }
  bool LogHas(const std::string& text) { return player->log().Contains(text); }
  Tarvel::Auth::DeviceCodeLoginController* Controller() {
    engine::PlayerScope s(*player);
    return engine::FindObjectOfType<Tarvel::Auth::DeviceCodeLoginController>(true);
  }
  int CountRequests(const std::string& method, const std::string& pathPrefix) {
    int n = 0;
    for (auto& r : server->Requests())
      if (r.method == method && r.path.rfind(pathPrefix, 0) == 0) ++n;
    return n;
  }
  // Real times, on the player's clock, of the log lines that contain `text`.
  std::vector<double> TimesOf(const std::string& text) {
    std::vector<double> out;
    // The log stores frame numbers, 72 to the second: a line from frame 144 gives 2.0.
    for (auto& l : player->log().lines())
      if (l.text.find(text) != std::string::npos) out.push_back(l.frame / 72.0);
    return out;
  }
};
