/*
 * Boots a player on a scene of named objects and keeps it current for the whole test body. SetUp
 * registers BuildLobby as the scene's builder, boots the player and only then opens the scope, so
 * tests can use engine objects directly without a scope of their own. TearDown undoes this in the
 * opposite order and ends by deleting the data folder.
 */
#pragma once
// A lobby-like scene for the walkable workplace and the site atmosphere: a main camera at eye height
// with a listener, the scene's sun, the lobby's dressing, role pads, grab cubes and networked toys.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/AppShaders.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Light.h"
#include "platform/graphics/Primitive.h"
#include "tests/support/TestPlayer.h"

namespace workplace_testing {

inline void BuildLobby() {
  using engine::GameObject;
  GameObject* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->transform().set_position({0, 1.6f, 0});
  cam->AddComponent<engine::Camera>();
  cam->AddComponent<engine::AudioListener>();
  GameObject* sun = GameObject::Create("Directional Light");
  sun->transform().set_eulerAngles({50, -30, 0});
  sun->AddComponent<engine::Light>();
  // Created here as bare names with no components added, so code under this fixture can look them
  // up and switch or move them, but finds no renderer or collider put there by this builder.
  for (const char* name : {"TQ_WorkplaceFloor", "RailN", "RailS", "RailE", "RailW", "TQ_LobbyTable", "TQ_LobbyTableLegL",
                           "TQ_LobbyTableLegR", "TQ_WorkplaceSign", "Environment", "Pad_Worker", "Pad_Mentor",
                           "TQ_GrabCube_1"})
    GameObject::Create(name);
  GameObject* toys = GameObject::Create("NetworkInteractables");
  GameObject* sphere = GameObject::Create("Sphere - 1");
  sphere->transform().SetParent(&toys->transform(), false);
}

class WorkplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = testing_support::TestOptions("workplace");
    testing_support::WithAppShaders(o);
    // Copied out before the options are moved into MakePlayer below; TearDown still needs the
    // path.
    dataDir = o.dataDir;
    o.scenes.emplace_back("Test", BuildLobby);
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    scope = std::make_unique<engine::PlayerScope>(*player);
  }
  void TearDown() override {
    // The scope was opened on the player, so it closes first; the folder goes last, once the
    // player that used it is gone.
    scope.reset();
    player.reset();
    std::filesystem::remove_all(dataDir);
  }
  void Frames(int n) { player->RunFrames(n); }
  bool Logged(const std::string& text) const { return player->log().Contains(text); }
  static engine::GameObject* Find(const std::string& name, bool inactiveToo = false) {
    return engine::GameObject::Find(name, inactiveToo);
  }

  std::filesystem::path dataDir;
  std::unique_ptr<engine::Player> player;
  std::unique_ptr<engine::PlayerScope> scope;
};

}  // namespace workplace_testing
