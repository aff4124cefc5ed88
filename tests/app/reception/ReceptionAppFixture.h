#pragma once
// The app's own scenes in a player on the simulated clock, against an in-process dev back end
// that approves nothing by itself, with the right controller of the XR rig to point with.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/scenes/AppScenes.h"
#include "devserver/lib/DevServer.h"
#include "platform/core/Player.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRInput.h"
#include "platform/xr/XRRig.h"
#include "tests/support/TestPlayer.h"

struct ReceptionAppFixture : ::testing::Test {
  devserver::Options serverOptions;
  std::unique_ptr<devserver::DevServer> server;
  std::unique_ptr<engine::Player> player;
  std::filesystem::path dataDir = testing_support::FreshDir("reception-app");
  // Runs inside the Login scene's builder, after the app's own contents.
  std::function<void()> extraLogin;

  // The first poll comes after the three seconds the tests look at the code board for (its reply
  // replaces the code's text).
  ReceptionAppFixture() {
    serverOptions.autoApprove = 0;
    serverOptions.interval = 5;
  }
  ~ReceptionAppFixture() override {
    player.reset();
    server.reset();
    std::filesystem::remove_all(dataDir);
  }

  engine::Player& Boot() {
    if (!server) {
      server = std::make_unique<devserver::DevServer>(serverOptions);
      server->Start();
    }
    auto o = testing_support::TestOptions("reception-app");
    std::filesystem::remove_all(o.dataDir);
    o.dataDir = dataDir;
    o.settings["backend_host"] = server->hostUrl();
    Tarvel::Scenes::Install(o);
    if (extraLogin) {
      std::function<void()> extra = extraLogin;
      o.scenes.emplace_back("Login", [extra] {
        Tarvel::Scenes::BuildLogin();
        extra();
      });
    }
    player = std::make_unique<engine::Player>(std::move(o));
    player->Boot();
    engine::PlayerScope s(*player);
    auto& input = engine::xr::XRInputSubsystem::Current();
    input.SetPose(engine::xr::XRNode::Head, {0, 1.6f, 0}, engine::Quaternion::identity());
    input.SetPose(engine::xr::XRNode::RightHand, kHand, engine::Quaternion::identity());
    return *player;
  }

  bool Until(const std::function<bool()>& pred, double seconds = 30) {
    return player->RunUntil(
        [&] {
          engine::PlayerScope s(*player);
          return pred();
        },
        seconds);
  }
  bool LogHas(const std::string& text) const { return player->log().Contains(text); }
  bool UntilLog(const std::string& text, double seconds = 40) {
    return Until([&] { return LogHas(text); }, seconds);
  }
  // The reception built, the code on the board and the doorway hold over.
  void BootToCode() {
    Boot();
    ASSERT_TRUE(UntilLog("[Tarvel Login] Interactive reception ready — code HUD + hotspots"));
    ASSERT_TRUE(UntilLog("[Tarvel Login] YOUR CODE", 10));
    player->RunFrames(72 * 3);
  }

  template <class F>
  auto In(F&& f) {
    engine::PlayerScope s(*player);
    return f();
  }
  // An object by name, or by a path from a named object ("LoginCanvas/HideBoardBtn").
  static engine::GameObject* Find(const std::string& path, bool inactiveToo = false) {
    const auto slash = path.find('/');
    engine::GameObject* root = engine::GameObject::Find(path.substr(0, slash), inactiveToo);
    if (!root || slash == std::string::npos) return root;
    engine::Transform* t = root->transform().Find(path.substr(slash + 1));
    return t ? &t->gameObject() : nullptr;
  }
  static engine::Vector3 CentreOf(const engine::GameObject& go) {
    if (auto* rect = go.GetComponent<engine::ui::RectTransform>()) return rect->worldCenter();
    return go.transform().position();
  }

  // The right hand, held below and right of the eyes, points at a world point (next frame).
  void AimAt(engine::Vector3 world) {
    engine::PlayerScope s(*player);
    auto* controller = engine::xr::XRController::ForNode(engine::xr::XRNode::RightHand);
    ASSERT_TRUE(controller && controller->transform().parent());
    engine::Vector3 local = controller->transform().parent()->InverseTransformPoint(world);
    engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::RightHand, kHand,
                                                    engine::Quaternion::LookRotation(local - kHand));
  }
  void Trigger(bool down) {
    {
      engine::PlayerScope s(*player);
      engine::xr::XRInputSubsystem::Current().SetControl(engine::xr::XRNode::RightHand,
                                                         engine::xr::XRControl::Trigger, down ? 1.0f : 0.0f);
    }
    player->Step();
  }
  // Aim, a frame for the ray to arrive, press, release.
  void PointAndPull(engine::Vector3 world) {
    AimAt(world);
    player->Step();
    Trigger(true);
    Trigger(false);
  }
  void Press(const std::string& path) {
    engine::Vector3 at = In([&] {
      engine::GameObject* go = Find(path);
      EXPECT_TRUE(go) << path;
      return go ? CentreOf(*go) : engine::Vector3{};
    });
    PointAndPull(at);
  }

  static constexpr engine::Vector3 kHand{0.18f, 1.28f, 0.25f};
};
