#include <cmath>

#include "app/minigames/Slingshot.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/TargetManager.h"
#include "platform/graphics/LineRenderer.h"
#include "tests/app/minigames/StationFixture.h"

using namespace station_testing;
using XRMultiplayer::MiniGames::MiniGame_Slingshot;
using XRMultiplayer::MiniGames::SlingshotProjectile;
using XRMultiplayer::MiniGames::SlingshotVisualUpdater;

namespace {

constexpr const char* kSling = "Slingshot";
constexpr const char* kLeft = "SlingshotRange/SlingshotLeft";

class SlingshotGame : public StationTest {
 protected:
  MiniGame_Slingshot& Game(App& a) { return *Find(a, kSling).GetComponent<MiniGame_Slingshot>(); }
  XRMultiplayer::TargetManager& Row(App& a) { return *Find(a, kSling).GetComponent<XRMultiplayer::TargetManager>(); }
  SlingshotVisualUpdater& Visual(App& a) { return *Find(a, kLeft).GetComponent<SlingshotVisualUpdater>(); }
  int Level(App& a) { return In(a, [&] { return Row(a).difficultyLevel(); }); }
  engine::Vector3 Local(App& a, engine::Vector3 world) { return InStation(a, kSling, world); }
  std::vector<SlingshotProjectile*> Shots(App& a) {
    return In(a, [] { return engine::FindObjectsOfType<SlingshotProjectile>(); });
  }
  void StartGame(App& a, App& b) { StationTest::StartGame(a, b, kSling); }
  // Where to hold the bucket so that a shot at `speed` from the bands' centre drops onto
  // `target` (the low arc), pulled `pull` metres back; in the station's frame.
  static engine::Vector3 PullFor(engine::Vector3 centre, engine::Vector3 target, float speed, float pull) {
    const engine::Vector3 flat{target.x - centre.x, 0, target.z - centre.z};
    const float d = flat.magnitude(), dy = target.y - centre.y;
    const float k = 9.81f * d * d / (2 * speed * speed);
    const float t = (d - std::sqrt(d * d - 4 * k * (k + dy))) / (2 * k);  // tan of the launch angle
    const float angle = std::atan(t);
    const engine::Vector3 aim = flat / d * std::cos(angle) + engine::Vector3::up() * std::sin(angle);
    return centre - aim * pull;
  }
};

TEST_F(SlingshotGame, TheBucketOwnersShotHitsAndScoresForEveryoneWhileTheOtherCopyOnlyFlies) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kSling);
  ASSERT_FALSE(HasFatalFailure());
  // Outside a game the row is off and a hit would count for nothing.
  EXPECT_EQ(Level(a), -1);
  In(b, [&] { Game(b).LocalPlayerHitTarget(2); });
  EXPECT_EQ(In(b, [&] { return Game(b).currentPlayerScore(); }), 0);

  StartGame(a, b);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(RunUntil([&] { return Level(a) == 0 && Level(b) == 0; }));
  Seconds(0.5);  // the slingshots rise to their in-game height
  EXPECT_NEAR(In(b, [&] { return Find(b, kLeft).transform().localPosition().y; }), Game(b).m_StartGameHeight, 1e-4f);

  // Bob takes the left bucket and pulls it a little back and down, along the first target's low arc.
  const engine::Vector3 bucket = Local(b, In(b, [&] { return Find(b, std::string(kLeft) + "/Bucket").transform().position(); }));
  const engine::Vector3 centre = Local(b, In(b, [&] { return Visual(b).m_ShotCenterTransform->position(); }));
  auto& first = *In(b, [&] { return Row(b).targets[0].get(); });
  const engine::Vector3 target = Local(b, In(b, [&] { return first.transform().position(); }));
  HandAt(b, bucket);
  Frames(2);
  Grip(b, true);
  ASSERT_TRUE(RunUntil([&] {
    return In(b, [&] { return Find(b, std::string(kLeft) + "/Bucket").GetComponent<XRMultiplayer::NetworkPhysicsInteractable>()->IsOwner(); });
  }));
  HandAt(b, PullFor(centre, target, 5, 0.1f));
  Frames(10);
  EXPECT_NEAR(In(b, [&] { return Visual(b).m_ShotForce; }), 5, 1e-4f) << "a short pull still shoots at the lowest speed";
  Grip(b, false);
  Frames(2);

  // One shot on each peer; its collider stays off while it leaves the slingshot.
  ASSERT_EQ(Shots(a).size(), 1u);
  ASSERT_EQ(Shots(b).size(), 1u);
  SlingshotProjectile* mine = Shots(b)[0];
  SlingshotProjectile* theirs = Shots(a)[0];
  EXPECT_TRUE(mine->localPlayerProjectile());
  EXPECT_FALSE(theirs->localPlayerProjectile());
  EXPECT_FALSE(In(b, [&] { return mine->colliderOn(); }));
  Seconds(0.2);
  EXPECT_TRUE(In(b, [&] { return mine->colliderOn(); }));

  // The hit reaches everyone in Bob's colour, scores its value once and moves the row on.
  ASSERT_TRUE(RunUntil([&] { return In(b, [&] { return Game(b).currentPlayerScore(); }) == first.targetValue; }, 120));
  EXPECT_FALSE(theirs->hasHitTarget());
  EXPECT_EQ(In(a, [&] { return Game(a).currentPlayerScore(); }), 0);
  for (App* app : {&a, &b}) {
    ASSERT_TRUE(RunUntil([&] {
      auto rows = Rows(*app, kSling);
      return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.second == std::to_string(first.targetValue); });
    }, 60));
  }
  EXPECT_TRUE(RunUntil([&] { return Level(a) == 1 && Level(b) == 1; }, 240));
  Seconds(2);
  EXPECT_EQ(In(b, [&] { return Game(b).currentPlayerScore(); }), first.targetValue);

  // The bucket went back to its rest.
  EXPECT_LT((Local(b, In(b, [&] { return Find(b, std::string(kLeft) + "/Bucket").transform().position(); })) - bucket).magnitude(), 0.01f);

  // A second hit adds the next target's value: each submission is the running total.
  auto& second = *In(b, [&] { return Row(b).targets[1].get(); });
  HandAt(b, bucket);
  Frames(2);
  Grip(b, true);
  Frames(3);
  HandAt(b, PullFor(centre, Local(b, In(b, [&] { return second.transform().position(); })), 5, 0.1f));
  Frames(10);
  Grip(b, false);
  const int total = first.targetValue + second.targetValue;
  ASSERT_TRUE(RunUntil([&] { return In(b, [&] { return Game(b).currentPlayerScore(); }) == total; }, 120));
  for (App* app : {&a, &b}) {
    EXPECT_TRUE(RunUntil([&] {
      auto rows = Rows(*app, kSling);
      return !rows.empty() && rows[0].second == std::to_string(total);
    }, 60));
  }

  // At the end the row goes off and the slingshots go back down.
  In(a, [&] { Manager(a, kSling).StopGameOwnerRpc(); });
  Seconds(0.5);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(StateOf(*app, kSling), GameState::PostGame);
    EXPECT_EQ(Level(*app), -1);
    EXPECT_NEAR(In(*app, [&] { return Find(*app, kLeft).transform().localPosition().y; }), Game(*app).m_PreGameHeight, 1e-4f);
  }
}

TEST_F(SlingshotGame, TheShotFollowsThePullWithinItsLimits) {
  App& a = AddWithStations("ann");
  Seconds(1);  // the slingshots settle at their pre-game height first
  struct Case {
    float pull;
    float speed;
    float line;  // aim line length
  };
  for (Case c : {Case{0.2f, 5, 0.4f}, Case{3, 6, 2}, Case{10, 20, 2}, Case{14, 20, 2}}) {
    In(a, [&] {
      auto& v = Visual(a);
      const engine::Vector3 centre = v.m_ShotCenterTransform->position();
      v.m_BucketRigibody->transform().set_position(centre - engine::Vector3{0, 0, 1} * c.pull);
    });
    Frames(1);
    In(a, [&] {
      auto& v = Visual(a);
      EXPECT_NEAR(v.m_ShotForce, c.speed, 1e-3f) << c.pull;
      EXPECT_NEAR((v.GetShotForce() - engine::Vector3{0, 0, c.speed}).magnitude(), 0, 1e-3f) << c.pull;
      auto* line = v.trajectoryLineRenderer.get();
      EXPECT_NEAR((line->GetPosition(1) - line->GetPosition(0)).magnitude(), c.line, 1e-3f) << c.pull;
      // The weakest shot shows half-way to red, speed 10 and more red.
      EXPECT_NEAR(line->startColor.g, 0.92156863f * (1 - std::min(c.speed / 10, 1.0f)), 1e-3f) << c.pull;
    });
  }

  // A band's end handed over to another object, with nothing else changed: the band spans to it.
  In(a, [&] {
    auto& v = Visual(a);
    ASSERT_FALSE(v.m_LineEndTransforms.empty());
    v.m_LineEndTransforms[0] = v.m_ShotCenterTransform;
  });
  Frames(1);
  In(a, [&] {
    auto& v = Visual(a);
    const engine::Vector3 end = v.m_LineRenderers[0]->GetPosition(1);
    EXPECT_NEAR((end - v.m_ShotCenterTransform->position()).magnitude(), 0, 1e-4f);
  });
}

}  // namespace
