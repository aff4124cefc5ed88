#pragma once
// A "Login" scene with a head camera and a login board, holding whatever the test places,
// on the simulated clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "tests/support/TestPlayer.h"

struct EarthIntroFixture : ::testing::Test {
  std::unique_ptr<engine::Player> player;
  engine::Vector3 headEuler{0, 0, 0};

  // `place` runs inside the scene builder, after the camera and the board.
  engine::Player& Boot(std::function<void()> place) {
    auto o = testing_support::TestOptions("earth");
    o.firstScene = "Login";
    engine::Vector3 euler = headEuler;
    o.scenes.emplace_back("Login", [place, euler] {
      engine::GameObject* head = engine::GameObject::Create("Main Camera");
      head->tag = "MainCamera";
      head->AddComponent<engine::Camera>();
      head->transform().set_position({0, 1.6f, 0});
      head->transform().set_eulerAngles(euler);
      engine::GameObject::Create("LoginCanvas")->AddComponent<engine::ui::Canvas>();
      if (place) place();
    });
    player = std::make_unique<engine::Player>(std::move(o));
    player->Boot();
    return *player;
  }
  bool Until(const std::function<bool()>& pred, double seconds = 30) { return player->RunUntil(pred, seconds); }
  double Now() const { return player->realtimeSinceStartup(); }
  bool LogHas(const std::string& text) const { return player->log().Contains(text); }
  static engine::GameObject* Find(const char* name) { return engine::GameObject::Find(name); }
};
