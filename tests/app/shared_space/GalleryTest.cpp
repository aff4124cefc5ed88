#include "app/multiplayer/Pooler.h"
#include "app/shared_space/Projectile.h"
#include "app/shared_space/TargetManager.h"
#include "app/shared_space/Zones.h"
#include "platform/graphics/LineRenderer.h"
#include "platform/ui/ParticleSystem.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;
using XRMultiplayer::NetworkProjectileLauncher;
using XRMultiplayer::Projectile;
using XRMultiplayer::Target;
using XRMultiplayer::TargetManager;

namespace {

constexpr engine::Color kRed{0.9f, 0.1f, 0.1f, 1};
constexpr engine::Color kBlue{0.1f, 0.2f, 0.9f, 1};

class Gallery : public SharedRoomTest {
 protected:
  TargetManager& Row(App& a) { return *Object(a, "ShootingGallery").GetComponent<TargetManager>(); }
  // Hidden targets are not found by name: the row's own list has them all.
  Target& TargetAt(App& a, int n) { return *Row(a).targets.at(static_cast<std::size_t>(n - 1)).get(); }
  engine::Vector3 TargetPoint(App& a, int n) { return In(a, [&] { return TargetAt(a, n).transform().position(); }); }
  NetworkProjectileLauncher& Launcher(App& a) { return *Object(a, "Launcher").GetComponent<NetworkProjectileLauncher>(); }
  int Level(App& a) { return In(a, [&] { return Row(a).difficultyLevel(); }); }
  std::size_t Shots(App& a) { return In(a, [&] { return Launcher(a).liveShots(); }); }
  std::string LastMove(App& a, int n) { return In(a, [&] { return TargetAt(a, n).m_Animator->lastTrigger(); }); }
  bool Shown(App& a, int n) {
    return In(a, [&] { return TargetAt(a, n).gameObject().activeSelf(); });
  }
  void Colour(App& a, engine::Color c) {
    In(a, [&] { XRMultiplayer::XRINetworkGameManager::LocalPlayerColor().set_Value(c); });
  }
  // The right hand at `from`, pointing at `to`.
  void Aim(App& a, engine::Vector3 from, engine::Vector3 to) {
    In(a, [&] {
      engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::RightHand, from,
                                                      engine::Quaternion::LookRotation(to - from));
    });
  }
  void TakeLauncher(App& a) {
    const engine::Vector3 at = Position(a, "Launcher");
    Hand(a, at);
    Frames(2);
    Grip(a, true);
    ASSERT_TRUE(RunUntil([&] { return Net(a, "Launcher").OwnerClientId() == Id(a) && Held(a, "Launcher"); }, 120));
  }
  void Fire(App& a) {
    Trigger(a, true);
    Frames(2);
    Trigger(a, false);
    Frames(2);
  }
};

TEST_F(Gallery, BothPlayersSeeEveryHitInTheShootersColourAndTheRowMovesOnOnceAHit) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Colour(a, kRed);
  Colour(b, kBlue);
  Connect(a, b);
  ASSERT_FALSE(HasFatalFailure());
  // The session's owner starts the row: the first target shows everywhere, the others do not.
  ASSERT_TRUE(RunUntil([&] { return Level(a) == 0 && Level(b) == 0; }));
  for (App* app : {&a, &b}) {
    EXPECT_TRUE(Shown(*app, 1));
    EXPECT_FALSE(Shown(*app, 2));
    EXPECT_EQ(LastMove(*app, 1), "Activate");
  }

  // Ann fires from the stand at the first target; each peer flies its own copy of the shot.
  TakeLauncher(a);
  ASSERT_FALSE(HasFatalFailure());
  const engine::Vector3 stand = Position(a, "Launcher");
  Aim(a, stand, TargetPoint(a, 1));
  Frames(20);
  Fire(a);
  EXPECT_TRUE(RunUntil([&] { return Shots(a) == 1 && Shots(b) == 1; }, 60));
  EXPECT_TRUE(In(a, [&] { return Launcher(a).projectileColor() == kRed; }));
  ASSERT_TRUE(RunUntil([&] { return LastMove(a, 1) == "Hit" && LastMove(b, 1) == "Hit"; }, 60));
  EXPECT_EQ(In(b, [&] { return TargetAt(b, 1).m_Particles->startColor; }), kRed);
  ASSERT_TRUE(RunUntil([&] { return Level(a) == 1 && Level(b) == 1; }, 240));
  // Only the shooter's copy reported: the row moved on by exactly one target.
  Frames(240);
  EXPECT_EQ(Level(a), 1);
  EXPECT_EQ(Level(b), 1);
  for (App* app : {&a, &b}) {
    EXPECT_FALSE(Shown(*app, 1));
    EXPECT_TRUE(Shown(*app, 2));
  }

  // Ann puts the launcher down; Bob takes it, so its shots now carry his colour.
  Grip(a, false);
  Frames(60);
  TakeLauncher(b);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(RunUntil([&] { return In(a, [&] { return Launcher(a).projectileColor() == kBlue; }); }, 60));
  const engine::Vector3 held = Position(b, "Launcher");
  Aim(b, held, TargetPoint(b, 2));
  Frames(20);
  Fire(b);
  ASSERT_TRUE(RunUntil([&] { return LastMove(a, 2) == "Hit" && LastMove(b, 2) == "Hit"; }, 60));
  EXPECT_EQ(In(a, [&] { return TargetAt(a, 2).m_Particles->startColor; }), kBlue);
  EXPECT_TRUE(RunUntil([&] { return Level(a) == 2 && Level(b) == 2; }, 240));

  // A late joiner sees the target the row stands at, and only that one.
  App& c = AddInRoom("cat");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(c); }));
  std::string code = In(a, [] { return XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode(); });
  In(c, [&] { Gm(c).JoinLobbyByCode(code); });
  ASSERT_TRUE(RunUntil([&] { return Net(c, "ShootingGallery").IsSpawned() && Level(c) == 2; }));
  Frames(3);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(Shown(c, n), n == 3) << n;

  // A shot that strikes a prop pulls it under the shooter: Ann's block becomes Bob's.
  Hand(a, Position(a, "Block"));
  Frames(2);
  Grip(a, true);
  ASSERT_TRUE(RunUntil([&] { return Net(a, "Block").OwnerClientId() == Id(a) && Held(a, "Block"); }, 60));
  Frames(3);
  Grip(a, false);
  ASSERT_TRUE(RunUntil([&] { return !In(b, [&] { return Prop(b, "Block").isInteracting(); }); }, 60));
  Frames(60);
  Aim(b, Position(b, "Launcher"), Position(b, "Block"));
  Frames(20);
  Fire(b);
  EXPECT_TRUE(RunUntil([&] { return Net(a, "Block").OwnerClientId() == Id(b) && Net(b, "Block").OwnerClientId() == Id(b); }, 120));
}

TEST_F(Gallery, ShotsArePooledCappedAndRecalledByTheKillZoneAndAReusedShotHitsAgain) {
  App& a = AddInRoom("ann");
  Frames(3);
  auto& launcher = Launcher(a);
  auto* pool = In(a, [] { return engine::FindObjectOfType<XRMultiplayer::PoolerProjectiles>(); });
  // Off the network the launcher's colour was never written: shots take the backup colour.
  auto* muzzle = In(a, [&] {
    auto* go = engine::GameObject::Create("TestMuzzle");
    // Far out over the pit, beyond the floor, pointing down.
    go->transform().set_position(Position(a, "KillZone") + engine::Vector3{8, 3, 0});
    go->transform().set_rotation(engine::Quaternion::LookRotation(engine::Vector3::down(), engine::Vector3::forward()));
    launcher.m_StartPoint = engine::Ref(&go->transform());
    for (int i = 0; i < 16; ++i) launcher.FireLauncher(true);
    launcher.FireLauncher(false);  // a release fires nothing
    return go;
  });
  EXPECT_EQ(launcher.liveShots(), 15u);  // the sixteenth recalled the oldest at once
  EXPECT_EQ(pool->heldCount(), 1u);
  In(a, [&] {
    auto* shot = engine::FindObjectOfType<Projectile>();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->m_TrailRenderer->startColor, launcher.m_BackupColor);
  });
  // They fall into the kill zone, which hands every one back to the pool.
  EXPECT_TRUE(RunUntil([&] { return launcher.liveShots() == 0; }, 200));
  EXPECT_EQ(pool->heldCount(), 16u);

  // On the network (alone) the owner's shots look for hits; a shot that hit on one flight
  // hits again on the next, as the same pooled object.
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  In(a, [&] { Gm(a).CreateNewLobby("Solo", false, 4); });
  ASSERT_TRUE(RunUntil([&] { return Net(a, "Launcher").IsSpawned() && Level(a) == 0; }));
  Projectile* first = nullptr;
  for (int flight = 0; flight < 2; ++flight) {
    const int n = Level(a) + 1;
    In(a, [&] {
      muzzle->transform().set_position(Position(a, "LauncherStand") + engine::Vector3{0, 0.8f, 0});
      muzzle->transform().set_rotation(engine::Quaternion::LookRotation(TargetPoint(a, n) - muzzle->transform().position()));
      launcher.FireLauncher(true);
    });
    Projectile* shot = In(a, [] { return engine::FindObjectOfType<Projectile>(); });
    if (flight == 0) first = shot;
    EXPECT_EQ(shot, first);
    EXPECT_EQ(pool->heldCount(), 15u);
    ASSERT_TRUE(RunUntil([&] { return LastMove(a, n) == "Hit"; }, 60)) << "flight " << flight;
    EXPECT_TRUE(shot->hasHitTarget());
    In(a, [&] { shot->ResetProjectile(); });
    In(a, [&] { shot->ResetProjectile(); });  // a second recall hands back nothing
    EXPECT_EQ(pool->heldCount(), 16u);
    ASSERT_TRUE(RunUntil([&] { return Level(a) == n; }, 240));
  }
}

}  // namespace
