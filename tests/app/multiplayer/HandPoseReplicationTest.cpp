/*
 * Runs hand-pose replication end to end between two app instances and checks mostly what the peer
 * sees. BuildHandsPlayer makes the network player with two avatar hands, and BuildLocalRig makes
 * the owner's local source, either bare controllers or tracked hands with skeletons. HandPoses
 * registers the player template in each app, so both that and the local rig are in place before
 * ConnectAll. After that a test changes an input, a joint or the input mode on the owner, steps
 * some frames, and reads the curl or rotation lists and avatar joints on the other app.
 */
#include "app/multiplayer/XRHandPoseReplicator.h"

#include <array>
#include <cmath>
#include <map>

#include "app/multiplayer/JointBasedHand.h"
#include "platform/core/GameObject.h"
#include "platform/netcode/NetworkManager.h"
#include "tests/app/multiplayer/PlayerViewsFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::GameObject;
using Mode = engine::xr::XRInputModalityManager::InputMode;

namespace {

// Used for both hands. It differs from kStart, so a hand's local position alone tells whether the
// controller pose or the tracked-hand pose is in force.
const engine::Vector3 kLeftOffset{0.1f, 0.2f, 0.3f};
const engine::Vector3 kStart{0, 0, 0.05f};

// An avatar hand rig: one chain of five joints per finger.
engine::Transform* BuildRig(engine::Transform& parent, const std::string& name) {
  const char* fingers[] = {"Thumb", "Index", "Middle", "Ring", "Little"};
  auto* root = GameObject::Create(name);
  root->transform().SetParent(&parent, false);
  for (int f = 0; f < 5; ++f) {
    engine::Transform* at = &root->transform();
    for (int d = 0; d < 5; ++d) {
      auto* j = GameObject::Create(std::string(fingers[f]) + std::to_string(d));
      j->transform().SetParent(at, false);
      // Each new joint becomes the parent of the next, so a finger is one nested chain such as
      // Index0 > Index1 > Index2, and all five chains hang off the same root.
      at = &j->transform();
    }
  }
  return &root->transform();
}

// Per app: the controller inputs the template's replicator reads.
struct Inputs {
  // Index 0 is the left hand and 1 the right. The replicator stores plain pointers to these
  // actions, so an Inputs must stay at its address for as long as a player built from it is used.
  std::array<engine::xr::InputAction, 2> grip, trigger, thumb;
};

GameObject* BuildHandsPlayer(Inputs& in, int fidelity) {
  GameObject* root = BuildNetworkPlayerTemplate();
  auto* player = root->GetComponent<XRINetworkPlayer>();
  auto* rep = root->AddComponent<XRHandPoseReplicator>();
  rep->m_FidelityLevel = fidelity;
  std::array<GameObject*, 2> wrists{player->leftHand.get(), player->rightHand.get()};
  for (std::size_t h = 0; h < 2; ++h) {
    auto* go = GameObject::Create(h == 0 ? "Left Avatar Hand" : "Right Avatar Hand");
    go->transform().SetParent(&wrists[h]->transform(), false);
    // A start position other than zero lets the tests tell a return to the start pose from a mere
    // reset to the origin.
    go->transform().set_localPosition(kStart);
    auto* hand = go->AddComponent<JointBasedHand>();
    // Both rigs hang under the same hand object and use the same joint names, so only the two root
    // references tell them apart.
    hand->m_HandRootQuest = engine::Ref(BuildRig(go->transform(), "Quest"));
    hand->m_HandRootAXR = engine::Ref(BuildRig(go->transform(), "AXR"));
    rep->m_HandCurler[h] = engine::Ref(hand);
    rep->m_GripInputProperties[h] = &in.grip[h];
    rep->m_TriggerInputProperties[h] = &in.trigger[h];
    rep->m_ThumbTouchProperties[h] = &in.thumb[h];
  }
  // Both hands take the same position offset but opposite yaws, so a mix-up of the hands would
  // show in the rotation.
  rep->m_HandControllerOffsets = {kLeftOffset, kLeftOffset};
  rep->m_HandControllerEulerOffsets = {engine::Vector3{0, 90, 0}, engine::Vector3{0, -90, 0}};
  return root;
}

// The local rig: tracked hands with skeletons (ids 3..25, minus `missing` on the left) or controllers only.
struct LocalRig {
  engine::Ref<engine::xr::XRInputModalityManager> manager;
  std::array<std::map<int, engine::Ref<engine::Transform>>, 2> joints;
};

// The default for `missing` matches no id in 3..25, so it leaves the left skeleton complete; the
// right one is complete in any case.
LocalRig BuildLocalRig(bool trackedHands, int missing = 0) {
  LocalRig rig;
  auto* origin = GameObject::Create("XR Origin (XR Rig)");
  rig.manager = engine::Ref(origin->AddComponent<engine::xr::XRInputModalityManager>());
  auto child = [&](const char* name) {
    auto* go = GameObject::Create(name);
    go->transform().SetParent(&origin->transform(), false);
    return go;
  };
  rig.manager->leftController = engine::Ref(child("Left Controller"));
  rig.manager->rightController = engine::Ref(child("Right Controller"));
  // The controller-only rig returns with empty joint maps, no hand objects and no call to
  // SetInputMode, so the manager keeps the mode it started with.
  if (!trackedHands) return rig;
  for (std::size_t h = 0; h < 2; ++h) {
    auto* handObject = child(h == 0 ? "Left Hand" : "Right Hand");
    (h == 0 ? rig.manager->leftHand : rig.manager->rightHand) = engine::Ref(handObject);
    auto* skeleton = GameObject::Create("Skeleton");
    skeleton->transform().SetParent(&handObject->transform(), false);
    auto* driver = skeleton->AddComponent<engine::xr::XRHandSkeletonDriver>();
    driver->rootTransform = engine::Ref(&skeleton->transform());
    for (int id = 3; id <= 25; ++id) {
      // A skipped id leaves no entry in the driver's list or in rig.joints[0]; the other joints
      // keep their own ids.
      if (h == 0 && id == missing) continue;
      auto* j = GameObject::Create("Joint" + std::to_string(id));
      // The joints are siblings directly under the skeleton, not a chain, so turning one in a test
      // leaves the others as they were.
      j->transform().SetParent(&skeleton->transform(), false);
      driver->jointTransformReferences.push_back({id, engine::Ref(&j->transform())});
      rig.joints[h][id] = engine::Ref(&j->transform());
    }
  }
  // The mode is set last, when both hands already have complete driver lists, so code that reacts
  // to the switch finds the joints there.
  rig.manager->SetInputMode(Mode::TrackedHand);
  return rig;
}

class HandPoses : public PlayerViewsTest {
 protected:
  // A deque, because emplace_back leaves references to earlier elements valid; the prefab lambdas
  // and the replicators keep such references. Elements follow the order of the AddWithHands calls,
  // so in these tests 0 is Ann and 1 is Bob.
  std::deque<Inputs> inputs;
  App& AddWithHands(const std::string& name, int fidelity) {
    App& a = Add(name);
    Inputs& in = inputs.emplace_back();
    In(a, [&] {
      // Runs inside the app's scope so that Singleton is this app's manager. Each app registers
      // its own builder under the shared name, bound to its own inputs.
      engine::net::NetworkManager::Singleton()->RegisterPrefab(kPlayerTemplateName,
                                                              [&in, fidelity] { return BuildHandsPlayer(in, fidelity); });
    });
    return a;
  }
  // Gives null when the app has no player of that name. HandOf dereferences its argument
  // unchecked, so a test must know the replicator exists first.
  XRHandPoseReplicator* RepOf(App& app, const std::string& name) {
    auto* p = PlayerNamed(app, name);
    return p ? p->gameObject().GetComponent<XRHandPoseReplicator>() : nullptr;
  }
  static JointBasedHand& HandOf(XRHandPoseReplicator* r, int h) { return *r->m_HandCurler[static_cast<std::size_t>(h)]; }
  static bool Near(engine::Vector3 a, engine::Vector3 b) { return engine::Vector3::Distance(a, b) < 1e-4f; }
};

}  // namespace

// With controllers a hand sends three curls: entry 0 from thumb touch, 1 from the trigger and 2
// from the grip. Small input changes are held back, measured against the value last sent.
TEST_F(HandPoses, ControllerOnlyOwnerSendsThreeThresholdedCurlsPerHand) {
  App& a = AddWithHands("ann", 1);
  App& b = AddWithHands("bob", 1);
  In(b, [] { BuildLocalRig(false); });
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));

  // The owner's copy and the peer's copy must agree on the whole starting state.
  for (App* app : {&a, &b}) {
    auto* bob = RepOf(*app, "Bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_TRUE(bob->m_IsInitialized.Value());
    EXPECT_EQ(bob->trackingType(), HandTrackingType::MotionController);
    EXPECT_EQ(bob->m_FingerCurlLeft.items(), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(bob->m_FingerCurlRight.items(), (std::vector<float>{0, 0, 0}));
    // The template asks for level 1, but controller mode uses level 2, whose three finger groups
    // match the three curls.
    EXPECT_EQ(HandOf(bob, 0).fidelityLevel(), 2);
    EXPECT_TRUE(HandOf(bob, 0).useCurl());
    EXPECT_TRUE(Near(HandOf(bob, 0).transform().localPosition(), kLeftOffset));
    // The right hand's yaw offset of -90 reads back as 270.
    EXPECT_NEAR(HandOf(bob, 1).transform().localEulerAngles().y, 270.0f, 1e-2);
  }

  auto* bobOnAnn = RepOf(a, "Bob");
  struct Step {
    float trigger, expected;
  } steps[] = {{0.5f, 0.5f}, {0.58f, 0.5f}, {0.45f, 0.5f}, {0.7f, 0.7f}, {0.0f, 0.0f}};
  for (const auto& s : steps) {
    inputs[1].trigger[0].value = s.trigger;
    inputs[1].grip[1].value = 1.0f;
    Frames(3);
    EXPECT_FLOAT_EQ(bobOnAnn->m_FingerCurlLeft[1], s.expected) << s.trigger;
    EXPECT_FLOAT_EQ(HandOf(bobOnAnn, 0).handFidelityOptions[2].fingerJoints[1].curlAmount, s.expected) << s.trigger;
    EXPECT_FLOAT_EQ(bobOnAnn->m_FingerCurlRight[2], 1.0f);
  }
  EXPECT_FLOAT_EQ(bobOnAnn->m_FingerCurlLeft[0], 0.0f);  // thumb-touch untouched
}

// With tracked hands the peer gets five curls per hand, averaged from joint bends. Switching the
// input mode at run time must change tracking type, detail level and hand position on the peer, in
// both directions.
TEST_F(HandPoses, TrackedFingersCurlOnPeersAndModeSwitchesRepose) {
  App& a = AddWithHands("ann", 1);
  App& b = AddWithHands("bob", 1);
  LocalRig rig = In(a, [] { return BuildLocalRig(true, /*missing=*/24); });
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));

  auto* annOnBob = RepOf(b, "Ann");
  ASSERT_NE(annOnBob, nullptr);
  EXPECT_TRUE(annOnBob->m_IsInitialized.Value());
  EXPECT_EQ(annOnBob->trackingType(), HandTrackingType::TrackedHand);
  EXPECT_EQ(annOnBob->m_FingerRotationsLeft.Count(), 18u);  // the skeleton lacks one joint
  // A full hand sends 19 of the 23 skeleton joints, which fits three for the thumb plus four for
  // each of the other fingers. The left hand lacks id 24, hence 18.
  EXPECT_EQ(annOnBob->m_FingerRotationsRight.Count(), 19u);
  EXPECT_EQ(annOnBob->m_FingerCurlLeft.Count(), 5u);
  EXPECT_EQ(HandOf(annOnBob, 0).fidelityLevel(), 1);
  EXPECT_TRUE(Near(HandOf(annOnBob, 0).transform().localPosition(), kStart));

  // Index proximal bent backwards counts as straight: (0 + 60 + 60) / 3 degrees.
  In(a, [&] {
    // The average is 40 degrees and a curl of 1 stands for 100 degrees, so the index curl is 0.4.
    rig.joints[0][8]->set_localEulerAngles({-30, 0, 0});
    rig.joints[0][9]->set_localEulerAngles({60, 0, 0});
    rig.joints[0][10]->set_localEulerAngles({60, 0, 0});
    // The thumb curl averages just two joints, ids 4 and 5: (50 + 50) / 2 = 50 degrees, or 0.5.
    rig.joints[1][4]->set_localEulerAngles({50, 0, 0});
    rig.joints[1][5]->set_localEulerAngles({50, 0, 0});
  });
  Frames(3);
  EXPECT_NEAR(annOnBob->m_FingerCurlLeft[1], 0.4f, 1e-4);
  EXPECT_NEAR(annOnBob->m_FingerCurlRight[0], 0.5f, 1e-4);
  EXPECT_NEAR(HandOf(annOnBob, 0).handFidelityOptions[1].fingerJoints[1].curlAmount, 0.4f, 1e-4);
  // The owner's own copy is left alone without local updates.
  EXPECT_FLOAT_EQ(HandOf(RepOf(a, "Ann"), 0).handFidelityOptions[1].fingerJoints[1].curlAmount, 0.0f);

  In(a, [&] { rig.manager->SetInputMode(Mode::MotionController); });
  Frames(3);
  EXPECT_EQ(annOnBob->trackingType(), HandTrackingType::MotionController);
  EXPECT_EQ(HandOf(annOnBob, 0).fidelityLevel(), 2);
  EXPECT_TRUE(Near(HandOf(annOnBob, 0).transform().localPosition(), kLeftOffset));

  // Going back must restore the exact start position, so the controller offset may not be left
  // over or added on top of it.
  In(a, [&] { rig.manager->SetInputMode(Mode::TrackedHand); });
  Frames(3);
  EXPECT_EQ(annOnBob->trackingType(), HandTrackingType::TrackedHand);
  EXPECT_EQ(HandOf(annOnBob, 0).fidelityLevel(), 1);
  EXPECT_TRUE(Near(HandOf(annOnBob, 0).transform().localPosition(), kStart));
}

// At level 0 the peer copies single joint rotations instead of curls. The left skeleton lacks its
// first thumb joint, so its list is shorter than the avatar hand's joint set and applying it must
// stop at the list's end.
TEST_F(HandPoses, JointRotationsFollowAtLevelZeroWithinTheListLength) {
  App& a = AddWithHands("ann", 0);
  App& b = AddWithHands("bob", 0);
  LocalRig rig = In(a, [] { return BuildLocalRig(true, /*missing=*/3); });
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  auto* annOnBob = RepOf(b, "Ann");
  ASSERT_EQ(annOnBob->m_FingerRotationsLeft.Count(), 18u);
  EXPECT_FALSE(HandOf(annOnBob, 0).useCurl());
  In(a, [&] { rig.joints[1][7]->set_rotation(engine::Quaternion::Euler(0, 45, 0)); });
  // The long run and the half-degree tolerance leave room for an avatar joint that closes in on
  // its target over several frames.
  Frames(120);
  // Right index metacarpal is entry 3 (after three thumb joints).
  auto& rightIndex = HandOf(annOnBob, 1).handFidelityOptions[0].fingerJoints[1].jointTransformReferences[0];
  EXPECT_NEAR(rightIndex.transform->eulerAngles().y, 45.0f, 0.5f);
  // The left list is one short; the last avatar joint keeps its pose.
  auto& lastLeft = HandOf(annOnBob, 0).handFidelityOptions[0].fingerJoints[4].jointTransformReferences.back();
  EXPECT_NEAR(lastLeft.transform->localEulerAngles().y, 0.0f, 1e-3);
}
