/*
 * Exercises the avatar a player sees while not connected: its head copies the main camera's pose,
 * its mouth and voice level follow the microphone, and its third material takes the local player's
 * colour. A helper builds the small scene inside one app's scope and hands back references that
 * the tests read after stepping frames. Samples are fed first, then a frame is run, and only then
 * are the levels read. The later tests cover hiding on connect, and how muting depends on
 * microphone permission and on the avatar being active.
 */
#include "app/multiplayer/OfflinePlayerAvatar.h"

#include "app/multiplayer/VoiceChatManager.h"
#include "platform/core/GameObject.h"
#include "platform/services/Permissions.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::GameObject;

namespace {

// Holds references to the parts the checks look at; tint is kept apart so that the shared material
// can be compared with what the renderer reports after a colour change.
struct Offline {
  engine::Ref<OfflinePlayerAvatar> avatar;
  engine::Ref<engine::Transform> camera, head;
  engine::Ref<engine::SkinnedMeshRenderer> headRend;
  std::shared_ptr<engine::Material> tint;
};

// Call it inside In, as the tests do, so that the objects are created in the instance under test.
Offline PlaceOfflineAvatar() {
  Offline o;
  auto* origin = GameObject::Create("XR Origin (XR Rig)");
  auto* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  cam->transform().SetParent(&origin->transform(), false);
  o.camera = engine::Ref(&cam->transform());
  auto* go = GameObject::Create("Offline Avatar");
  auto* head = GameObject::Create("Head");
  head->transform().SetParent(&go->transform(), false);
  o.head = engine::Ref(&head->transform());
  o.headRend = engine::Ref(head->AddComponent<engine::SkinnedMeshRenderer>());
  o.tint = std::make_shared<engine::Material>(nullptr);
  // Three slots are needed because the colour check reads index 2; the first two only fill the
  // places before it.
  o.headRend->set_sharedMaterials({std::make_shared<engine::Material>(nullptr), std::make_shared<engine::Material>(nullptr), o.tint});
  o.avatar = engine::Ref(go->AddComponent<OfflinePlayerAvatar>());
  // Assigned after AddComponent returns, so nothing that runs during that call can see these two
  // references.
  o.avatar->m_HeadTransform = o.head;
  o.avatar->m_HeadRend = o.headRend;
  return o;
}

class OfflineAvatar : public MultiplayerTest {
 protected:
  void Feed(App& a, std::vector<float> samples) {
    In(a, [&] { engine::android::Microphone::For(*a.player).Feed(samples); });
  }
};

}  // namespace

TEST_F(OfflineAvatar, MicrophoneDrivesTheMouthOnceThePermissionTurnsTrue) {
  App& a = Add("ann");
  Offline o = In(a, [] { return PlaceOfflineAvatar(); });
  EXPECT_FALSE(o.avatar->micInitialized());
  ASSERT_TRUE(RunUntil([&] { return In(a, [] { return VoiceChatManager::s_HasMicrophonePermission().Value(); }); }));
  EXPECT_TRUE(o.avatar->micInitialized());

  In(a, [&] {
    o.camera->set_position({0.5f, 1.6f, -1});
    o.camera->set_rotation(engine::Quaternion::Euler(0, 40, 0));
  });
  Frames(1);
  EXPECT_NEAR(engine::Vector3::Distance(o.head->position(), {0.5f, 1.6f, -1}), 0.0f, 1e-5);
  EXPECT_NEAR(o.head->eulerAngles().y, 40.0f, 1e-3);

  // The newest sample is left out of the window; once older, it counts.
  std::vector<float> quiet(200, 0.0f);
  // The single loud sample is the last of 200, so a window that stops short of the newest sample
  // reads pure silence.
  quiet.back() = 0.9f;
  Feed(a, quiet);
  Frames(1);
  EXPECT_FLOAT_EQ(o.avatar->micLoudness(), 0.0f);
  Feed(a, {0.0f, 0.0f});
  Frames(1);
  // Two more samples push the peak back into the window. The result is its square, 0.9 * 0.9 =
  // 0.81, and not a mean over the 200 samples, which would be near 0.004.
  EXPECT_NEAR(o.avatar->micLoudness(), 0.81f, 1e-5);
  float amp = In(a, [] { return OfflinePlayerAvatar::voiceAmp().Value(); });
  EXPECT_GT(amp, 0.0f);
  EXPECT_LT(amp, 0.81f);  // smoothed toward the loudness
  // The weight runs against the level: silence gives 100, and a level of 0.3 would give 70.
  EXPECT_NEAR(o.headRend->GetBlendShapeWeight(0), 100.0f - 100.0f * amp, 1e-3);

  // Muted: the level reads 0 every frame and the mouth keeps its shape.
  float weight = o.headRend->GetBlendShapeWeight(0);
  In(a, [] { OfflinePlayerAvatar::SetMuted(true); });
  for (int i = 0; i < 3; ++i) {
    Feed(a, std::vector<float>(300, 0.7f));
    Frames(1);
    // An exact 0 is expected from the first muted frame on, so muting bypasses the smoothing
    // instead of fading out.
    EXPECT_EQ(In(a, [] { return OfflinePlayerAvatar::voiceAmp().Value(); }), 0.0f);
  }
  // By the formula above a level of 0 would give 100; the unchanged weight shows that muting stops
  // the updates altogether.
  EXPECT_EQ(o.headRend->GetBlendShapeWeight(0), weight);

  In(a, [] { XRINetworkGameManager::LocalPlayerColor().set_Value(engine::Color(0, 1, 0, 1)); });
  // No frame runs in between, so the colour must arrive through the change notification itself.
  EXPECT_EQ(o.headRend->materials()[2]->GetColor("_BaseColor"), engine::Color(0, 1, 0, 1));
  EXPECT_NE(o.tint->GetColor("_BaseColor"), engine::Color(0, 1, 0, 1));  // the shared one stays
}

TEST_F(OfflineAvatar, HiddenWhileConnectedAndBackAfterEachLeave) {
  App& a = Add("ann");
  App& b = Add("bob");
  Offline o = In(a, [] { return PlaceOfflineAvatar(); });
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  auto subs = [&] { return In(a, [] { return XRINetworkGameManager::Connected().subscriberCount(); }); };
  // Taken with the avatar already listening, so its own subscription is part of the base.
  std::size_t base = subs();
  // Repeated because a subscription added again on every return would push the count above base,
  // round by round.
  for (int round = 0; round < 3; ++round) {
    In(b, [&] { Gm(b).CreateNewLobby("Room" + std::to_string(round), false, 4); });
    ASSERT_TRUE(RunUntil([&] { return State(b) == ConnectionState::Connected; }));
    std::string code = In(b, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
    In(a, [&] { Gm(a).JoinLobbyByCode(code); });
    ASSERT_TRUE(RunUntil([&] { return In(a, [] { return XRINetworkGameManager::Connected().Value(); }); })) << round;
    EXPECT_FALSE(o.avatar->gameObject().activeSelf()) << round;
    EXPECT_FALSE(o.avatar->micInitialized());
    In(a, [&] { Gm(a).Disconnect(); });
    In(b, [&] { Gm(b).Disconnect(); });
    ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); })) << round;
    EXPECT_TRUE(o.avatar->gameObject().activeSelf()) << round;
    EXPECT_EQ(subs(), base) << round;
  }
  In(a, [&] { engine::Object::Destroy(&o.avatar->gameObject()); });
  Frames(1);
  // Destroying the avatar must drop exactly the one subscription it held, after a frame for the
  // destruction to take effect.
  EXPECT_EQ(subs(), base - 1);
}

TEST_F(OfflineAvatar, WithoutPermissionMuteCannotBeSetAndHidingMarksMuted) {
  App& a = Add("ann", {}, /*micGranted=*/false);
  Offline o = In(a, [] { return PlaceOfflineAvatar(); });
  In(a, [&] {
    OfflinePlayerAvatar::SetMuted(true);
    EXPECT_FALSE(OfflinePlayerAvatar::muted().Value());
    // Unlike SetMuted, deactivating the object sets the flag even though permission is missing.
    o.avatar->gameObject().SetActive(false);
    EXPECT_TRUE(OfflinePlayerAvatar::muted().Value());
  });
}
