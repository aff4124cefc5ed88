#include "app/minigames/MiniGameBase.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/render/Material.h"
#include "tests/app/minigames/StationFixture.h"

using namespace station_testing;
using XRMultiplayer::MiniGames::MiniGame_Climber;

namespace {

constexpr const char* kClimb = "ClimbingRace";

class ClimbingRace : public StationTest {
 protected:
  MiniGame_Climber& Climber(App& a) { return *Find(a, kClimb).GetComponent<MiniGame_Climber>(); }
  // Pulls the rig up the wall hold by hold, then reaches the right bell.
  void ClimbToBell(App& a) {
    Head(a, {0, 1.6f, 2.55f});
    Frames(3);
    for (int pull = 0; pull < 3; ++pull) {
      HandAt(a, {0.25f, 1.6f, 2.8f});
      Frames(2);
      Grip(a, true);
      Frames(2);
      HandAt(a, {0.25f, 0.6f, 2.8f});
      Frames(4);
      Grip(a, false);
      Frames(2);
    }
    HandAt(a, {0.6f, 1.55f, 2.7f});
    Frames(6);
  }
  void StandOnPad(App& a) {
    Head(a, {0, 1.6f, 0.9f});
    Frames(4);
  }
};

TEST_F(ClimbingRace, TwoPlayersQueueReadyClimbAndSeeTheSameScoreboardAndRecord) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kClimb);
  ASSERT_FALSE(HasFatalFailure());
  for (App* app : {&a, &b}) {
    EXPECT_EQ(StateOf(*app, kClimb), GameState::PreGame);
    EXPECT_EQ(StateLine(*app, kClimb), "Pre Game");
    EXPECT_EQ(ButtonText(*app, kClimb), "Join");
    EXPECT_EQ(In(*app, [&] { return Manager(*app, kClimb).m_BestAllText->text; }), "<b>Current Record</b>: No Record Set");
  }

  // Both join: the owner queues them in join order and each is teleported in.
  const engine::Vector3 before = RigPosition(a);
  ClickButton(a, kClimb);
  ClickButton(b, kClimb);
  Frames(4);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(In(*app, [&] { return Manager(*app, kClimb).queuedPlayers().size(); }), 2u);
    ASSERT_EQ(Rows(*app, kClimb).size(), 2u);
    EXPECT_EQ(ButtonText(*app, kClimb), "Leave");
    EXPECT_TRUE(Has(app->toasts, "Joined Climbing Race"));
  }
  EXPECT_EQ(Rows(a, kClimb), Rows(b, kClimb));
  const engine::Vector3 joined = InStation(a, kClimb, RigPosition(a));
  EXPECT_LT(joined.magnitude(), 0.05f) << "the join teleport lands on the join point";
  EXPECT_NE(RigPosition(a), before);

  // One of two ready counts from 15; the second restarts the count from 5.
  StandOnPad(a);
  for (App* app : {&a, &b}) EXPECT_EQ(StateLine(*app, kClimb), "Game Starting In 15");
  EXPECT_FALSE(ButtonClickable(a, kClimb));
  Seconds(2);
  StandOnPad(b);
  for (App* app : {&a, &b}) EXPECT_EQ(StateLine(*app, kClimb), "Game Starting In 5");
  EXPECT_TRUE(Has(b.toasts, "Game Starting In 5"));
  Seconds(5.5);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(StateOf(*app, kClimb), GameState::InGame);
    EXPECT_EQ(StateLine(*app, kClimb), "In Progess");
    EXPECT_TRUE(Has(app->toasts, "Game Started!"));
    EXPECT_EQ(In(*app, [&] { return Manager(*app, kClimb).currentPlayers().size(); }), 2u);
    EXPECT_TRUE(In(*app, [&] { return Manager(*app, kClimb).shrunk(); }));
  }

  // Ann climbs and rings a bell: her time reaches both boards, finished, and she goes back down.
  ClimbToBell(a);
  const float annTime = In(a, [&] { return Climber(a).localPlayerTimer(); });
  EXPECT_TRUE(In(a, [&] { return Climber(a).finished(); }));
  EXPECT_GT(InStation(a, kClimb, RigPosition(a)).y, 2.5f) << "three pulls lift the rig three metres";
  Frames(3);
  for (App* app : {&a, &b}) {
    auto rows = Rows(*app, kClimb);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].second, XRMultiplayer::MiniGames::FormatRaceTime(annTime));
  }
  EXPECT_EQ(StateOf(a, kClimb), GameState::InGame) << "Bob still climbs";
  Seconds(1.6);
  EXPECT_LT(InStation(a, kClimb, RigPosition(a)).y, 0.05f) << "the finish teleport brings her down";

  // Bob rings too, slower: the owner stops the game and keeps the best (lowest) time as the record.
  ClimbToBell(b);
  Frames(3);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(StateOf(*app, kClimb), GameState::PostGame);
    EXPECT_EQ(StateLine(*app, kClimb), "Post Game");
    EXPECT_EQ(ButtonText(*app, kClimb), "Wait");
    EXPECT_FALSE(ButtonClickable(*app, kClimb));
    auto rows = Rows(*app, kClimb);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].second, XRMultiplayer::MiniGames::FormatRaceTime(annTime));
    EXPECT_EQ(In(*app, [&] { return Manager(*app, kClimb).m_BestAllText->text; }),
              "<b>Current Record</b>: " + XRMultiplayer::MiniGames::FormatRaceTime(annTime));
  }
  EXPECT_EQ(Rows(a, kClimb), Rows(b, kClimb));
  EXPECT_FLOAT_EQ(In(b, [&] { return Manager(b, kClimb).bestAllScore(); }), annTime);

  // The post-game count runs 3 s, then 7 down to 1, then the owner opens the next game.
  Seconds(3.2);
  EXPECT_EQ(StateLine(b, kClimb), "Next Game in");
  EXPECT_EQ(ButtonText(b, kClimb), "7");
  Seconds(7.2);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(StateOf(*app, kClimb), GameState::PreGame);
    EXPECT_EQ(ButtonText(*app, kClimb), "Join");
    EXPECT_TRUE(ButtonClickable(*app, kClimb));
    EXPECT_TRUE(Rows(*app, kClimb).empty());
  }
}

TEST_F(ClimbingRace, TheOwnerWhoLeavesHandsTheStationToThePlayerWhoStays) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kClimb);
  ASSERT_FALSE(HasFatalFailure());
  In(a, [&] { Manager(a, kClimb).m_StartCoutdownTimeInSeconds = 1; });
  In(b, [&] { Manager(b, kClimb).m_StartCoutdownTimeInSeconds = 1; });
  ClickButton(a, kClimb);
  ClickButton(b, kClimb);
  StandOnPad(a);
  StandOnPad(b);
  Seconds(1.5);
  ASSERT_EQ(StateOf(b, kClimb), GameState::InGame);

  // Ann, the owner, leaves the session mid-race: Bob's peer takes the station over, drops her row
  // and, once he rings the bell, stops the game and sets the record on his own.
  In(a, [] { engine::net::NetworkManager::Singleton()->Shutdown(); });
  ASSERT_TRUE(RunUntil([&] { return In(b, [&] { return Manager(b, kClimb).IsOwner(); }) && Players(b).size() == 1; }));
  Frames(3);
  EXPECT_EQ(Rows(b, kClimb).size(), 1u);
  EXPECT_EQ(StateOf(b, kClimb), GameState::InGame);
  ClimbToBell(b);
  Frames(3);
  EXPECT_EQ(StateOf(b, kClimb), GameState::PostGame);
  EXPECT_GT(In(b, [&] { return Manager(b, kClimb).bestAllScore(); }), 0.0f);
  Seconds(10.5);
  EXPECT_EQ(StateOf(b, kClimb), GameState::PreGame);
}

TEST_F(ClimbingRace, AnOwnerWhoLeavesBeforeTheStartLeavesAQueueOfThoseWhoStayed) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kClimb);
  ASSERT_FALSE(HasFatalFailure());
  ClickButton(a, kClimb);
  ClickButton(b, kClimb);
  StandOnPad(b);
  EXPECT_EQ(StateLine(b, kClimb), "Game Starting In 15") << "one of two ready";
  In(a, [] { engine::net::NetworkManager::Singleton()->Shutdown(); });
  ASSERT_TRUE(RunUntil([&] { return In(b, [&] { return Manager(b, kClimb).IsOwner(); }) && Players(b).size() == 1; }));
  Frames(3);
  const auto bobId = In(b, [&] { return Manager(b, kClimb).LocalId(); });
  EXPECT_EQ(In(b, [&] { return Manager(b, kClimb).queuedPlayers(); }), std::vector<std::uint64_t>{bobId});
  EXPECT_EQ(Rows(b, kClimb).size(), 1u);
  // Bob alone is queued and ready: his own peer now counts 5 and starts the race.
  EXPECT_EQ(StateLine(b, kClimb).rfind("Game Starting In ", 0), 0u);
  Seconds(5.5);
  EXPECT_EQ(StateOf(b, kClimb), GameState::InGame);
  EXPECT_EQ(In(b, [&] { return Manager(b, kClimb).currentPlayers(); }), std::vector<std::uint64_t>{bobId});
}

}  // namespace
