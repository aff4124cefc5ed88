/*
 * Checks what each peer shows of every player's avatar (host badge, tint, own-avatar look, mouth)
 * and how the avatar's body follows a tracked head. AddWithAvatars registers a builder under the
 * player template's name, so the players an app spawns on connecting carry avatars made from that
 * app's own materials. The tests then connect the apps and use VisualsOf to fetch one player's
 * copy in one app, since the same player looks different on different peers. The head and torso
 * test needs no session and boots a single player by itself.
 */
#include "app/multiplayer/XRAvatarIK.h"
#include "app/multiplayer/XRAvatarVisuals.h"

#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/netcode/NetworkManager.h"
#include "tests/app/multiplayer/PlayerViewsFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::GameObject;
using engine::Material;

namespace {

// The name is what the tests recognise a material by, as a copy carries its source's name with a
// suffix.
std::shared_ptr<Material> Mat(const char* name) {
  auto m = std::make_shared<Material>(nullptr);
  m->name = name;
  return m;
}

// The template's head materials, shared by every avatar of one app.
struct AvatarAssets {
  std::shared_ptr<Material> skin = Mat("Skin"), eyes = Mat("Eyes"), tint = Mat("Tint");
  std::shared_ptr<Material> localHead = Mat("LocalHead"), localTint = Mat("LocalTint"), localHand = Mat("LocalHand"),
                            localHost = Mat("LocalHost");
};

// The player template with an avatar on it.
GameObject* BuildAvatarPlayer(const AvatarAssets& assets, bool showHost) {
  GameObject* root = BuildNetworkPlayerTemplate();
  auto* visuals = root->AddComponent<XRAvatarVisuals>();
  visuals->m_ShowHostVisuals = showHost;
  auto child = [&](const char* name) {
    auto* go = GameObject::Create(name);
    go->transform().SetParent(&root->transform(), false);
    return go;
  };
  auto* head = child("HeadMesh")->AddComponent<engine::SkinnedMeshRenderer>();
  // Slot order matters: the player's colour goes into slot 2, and the tests read it back from
  // there. The local set further down keeps the same order.
  head->set_sharedMaterials({assets.skin, assets.eyes, assets.tint});
  visuals->m_headRend = engine::Ref(head);
  auto* hmd = child("Hmd")->AddComponent<engine::MeshRenderer>();
  // Starts without shadows, so finding them on later proves that the local look was applied.
  hmd->shadowCastingMode = engine::ShadowCastingMode::Off;
  visuals->m_HeadRends = {engine::Ref(hmd)};
  auto* badge = child("HostBadge");
  badge->AddComponent<engine::MeshRenderer>();
  visuals->m_HostVisuals = engine::Ref(badge);
  // Left without a material, so any material found on the hand later must have come from the local
  // swap.
  auto* hand = child("HandMesh")->AddComponent<engine::MeshRenderer>();
  LocalPlayerMaterialSwap& swap = visuals->m_LocalPlayerMaterialSwap;
  swap.headRend = engine::Ref(head);
  swap.hmdRend = engine::Ref(hmd);
  swap.hostRend = engine::Ref(badge->GetComponent<engine::MeshRenderer>());
  swap.hands = {engine::Ref(hand)};
  swap.headMaterials = {assets.localHead, assets.eyes, assets.localTint};
  swap.hmdMaterials = {assets.localHead};
  swap.hostMaterial = assets.localHost;
  swap.handMaterial = assets.localHand;
  return root;
}

class Avatars : public PlayerViewsTest {
 protected:
  // A deque, because the registered builders keep references to its elements and adding another
  // app at the end must not move them. The index is the order in which apps were added.
  std::deque<AvatarAssets> assets;
  App& AddWithAvatars(const std::string& name, bool showHost = true) {
    App& a = Add(name);
    AvatarAssets& mine = assets.emplace_back();
    // Has to run before the app connects, as players spawned without it would have no avatar. The
    // materials are captured by reference and so shared by all avatars in the app; the badge
    // switch is copied.
    In(a, [&] {
      engine::net::NetworkManager::Singleton()->RegisterPrefab(kPlayerTemplateName,
                                                              [&mine, showHost] { return BuildAvatarPlayer(mine, showHost); });
    });
    return a;
  }
  // Null when the app has no player of that name or the player has no avatar. The tests use the
  // result unchecked, so they first wait until the players are there.
  XRAvatarVisuals* VisualsOf(App& app, const std::string& name) {
    auto* p = PlayerNamed(app, name);
    return p ? p->gameObject().GetComponent<XRAvatarVisuals>() : nullptr;
  }
  static bool Badge(XRAvatarVisuals* v) { return v->m_HostVisuals->activeSelf(); }
};

}  // namespace

TEST_F(Avatars, BadgeColourAndLocalLookAcrossThreePeers) {
  App& a = AddWithAvatars("ann");
  App& b = AddWithAvatars("bob");
  App& c = AddWithAvatars("cat", /*showHost=*/false);
  // Set before connecting, so Ann's player already has its colour when it spawns on the other
  // peers.
  In(a, [] { XRINetworkGameManager::LocalPlayerColor().set_Value(engine::Color(1, 0, 0, 1)); });
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}, {&c, "Cat"}}));

  for (App* app : {&a, &b}) {
    EXPECT_TRUE(Badge(VisualsOf(*app, "Ann")));
    EXPECT_FALSE(Badge(VisualsOf(*app, "Bob")));
    EXPECT_FALSE(Badge(VisualsOf(*app, "Cat")));
  }
  for (const char* n : {"Ann", "Bob", "Cat"}) EXPECT_FALSE(Badge(VisualsOf(c, n))) << n;  // badges switched off

  // Every copy of Ann is tinted red; the shared template material is not.
  for (App* app : {&a, &b, &c}) {
    auto* ann = VisualsOf(*app, "Ann");
    EXPECT_EQ(ann->m_headRend->sharedMaterials()[2]->GetColor("_BaseColor"), engine::Color(1, 0, 0, 1));
    auto* bob = VisualsOf(*app, "Bob");
    // Bob never chooses a colour, so he stays white; this also shows that Ann's red does not spill
    // onto another avatar.
    EXPECT_EQ(bob->m_headRend->sharedMaterials()[2]->GetColor("_BaseColor"), engine::Color::white());
  }
  // Bob's app draws Ann with the ordinary tint and Ann's app draws her with the local one, so
  // these are the two materials that would have turned red if the tint were written in place.
  EXPECT_NE(assets[1].tint->GetColor("_BaseColor"), engine::Color(1, 0, 0, 1));
  EXPECT_NE(assets[0].localTint->GetColor("_BaseColor"), engine::Color(1, 0, 0, 1));

  // Only the user's own avatar takes the local materials and the mirror layer.
  for (auto [app, own] : {std::pair{&a, "Ann"}, {&b, "Bob"}}) {
    for (const char* n : {"Ann", "Bob"}) {
      auto* v = VisualsOf(*app, n);
      // Each check below compares a trait with this flag, so it fails both when the own avatar
      // lacks the trait and when another player's avatar has it. The std::string makes the
      // comparison go by text, not by pointer.
      bool mine = std::string(n) == own;
      EXPECT_EQ(v->m_HeadRends[0]->gameObject().layer == XRAvatarVisuals::kMirrorLayer, mine) << n;
      EXPECT_EQ(v->m_HeadRends[0]->shadowCastingMode == engine::ShadowCastingMode::On, mine) << n;
      EXPECT_EQ(v->m_LocalPlayerMaterialSwap.hands[0]->sharedMaterial() != nullptr, mine) << n;
      // Copied for the tint, named after what it was copied from.
      EXPECT_EQ(v->m_headRend->sharedMaterials()[0]->name == "LocalHead (Instance)", mine) << n;
    }
  }
  // The swapped head still shows the owner's colour.
  EXPECT_EQ(VisualsOf(a, "Ann")->m_headRend->sharedMaterials()[2]->GetColor("_BaseColor"), engine::Color(1, 0, 0, 1));

  // The host leaves: the badge moves to the promoted owner.
  In(a, [&] { Gm(a).Disconnect(); });
  // The badge can only be judged once both remaining peers have dropped Ann's player; the frames
  // after it let the promotion reach the visuals.
  ASSERT_TRUE(RunUntil([&] { return Players(b).size() == 2 && Players(c).size() == 2; }));
  Frames(3);
  auto* nm = In(b, [] { return engine::net::NetworkManager::Singleton(); });
  std::uint64_t owner = nm->CurrentSessionOwner();
  for (const char* n : {"Bob", "Cat"}) {
    auto* v = VisualsOf(b, n);
    // Either Bob or Cat may be promoted, so the badge is checked against the owner's id instead of
    // a fixed name.
    EXPECT_EQ(Badge(v), v->networkPlayer()->OwnerClientId() == owner) << n;
  }
  // If the owner id matched neither player, the loop above would pass with no badge at all; this
  // rules that out.
  EXPECT_TRUE(Badge(VisualsOf(b, "Bob")) || Badge(VisualsOf(b, "Cat")));
  // Holds even if Cat was the one promoted, because her app has badges switched off.
  for (const char* n : {"Bob", "Cat"}) EXPECT_FALSE(Badge(VisualsOf(c, n))) << n;
}

TEST_F(Avatars, MouthOpensWithTheSmoothedVoice) {
  App& a = AddWithAvatars("ann");
  App& b = AddWithAvatars("bob");
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  auto* bobOnAnn = VisualsOf(a, "Bob");
  Frames(1);
  EXPECT_FLOAT_EQ(bobOnAnn->m_headRend->GetBlendShapeWeight(0), 100.0f);  // silent: closed
  In(a, [&] { bobOnAnn->networkPlayer()->UpdatePlayerVoiceEnergy(1.0f); });
  Frames(3);
  float amp = bobOnAnn->networkPlayer()->playerVoiceAmp();
  // At an amplitude of 0 the formula below gives 100, the same as a closed mouth, so the check
  // would prove nothing.
  ASSERT_GT(amp, 0.0f);
  // Measured against the smoothed amplitude, not the 1.0 that was sent: an amplitude of 0.25 would
  // leave the weight at 75.
  EXPECT_NEAR(bobOnAnn->m_headRend->GetBlendShapeWeight(0), 100.0f - 100.0f * amp, 1e-3);
}

TEST_F(Avatars, VisualsWithoutANetworkPlayerSwitchOff) {
  App& a = Add("ann");
  auto* v = In(a, [] { return GameObject::Create("Stray")->AddComponent<XRAvatarVisuals>(); });
  // No frames are requested after adding the component, so it has to switch itself off as it is
  // added.
  EXPECT_FALSE(v->enabled());
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Error, "XRAvatarVisuals needs an XRINetworkPlayer"));
}

TEST(AvatarIK, HeadFollowsAtOnceTorsoTurnsAfterTheThreshold) {
  auto player = testing_support::MakePlayer("avatar-ik");
  player->Boot();
  engine::Ref<XRAvatarIK> ik;
  engine::Ref<engine::Transform> head, torso, visuals, neck;
  {
    // Objects are created in the player whose scope is open, so the setup and each later head move
    // open one and close it before frames run.
    engine::PlayerScope s(*player);
    head = engine::Ref(&GameObject::Create("NetHead")->transform());
    head->set_position({1, 1.7f, 2});
    head->set_rotation(engine::Quaternion::Euler(0, 10, 0));
    auto* body = GameObject::Create("Avatar");
    ik = engine::Ref(body->AddComponent<XRAvatarIK>());
    torso = engine::Ref(&GameObject::Create("Torso")->transform());
    torso->set_rotation(engine::Quaternion::Euler(0, 350, 0));
    visuals = engine::Ref(&GameObject::Create("HeadVisuals")->transform());
    neck = engine::Ref(&GameObject::Create("Neck")->transform());
    // The component is already on an active object here; its links only have to be in place before
    // the first frame.
    ik->m_HeadTransform = head;
    ik->m_TorsoParentTransform = torso;
    ik->m_HeadVisualsRoot = visuals;
    ik->m_Neck = neck;
    head->set_localScale({1.2f, 1.2f, 1.2f});
  }
  player->RunFrames(1);
  // The visuals sit 0.3 below the head, 1.7 giving 1.4, while x and z are taken over unchanged.
  EXPECT_NEAR(visuals->position().y, 1.4f, 1e-4);
  EXPECT_NEAR(visuals->position().x, 1.0f, 1e-4);
  EXPECT_NEAR(ik->transform().position().z, 2.0f, 1e-4);
  EXPECT_NEAR(neck->eulerAngles().y, 10.0f, 1e-3);
  EXPECT_NEAR(visuals->localScale().x, 1.2f, 1e-5);
  EXPECT_NEAR(ik->destinationY(), 10.0f, 1e-3);

  // Yaw 350 against 10 counts as 340 apart: the torso heads for 10 the short way round.
  player->RunFrames(300);
  // The torso eases towards its target, hence the many frames and the wide tolerance.
  float yaw = torso->eulerAngles().y;
  EXPECT_NEAR(yaw, 10.0f, 0.5f);

  // A small head turn stays under the threshold; a large one retargets.
  {
    engine::PlayerScope s(*player);
    // The torso rests near 10, so this is a difference of about 20; the turn to 90 further down
    // makes it about 80. The threshold lies between the two.
    head->set_rotation(engine::Quaternion::Euler(0, 30, 0));
  }
  player->RunFrames(1);
  EXPECT_NEAR(ik->destinationY(), 10.0f, 1e-3);
  {
    engine::PlayerScope s(*player);
    head->set_rotation(engine::Quaternion::Euler(0, 90, 0));
  }
  player->RunFrames(1);
  // Only the target is read after one frame, because the torso itself needs many more to get
  // there.
  EXPECT_NEAR(ik->destinationY(), 90.0f, 1e-3);
}
