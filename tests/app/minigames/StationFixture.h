#pragma once
// Players of one session in a scene with the rig, the multiplayer core, the shared room and the
// lobby's mini-game stations; the test moves their heads and right hands and grips.
#include <string>

#include "app/minigames/MiniGameBase.h"
#include "app/minigames/MiniGameManager.h"
#include "app/minigames/SlingshotStation.h"
#include "app/minigames/Stations.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

namespace station_testing {

using mp_testing::App;
using XRMultiplayer::MiniGames::MiniGameManager;
using GameState = XRMultiplayer::MiniGames::MiniGameManager::GameState;

class StationTest : public room_testing::SharedRoomTest {
 protected:
  App& AddWithStations(const std::string& name) {
    App& a = AddInScene(name, [] {
      XRMultiplayer::MiniGames::PlaceMiniGameStations();
      XRMultiplayer::MiniGames::PlaceSlingshotStation();
    });
    In(a, [&] {
      XRMultiplayer::PlayerHudNotification::Instance()->onShown.Connect([&a](const std::string& t) { a.toasts.push_back(t); });
    });
    return a;
  }
  // a creates the session (and so owns every station), b joins it.
  void Join(App& a, App& b, const std::string& station) {
    CreateAndJoin(a, b, [&] { return Manager(b, station).IsSpawned() && Players(b).size() == 2 && Players(a).size() == 2; });
  }
  // Both join `station`, stand on its pad and wait out a one-second countdown.
  void StartGame(App& a, App& b, const std::string& station) {
    for (App* app : {&a, &b}) In(*app, [&] { Manager(*app, station).m_StartCoutdownTimeInSeconds = 1; });
    ClickButton(a, station);
    ClickButton(b, station);
    for (App* app : {&a, &b}) {
      Head(*app, {0, 1.6f, 0.9f});
      Frames(3);
    }
    Seconds(1.5);
    ASSERT_EQ(StateOf(a, station), GameState::InGame);
    ASSERT_EQ(StateOf(b, station), GameState::InGame);
  }
  // Only `a` joins `station` (b looks on), stands on its pad and waits out a one-second countdown.
  void StartAlone(App& a, App& b, const std::string& station) {
    for (App* app : {&a, &b}) In(*app, [&] { Manager(*app, station).m_StartCoutdownTimeInSeconds = 1; });
    ClickButton(a, station);
    Head(a, {0, 1.6f, 0.9f});
    Seconds(1.6);
    ASSERT_EQ(StateOf(a, station), GameState::InGame);
  }
  engine::GameObject& Find(App& a, const std::string& path) {
    return *In(a, [&] {
      auto* go = engine::GameObject::Find(path, true);
      EXPECT_NE(go, nullptr) << path;
      return go;
    });
  }
  MiniGameManager& Manager(App& a, const std::string& station) {
    return *Find(a, station).GetComponent<MiniGameManager>();
  }
  GameState StateOf(App& a, const std::string& station) {
    return In(a, [&] { return Manager(a, station).currentNetworkedGameState(); });
  }
  std::string StateLine(App& a, const std::string& station) {
    return In(a, [&] { return Manager(a, station).m_GameStateText->text; });
  }
  std::string ButtonText(App& a, const std::string& station) {
    return In(a, [&] { return Manager(a, station).m_DynamicButton.buttonText->text; });
  }
  bool ButtonClickable(App& a, const std::string& station) {
    return In(a, [&] { return Manager(a, station).m_DynamicButton.button->interactable; });
  }
  void ClickButton(App& a, const std::string& station) {
    In(a, [&] { Manager(a, station).m_DynamicButton.button->Click(); });
    Frames(3);
  }
  // The rows of the table in display order: name and score text.
  std::vector<std::pair<std::string, std::string>> Rows(App& a, const std::string& station) {
    return In(a, [&] {
      std::vector<std::pair<std::string, std::string>> out;
      for (auto& [player, slot] : Manager(a, station).contestants())
        out.emplace_back(slot->m_PlayerNameText->text, slot->m_PlayerScoreText->text);
      return out;
    });
  }
  // The head in the rig's space (standing, facing the rig's forward).
  void Head(App& a, engine::Vector3 p) {
    In(a, [&] { engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::Head, p, engine::Quaternion::identity()); });
  }
  // The right hand in the rig's space.
  void HandAt(App& a, engine::Vector3 p) {
    In(a, [&] {
      engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::RightHand, p, engine::Quaternion::identity());
    });
  }
  engine::Vector3 RigPosition(App& a) {
    return In(a, [] { return engine::xr::XROrigin::Find()->transform().position(); });
  }
  engine::Vector3 InStation(App& a, const std::string& station, engine::Vector3 world) {
    return In(a, [&] { return Find(a, station).transform().InverseTransformPoint(world); });
  }
  // Seconds of the simulated clock (72 frames a second).
  void Seconds(double s) { Frames(static_cast<int>(s * 72 + 0.5)); }
};

}  // namespace station_testing
