#pragma once
// App instances with the real scenes, signed in against an in-process dev back end and entered into
// the lobby scene, on one in-process network; the board is pressed the way a person presses it: the
// right controller aimed at a button and its trigger pulled.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/lobby/TarvelLobbyOverlay.h"
#include "app/lobby/TarvelLobbyUiClickBridge.h"
#include "app/scenes/AppScenes.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelSessionLifecycle.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/services/Permissions.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "platform/text/Strings.h"
#include "platform/ui/Text.h"
#include "player/lib/RigControl.h"
#include "tests/app/session/SessionFixture.h"
#include "tests/support/Files.h"
#include "tests/support/SteppedApps.h"

struct LobbyApp {
  std::unique_ptr<engine::Player> player;
  std::filesystem::path dataDir;
};

struct LobbyFixture : SessionFixture, testing_support::SteppedApps<LobbyApp> {
  using Board = Tarvel::UI::TarvelLobbyOverlay;
  using Bridge = Tarvel::Net::TarvelSessionBridge;
  using Hold = Tarvel::Session::TarvelWorkplaceHold;
  static constexpr const char* kPanel = "TQ_LobbyOverlay/Panel/";

  std::shared_ptr<engine::net::NetworkHub> hub = engine::net::NetworkHub::Create();
  std::shared_ptr<engine::services::SessionService> sessions = engine::services::SessionService::Create();
  std::shared_ptr<engine::services::VoiceService> voice = engine::services::VoiceService::Create();

  void TearDown() override {
    for (auto& a : apps) {
      a.player.reset();
      std::filesystem::remove_all(a.dataDir);
    }
  }

  // A player of the app that starts in an empty scene, signs in for real, then enters the lobby.
  LobbyApp& Add(const std::string& name, bool enterLobby = true) {
    auto o = testing_support::TestOptions(name);
    o.settings["backend_host"] = server.hostUrl();
    o.firstScene = "Test";
    o.scenes.emplace_back("Test", [] {});
    Tarvel::Scenes::Install(o);
    LobbyApp app;
    app.dataDir = o.dataDir;
    app.player = std::make_unique<engine::Player>(std::move(o));
    engine::net::NetworkHub::Attach(*app.player, hub);
    engine::services::SessionService::Attach(*app.player, sessions);
    engine::services::VoiceService::Attach(*app.player, voice);
    engine::android::Permissions::For(*app.player).Grant(engine::android::kRecordAudio);
    apps.push_back(std::move(app));
    LobbyApp& a = apps.back();
    a.player->Boot();
    SignIn(*a.player, name);
    if (enterLobby) EnterLobby(a);
    return a;
  }

  void EnterLobby(LobbyApp& a) {
    In(a, [] { engine::SceneManager::LoadScene("XRPlayground"); });
    EXPECT_TRUE(RunUntil([&] { return BoardOf(a) && BoardOf(a)->IsBuilt(); }, 2000)) << "the board was never built";
    // The boot flow shows the board on its Modes page again for its first settle passes (about 3 s).
    Frames(250);
  }

  Board* BoardOf(LobbyApp& a) {
    return In(a, [] { return engine::FindObjectOfType<Board>(); });
  }
  Bridge* BridgeOf(LobbyApp& a) {
    return In(a, [] { return engine::FindObjectOfType<Bridge>(); });
  }
  std::string Status(LobbyApp& a) { return TextOf(a, std::string(kPanel) + "Status"); }
  std::string TextOf(LobbyApp& a, const std::string& path) {
    return In(a, [&]() -> std::string {
      engine::GameObject* go = engine::GameObject::Find(path, true);
      auto* text = go ? go->GetComponent<engine::ui::Text>() : nullptr;
      return text ? text->text : "<no text at " + path + ">";
    });
  }
  bool Active(LobbyApp& a, const std::string& path) {
    return In(a, [&] { return engine::GameObject::Find(path) != nullptr; });
  }
  bool Logged(LobbyApp& a, const std::string& text) { return a.player->log().Contains(text); }
  std::size_t LogCount(LobbyApp& a, const std::string& text) { return a.player->log().Count(text); }

  // Aims the right controller at the object and pulls the trigger, as a person at the window does.
  void Press(LobbyApp& a, const std::string& path) {
    engine::Vector3 target;
    std::string error;
    ASSERT_TRUE(tarvel_player::PointTarget(*a.player, path, target, &error)) << error;
    tarvel_player::RigControl& rig = tarvel_player::RigControl::Of(*a.player);
    rig.mouseAims = false;
    ASSERT_TRUE(rig.AimAt(target, &error)) << error;
    Frames(2);
    rig.SetTrigger(true);
    Frames(2);
    rig.SetTrigger(false);
    Frames(2);
  }
  // A press, then the board's click cooldown runs out, so that the next press is a click of its own.
  void Click(LobbyApp& a, const std::string& path) {
    Press(a, path);
    Frames(30);
  }
  void Keypad(LobbyApp& a, const std::string& code) {
    for (char c : code) Click(a, std::string(kPanel) + "PageKeypad/Key_" + std::string(1, c));
  }
  bool RunUntil(const std::function<bool()>& pred, int maxFrames = 20000) {
    return testing_support::SteppedApps<LobbyApp>::RunUntil(pred, maxFrames);
  }
  bool StatusStarts(LobbyApp& a, const std::string& prefix) {
    return RunUntil([&] { return engine::StartsWith(Status(a), prefix); });
  }
  double Now(LobbyApp& a) { return a.player->realtimeSinceStartup(); }
};
