#include "app/minigames/Whack.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "platform/physics/Collider.h"
#include "tests/app/minigames/StationFixture.h"

using namespace station_testing;
using XRMultiplayer::MiniGames::Breakable;
using XRMultiplayer::MiniGames::MiniGame_Whack;
using XRMultiplayer::MiniGames::NetworkedWhackAPig;

namespace {

constexpr const char* kWhack = "WhackAPig";

class WhackAPig : public StationTest {
 protected:
  NetworkedWhackAPig& Pigs(App& a) { return *Find(a, kWhack).GetComponent<NetworkedWhackAPig>(); }
  MiniGame_Whack& Game(App& a) { return *Find(a, kWhack).GetComponent<MiniGame_Whack>(); }
  Breakable* Pig(App& a) { return In(a, [&] { return Pigs(a).currentPig(); }); }
  bool PigUp(App& a) {
    return In(a, [&] {
      Breakable* pig = Pigs(a).currentPig();
      return pig && pig->collider()->enabled();
    });
  }
  engine::Vector3 Local(App& a, const engine::GameObject& go) {
    return In(a, [&] { return Find(a, kWhack).transform().InverseTransformPoint(go.transform().position()); });
  }
  void StartGame(App& a, App& b) { StationTest::StartGame(a, b, kWhack); }
};

TEST_F(WhackAPig, BothSeeTheSamePigAndOnlyTheHitterScoresOnce) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kWhack);
  ASSERT_FALSE(HasFatalFailure());
  StartGame(a, b);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(StateLine(a, kWhack).rfind("Time: ", 0), 0u) << StateLine(a, kWhack);

  // Bob takes the right hammer (it becomes his) before the next pig comes up.
  engine::GameObject& hammer = Find(b, "WhackAPig/PlayArea/HammerRight");
  const engine::Vector3 rest = Local(b, hammer);
  HandAt(b, rest);
  Frames(2);
  Grip(b, true);
  ASSERT_TRUE(RunUntil([&] { return In(b, [&] { return hammer.GetComponent<XRMultiplayer::NetworkPhysicsInteractable>()->IsOwner(); }); }));
  Breakable* before = Pig(b);
  ASSERT_TRUE(RunUntil([&] { return PigUp(b) && Pig(b) != before && PigUp(a); }, 72 * 8));

  // Both copies stand on the same hole and are the same kind of pig.
  Breakable* annPig = Pig(a);
  Breakable* bobPig = Pig(b);
  EXPECT_EQ(annPig->gameObject().name(), bobPig->gameObject().name());
  EXPECT_LT((Local(a, annPig->gameObject()) - Local(b, bobPig->gameObject())).magnitude(), 0.02f);
  const int points = bobPig->pointValue;

  // Bob swings the hammer into his pig: his copy breaks and scores, Ann's breaks and scores nothing.
  HandAt(b, Local(b, bobPig->gameObject()));
  ASSERT_TRUE(RunUntil([&] { return Pig(b) == nullptr; }, 40));
  Frames(3);
  EXPECT_EQ(Pig(a), nullptr);
  EXPECT_EQ(In(b, [&] { return Game(b).currentScore(); }), std::max(0, points));
  EXPECT_EQ(In(a, [&] { return Game(a).currentScore(); }), 0);
  for (App* app : {&a, &b}) {
    auto rows = Rows(*app, kWhack);
    ASSERT_EQ(rows.size(), 2u);
    if (points > 0) {
      EXPECT_EQ(rows[0].second, std::to_string(points));
    }
  }
  // The owner starts the next cycle.
  EXPECT_TRUE(In(a, [&] { return Pigs(a).spawning(); }));

  // Let go: the hammer goes back to its place a quarter second later.
  Grip(b, false);
  Seconds(0.5);
  EXPECT_LT((Local(b, hammer) - rest).magnitude(), 0.05f);

  // At post-game every pig goes and no cycle starts again.
  In(a, [&] { Manager(a, kWhack).StopGameOwnerRpc(); });
  Frames(3);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(StateOf(*app, kWhack), GameState::PostGame);
    EXPECT_EQ(Pig(*app), nullptr);
  }
  // A break that reaches the owner after the end starts no cycle either.
  In(a, [&] { Pigs(a).DestroyPigOwnerRpc(Manager(a, kWhack).LocalId() + 99); });
  EXPECT_FALSE(In(a, [&] { return Pigs(a).spawning(); }));
  Seconds(4);
  for (App* app : {&a, &b}) EXPECT_EQ(Pig(*app), nullptr);
}

TEST_F(WhackAPig, RollsPointsAndAnotherPlayersHammer) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kWhack);
  ASSERT_FALSE(HasFatalFailure());
  StartGame(a, b);
  ASSERT_FALSE(HasFatalFailure());

  // A roll of exactly 0.7 makes an ordinary pig; anything above makes a bad one, on both peers.
  struct Case {
    float roll;
    const char* kind;
  };
  for (Case c : {Case{0.7f, "Pig"}, Case{0.7001f, "BadPig"}, Case{0.0f, "Pig"}, Case{1.0f, "BadPig"}}) {
    In(a, [&] { Pigs(a).SpawnPigClientRpc(2, c.roll, 1.0f); });
    Frames(3);
    for (App* app : {&a, &b}) {
      ASSERT_NE(Pig(*app), nullptr) << c.roll;
      EXPECT_EQ(Pig(*app)->gameObject().name(), c.kind) << c.roll;
    }
  }

  // A score never drops below 0, and the next pig counts from there.
  In(b, [&] {
    Game(b).LocalPlayerScored(2);
    Game(b).LocalPlayerScored(-5);
  });
  EXPECT_EQ(In(b, [&] { return Game(b).currentScore(); }), 0);
  In(b, [&] { Game(b).LocalPlayerScored(10); });
  EXPECT_EQ(In(b, [&] { return Game(b).currentScore(); }), 10);
  Frames(3);
  EXPECT_EQ(Rows(a, kWhack)[0].second, "10");

  // A pig that Ann's peer sees touched by the hammer Bob holds does not break there.
  engine::GameObject& hammer = Find(b, "WhackAPig/PlayArea/HammerLeft");
  HandAt(b, Local(b, hammer));
  Frames(2);
  Grip(b, true);
  ASSERT_TRUE(RunUntil([&] { return In(a, [&] { return hammer.GetComponent<XRMultiplayer::NetworkPhysicsInteractable>()->isInteracting(); }); }));
  In(a, [&] { Pigs(a).SpawnPigClientRpc(0, 0.1f, 1.0f); });
  ASSERT_TRUE(RunUntil([&] { return PigUp(a); }, 60));
  In(a, [&] {
    auto* annHammer = engine::GameObject::Find("WhackAPig/PlayArea/HammerLeft");
    EXPECT_TRUE(Pigs(a).currentPig()->Ignores(*annHammer->GetComponent<engine::Collider>()));
  });
}

}  // namespace
