/*
 * Checks the object pool and the small scene components on a real booted player. Each test boots
 * its own player, enters its scope, builds objects, steps frames and reads the result, so object
 * creation has to come after both the boot and the scope.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/multiplayer/Pooler.h"
#include "app/multiplayer/SceneHelpers.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "tests/support/TestPlayer.h"

using namespace XRMultiplayer;

namespace {
// Declared before the PlayerScope in each test, so the scope is left before the player is
// destroyed.
struct Booted {
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("helpers");
  Booted() { player->Boot(); }
};
}  // namespace

TEST(PoolerTest, ReusesLatestReturnedRefusesDoubleReturnAndCapsHeld) {
  Booted b;
  engine::PlayerScope s(*b.player);
  auto* pooler = engine::GameObject::Create("Pool")->AddComponent<Pooler>();
  int made = 0;
  pooler->m_Template = [&] {
    ++made;
    return engine::GameObject::Create("Copy");
  };
  // Caps only the copies held for reuse, not those handed out: three are taken below with a
  // maximum of two.
  pooler->m_MaxCapacity = 2;
  pooler->m_ParentUnderTransform = true;
  b.player->Step();
  auto* x = pooler->GetItem();
  auto* y = pooler->GetItem();
  auto* z = pooler->GetItem();
  EXPECT_EQ(made, 3);
  EXPECT_EQ(x->transform().parent(), &pooler->transform());
  // x and y fill the pool, so z has no place. The next GetItem then gives y, the latest one kept,
  // and the factory count stays at 3.
  pooler->ReturnItem(x);
  EXPECT_THROW(pooler->ReturnItem(x), std::logic_error);
  pooler->ReturnItem(y);
  pooler->ReturnItem(z);  // over the maximum: destroyed
  EXPECT_EQ(pooler->heldCount(), 2u);
  // A Ref to a destroyed object tests false; z is only compared here, not used.
  EXPECT_FALSE(engine::Ref<engine::GameObject>(z));
  EXPECT_FALSE(x->activeSelf());
  EXPECT_EQ(pooler->GetItem(), y);
  EXPECT_TRUE(y->activeSelf());
  EXPECT_EQ(made, 3);
}

TEST(SceneHelpersTest, DelayedEventFiresOnceFourSecondsAfterTheLastEnable) {
  Booted b;
  engine::PlayerScope s(*b.player);
  auto* go = engine::GameObject::Create("Delayed");
  auto* d = go->AddComponent<DelayedSceneEvent>();
  int fired = 0;
  d->m_Event.AddListener([&] { ++fired; });
  // At 72 frames a second this is 3 s. Disabling and enabling restarts the wait, so 3 s more still
  // fires nothing although 6 s have passed in all; the next 2 s reach 5 s since the last enable.
  b.player->RunFrames(72 * 3);
  d->set_enabled(false);
  d->set_enabled(true);
  b.player->RunFrames(72 * 3);
  EXPECT_EQ(fired, 0);
  b.player->RunFrames(72 * 2);
  EXPECT_EQ(fired, 1);
  b.player->RunFrames(72 * 5);
  EXPECT_EQ(fired, 1);
}

TEST(SceneHelpersTest, ClampToggleAndHeightFollow) {
  Booted b;
  engine::PlayerScope s(*b.player);
  auto* high = engine::GameObject::Create("High");
  high->transform().set_position({1, 2.5f, 3});
  high->AddComponent<PositionalClampY>()->m_minMaxHeight = {0, 2};
  auto* mid = engine::GameObject::Create("Mid");
  mid->transform().set_position({0, 1, 0});
  mid->AddComponent<PositionalClampY>()->m_minMaxHeight = {0, 2};
  auto* cam = engine::GameObject::Create("Cam");
  cam->tag = "MainCamera";
  cam->transform().set_position({0, 1.7f, 0});
  auto* follower = engine::GameObject::Create("Follower");
  follower->transform().set_position({4, 0, 5});
  follower->AddComponent<SnapToPlayerHeight>();
  auto* toggle = engine::GameObject::Create("Toggle")->AddComponent<ObjectToggle>();
  toggle->objectsToToggle = {engine::Ref(mid)};
  b.player->RunFrames(2);
  // Only the height is clamped, 2.5 to 2, while x and z stay. The object at height 1 is already
  // within 0..2 and does not move.
  EXPECT_EQ(high->transform().position(), engine::Vector3(1, 2, 3));
  EXPECT_EQ(mid->transform().position(), engine::Vector3(0, 1, 0));
  // The follower settles 0.25 below the main camera: 1.7 - 0.25 = 1.45. Its x is kept, but its
  // local z goes from 5 to 0.
  EXPECT_NEAR(follower->transform().position().y, 1.45f, 1e-5f);
  EXPECT_EQ(follower->transform().position().x, 4.0f);
  EXPECT_EQ(follower->transform().localPosition().z, 0.0f);
  toggle->ToggleObjects();
  EXPECT_FALSE(mid->activeSelf());
}
