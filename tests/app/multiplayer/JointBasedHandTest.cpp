/*
 * Checks how an avatar hand gathers its finger joints from a rig into three levels of detail and
 * bends them by curl. MakeHand builds a hand with two rigs whose joint names differ by prefix, and
 * the joint sets are read only after a first frame has run. From there the tests look at the sets
 * themselves, at a rig that is too short, and at the joint rotations after curls were set and many
 * frames stepped.
 */
#include "app/multiplayer/JointBasedHand.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/core/GameObject.h"
#include "tests/support/TestPlayer.h"

using namespace XRMultiplayer;
using engine::GameObject;

namespace {

// A rig root with one chain of `depth` joints per finger, named "<prefix><finger><n>".
engine::Transform* BuildRig(const std::string& name, const std::string& prefix, const std::array<int, 5>& depth) {
  const char* fingers[] = {"Thumb", "Index", "Middle", "Ring", "Little"};
  auto* root = GameObject::Create(name);
  for (int f = 0; f < 5; ++f) {
    engine::Transform* parent = &root->transform();
    for (int d = 0; d < depth[f]; ++d) {
      auto* j = GameObject::Create(prefix + fingers[f] + std::to_string(d));
      j->transform().SetParent(parent, false);
      parent = &j->transform();
    }
  }
  return &root->transform();
}

std::vector<int> Ids(const FingerJoints& f) {
  std::vector<int> ids;
  for (auto& j : f.jointTransformReferences) ids.push_back(j.id);
  return ids;
}

// Owns the player that the hand lives in, so `hand` is of use only while this struct is alive.
struct Hand {
  std::unique_ptr<engine::Player> player;
  engine::Ref<JointBasedHand> hand;
};

// Only the Quest rig's depth varies; the AXR rig is always complete. The thumb has four joints in
// a full rig and the other fingers have five.
Hand MakeHand(const char* tag, std::array<int, 5> questDepth) {
  Hand h{testing_support::MakePlayer(tag), {}};
  h.player->Boot();
  // Objects are created in the current player, so the scope must be open here. It closes on
  // return, and a test that calls into the hand afterwards opens its own.
  engine::PlayerScope s(*h.player);
  auto* go = GameObject::Create("Left Avatar Hand");
  auto* quest = BuildRig("QuestRig", "Q_", questDepth);
  auto* axr = BuildRig("AxrRig", "A_", {4, 5, 5, 5, 5});
  // The component is added before its roots are known, so the joints can be gathered only later,
  // which is why each test runs a frame first.
  h.hand = engine::Ref(go->AddComponent<JointBasedHand>());
  h.hand->m_HandRootQuest = engine::Ref(quest);
  h.hand->m_HandRootAXR = engine::Ref(axr);
  h.hand->m_HandObjectRootQuest = engine::Ref(&quest->gameObject());
  h.hand->m_HandObjectRootAXR = engine::Ref(&axr->gameObject());
  return h;
}

}  // namespace

TEST(AvatarHandJoints, BuildsThreeDetailSetsByNameAndId) {
  Hand h = MakeHand("hand-sets", {4, 5, 5, 5, 5});
  h.player->RunFrames(1);
  auto& sets = h.hand->handFidelityOptions;
  ASSERT_EQ(sets[0].fingerJoints.size(), 5u);
  EXPECT_EQ(Ids(sets[0].fingerJoints[0]), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(Ids(sets[0].fingerJoints[1]), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(Ids(sets[0].fingerJoints[4]), (std::vector<int>{22, 23, 24, 25}));
  EXPECT_EQ(sets[0].fingerJoints[1].jointTransformReferences[0].transform->gameObject().name(), "Q_Index0");
  ASSERT_EQ(sets[1].fingerJoints.size(), 5u);
  EXPECT_EQ(Ids(sets[1].fingerJoints[0]), (std::vector<int>{4, 5}));
  EXPECT_EQ(Ids(sets[1].fingerJoints[2]), (std::vector<int>{13, 14, 15}));
  EXPECT_EQ(sets[1].fingerJoints[2].jointTransformReferences[0].transform->gameObject().name(), "Q_Middle1");
  // The coarsest set has three groups: thumb, index, and one named Middle that joins middle, ring
  // and little with three joints each, so one curl bends all nine.
  ASSERT_EQ(sets[2].fingerJoints.size(), 3u);
  EXPECT_EQ(sets[2].fingerJoints[2].fingerName, "Middle");
  EXPECT_EQ(Ids(sets[2].fingerJoints[2]), (std::vector<int>{13, 14, 15, 18, 19, 20, 23, 24, 25}));
  EXPECT_TRUE(h.hand->m_HandObjectRootQuest->activeSelf());
  EXPECT_FALSE(h.hand->m_HandObjectRootAXR->activeSelf());

  {
    engine::PlayerScope s(*h.player);
    // Switching the platform swaps which hand object is active and builds the sets again from the
    // other rig, as the A_ prefix shows. Transforms taken from the sets earlier still belong to
    // the old rig.
    h.hand->SetupAXRHand();
  }
  EXPECT_EQ(h.hand->currentPlatformIndex(), 1);
  EXPECT_FALSE(h.hand->m_HandObjectRootQuest->activeSelf());
  EXPECT_TRUE(h.hand->m_HandObjectRootAXR->activeSelf());
  EXPECT_EQ(h.hand->handFidelityOptions[0].fingerJoints[0].jointTransformReferences[0].transform->gameObject().name(),
            "A_Thumb0");
}

TEST(AvatarHandJoints, ShortChainLeavesThatFingerEmptyAndLogs) {
  Hand h = MakeHand("hand-short", {4, 2, 5, 5, 5});  // the index rig stops after two joints
  h.player->RunFrames(1);
  // A finger whose chain ends early gets no joints at all rather than a partial list. Its entry
  // stays in place, so the middle finger is still at index 2.
  EXPECT_TRUE(h.hand->handFidelityOptions[0].fingerJoints[1].jointTransformReferences.empty());
  EXPECT_EQ(h.hand->handFidelityOptions[0].fingerJoints[2].jointTransformReferences.size(), 4u);
  EXPECT_TRUE(h.player->log().Contains(engine::LogLevel::Error, "Error in GetFingerJoints: "));
}

TEST(AvatarHandJoints, CurlBendsEachJointOfTheFingerAboutX) {
  Hand h = MakeHand("hand-curl", {4, 5, 5, 5, 5});
  h.player->RunFrames(1);
  {
    engine::PlayerScope s(*h.player);
    h.hand->set_fidelityLevel(1);
    h.hand->set_useCurl(true);
    // A full curl is 100 degrees per joint, so 0.5 gives each index joint 50 degrees about X.
    h.hand->SetCurl(1, 0.5f);
    h.hand->SetCurl(0, 7.0f);  // clamped to a full bend
    h.hand->SetCurl(9, 1.0f);  // no such finger
  }
  // The bend is reached over time, so the test waits many frames before it compares angles.
  h.player->RunFrames(400);
  for (auto& j : h.hand->handFidelityOptions[1].fingerJoints[1].jointTransformReferences) {
    auto e = j.transform->localEulerAngles();
    EXPECT_NEAR(e.x, 50.0f, 0.1f);
    EXPECT_NEAR(std::fmod(e.y + 360.0f, 360.0f), 0.0f, 0.1f);
  }
  for (auto& j : h.hand->handFidelityOptions[1].fingerJoints[0].jointTransformReferences) {
    // 100 degrees about X reads back as pitch 80 with yaw and roll 180.
    auto q = j.transform->localRotation();
    auto expected = engine::Quaternion::Euler(100, 0, 0);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::fabs(q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w), 1.0f, 1e-3);
  }
  // Joints of set 1 start one level out: the metacarpal is not bent.
  auto* metacarpal = h.hand->handFidelityOptions[0].fingerJoints[1].jointTransformReferences[0].transform.get();
  // The metacarpal belongs to set 0 only. Had it been bent too, the whole finger would have turned
  // by one joint more.
  EXPECT_NEAR(metacarpal->localEulerAngles().x, 0.0f, 1e-3);
}
