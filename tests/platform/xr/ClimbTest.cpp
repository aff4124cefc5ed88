#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "platform/graphics/Primitive.h"
#include "platform/physics/Collider.h"
#include "platform/xr/Climb.h"
#include "platform/xr/XRInteraction.h"
#include "platform/xr/XRRigBuilder.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::xr;

namespace {

// A player with the rig at the origin and one hold, a 10 cm box whose place each test chooses.
class Climbing : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = testing_support::TestOptions("xr-climb");
    dir_ = o.dataDir;
    player_ = testing_support::MakePlayer(o);
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
    CreateXRRig();
    if (!XRInteractionManager::Find()) GameObject::Create("Manager")->AddComponent<XRInteractionManager>();
  }
  void TearDown() override {
    scope_.reset();
    player_.reset();
    std::filesystem::remove_all(dir_);
  }
  ClimbInteractable* Hold(Vector3 at) {
    GameObject* go = CreatePrimitive(PrimitiveType::Cube);
    go->transform().set_position(at);
    go->transform().set_localScale({0.1f, 0.1f, 0.1f});
    return go->AddComponent<ClimbInteractable>();
  }
  void Hand(Vector3 p, Quaternion r = Quaternion::identity()) { XRInputSubsystem::Current().SetPose(XRNode::RightHand, p, r); }
  void Grip(bool down) { XRInputSubsystem::Current().SetControl(XRNode::RightHand, XRControl::Grip, down ? 1.0f : 0.0f); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) player_->Step();
  }
  Vector3 Rig() { return XROrigin::Find()->transform().position(); }

  std::filesystem::path dir_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
};

TEST_F(Climbing, ANearGrabKeepsTheHandOnTheHoldSoPullingDownLiftsTheUser) {
  ClimbInteractable* hold = Hold({0, 1.6f, 0.5f});
  Hand({0, 1.6f, 0.5f});
  Frames(2);
  Grip(true);
  Frames(2);
  ASSERT_TRUE(hold->climbing());
  Hand({0, 1.2f, 0.4f});  // down and towards the body
  Frames(4);
  EXPECT_NEAR(Rig().y, 0.4f, 0.01f);
  EXPECT_NEAR(Rig().z, 0.1f, 0.01f);
  // Let go: the user stays where the pull left them, and the hand moves freely again.
  Grip(false);
  Frames(2);
  EXPECT_FALSE(hold->climbing());
  Hand({0, 0.6f, 0.4f});
  Frames(3);
  EXPECT_NEAR(Rig().y, 0.4f, 0.01f);
}

TEST_F(Climbing, AFarGrabHoldsThePointOnTheRaySoTurningItDownPullsTheUserUp) {
  ClimbInteractable* hold = Hold({0, 1.6f, 3});
  Hand({0, 1.6f, 0});  // pointing straight ahead at the hold, 3 m away
  Frames(2);
  Grip(true);
  Frames(2);
  ASSERT_TRUE(hold->climbing());
  EXPECT_NEAR(Rig().y, 0, 0.01f) << "taking the hold moves nobody";
  // The ray turns 10 degrees down: the held point, 3 m along it, would sink about half a metre.
  Hand({0, 1.6f, 0}, Quaternion::Euler(10, 0, 0));
  Frames(4);
  EXPECT_NEAR(Rig().y, 3 * std::sin(10 * kDeg2Rad), 0.02f);
  EXPECT_LT(Rig().z, 0.1f);
}

TEST_F(Climbing, AJumpOfTheHandMovesTheUserAtMostHalfAMetreAFrame) {
  ClimbInteractable* hold = Hold({0, 1.6f, 0.5f});
  Hand({0, 1.6f, 0.5f});
  Frames(2);
  Grip(true);
  Frames(2);
  ASSERT_TRUE(hold->climbing());
  Hand({0, -1.4f, 0.5f});  // three metres down in one frame
  float largest = 0;
  for (int i = 0; i < 12; ++i) {
    const float before = Rig().y;
    Frames(1);
    largest = std::max(largest, Rig().y - before);
  }
  EXPECT_LE(largest, hold->maxStepPerFrame + 1e-4f);
  EXPECT_NEAR(Rig().y, 3, 0.02f) << "the pull still arrives, spread over frames";
}

}  // namespace
