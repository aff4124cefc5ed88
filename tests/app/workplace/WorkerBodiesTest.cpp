// Worker bodies on two app instances in one shared session: each sees the other's body posed from
// the networked head and hands, and none of its own.
#include "app/workplace/TarvelWorkerBodies.h"

#include <functional>

#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/MeshRenderer.h"
#include "tests/app/multiplayer/PlayerViewsFixture.h"

namespace Tarvel::XR {
namespace {

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;
using mp_testing::App;

void ExpectNear(Vector3 actual, Vector3 expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
}

class WorkerBodies : public mp_testing::PlayerViewsTest {
 protected:
  void TearDown() override {
    std::vector<std::filesystem::path> folders;
    for (App& app : apps) folders.push_back(app.player->dataDir());
    apps.clear();
    for (const auto& folder : folders) std::filesystem::remove_all(folder);
  }
  // An app whose head is the camera of an XR origin, with two hand objects it publishes.
  App& AddWorker(const std::string& name) {
    App& a = Add(name);
    In(a, [] {
      GameObject* origin = GameObject::Create("XR Origin (XR Rig)");
      GameObject* camera = GameObject::Create("Main Camera");
      camera->tag = "MainCamera";
      camera->transform().SetParent(&origin->transform(), false);
      for (const char* hand : {"Left Hand", "Right Hand"})
        GameObject::Create(hand)->transform().SetParent(&origin->transform(), false);
      TarvelWorkerBodies::Boot();
      TarvelWorkerBodies::Boot();  // finds the first one
    });
    return a;
  }
  static engine::Transform& Rig(const char* part) { return GameObject::Find(part)->transform(); }
  TarvelWorkerRig* RigOf(App& app, const std::string& name) {
    auto* p = PlayerNamed(app, name);
    return p ? p->gameObject().GetComponent<TarvelWorkerRig>() : nullptr;
  }
  static bool Shown(engine::Transform* part) { return part->gameObject().GetComponent<engine::MeshRenderer>()->enabled(); }
};

TEST_F(WorkerBodies, OthersGetABodyPosedFromTheirHeadAndHandsAndNobodySeesTheirOwn) {
  App& ann = AddWorker("ann");
  App& bob = AddWorker("bob");
  ASSERT_TRUE(ConnectAll(ann, "Ann", {{&bob, "Bob"}}));
  EXPECT_EQ(In(ann, [] { return engine::FindObjectsOfType<TarvelWorkerBodies>().size(); }), 1u);

  // Bob looks along +x and 30 degrees down; his left hand is within reach, his right hand is not
  // tracked (it sits on the shoulder's spot, too close).
  const Vector3 head{1, 1.7f, 2};
  const Vector3 chest = head + Vector3{0, -0.42f, 0};
  const Vector3 right{0, 0, -1};  // right of a head turned to +x
  In(bob, [&] {
    Rig("Main Camera").SetPositionAndRotation(head, Quaternion::Euler(30, 90, 0));
    Rig("Left Hand").set_position(chest - right * 0.2f + Vector3{0.5f, 0, 0});
    Rig("Right Hand").set_position(chest + right * 0.2f + Vector3{0, 0.05f, 0});
    XRMultiplayer::XRINetworkPlayer::LocalPlayer()->SetHandOrigins(&Rig("Left Hand"), &Rig("Right Hand"));
  });
  Frames(10);

  TarvelWorkerRig* bobOnAnn = RigOf(ann, "Bob");
  ASSERT_NE(bobOnAnn, nullptr);
  ASSERT_TRUE(bobOnAnn->built());
  In(ann, [&] {
    for (engine::Transform* part : {bobOnAnn->torso(), bobOnAnn->armL(), bobOnAnn->armR(), bobOnAnn->legL(), bobOnAnn->legR()}) {
      EXPECT_TRUE(Shown(part)) << part->gameObject().name();
      EXPECT_EQ(part->gameObject().GetComponent<engine::Collider>(), nullptr);
      EXPECT_EQ(part->parent(), &bobOnAnn->transform());
    }
    // Torso 0.58 m below the head, turned by the head's yaw only.
    ExpectNear(bobOnAnn->torso()->position(), head + Vector3{0, -0.58f, 0}, "torso");
    EXPECT_LT(Quaternion::Angle(bobOnAnn->torso()->rotation(), Quaternion::Euler(0, 90, 0)), 0.05f);
    ExpectNear(bobOnAnn->torso()->localScale(), {0.34f, 0.22f, 0.2f}, "torso size");
    EXPECT_EQ(bobOnAnn->torso()->gameObject().name(), "TQ_WorkerTorso");

    // The left arm spans from the shoulder to the hand.
    const Vector3 shoulderL = chest - right * 0.2f;
    ExpectNear(bobOnAnn->armL()->position(), shoulderL + Vector3{0.25f, 0, 0}, "left arm middle");
    ExpectNear(bobOnAnn->armL()->up(), {1, 0, 0}, "left arm along the reach");
    ExpectNear(bobOnAnn->armL()->localScale(), {0.07f, 0.25f, 0.07f}, "left arm length");
    // The right arm hangs 0.55 m straight down.
    const Vector3 shoulderR = chest + right * 0.2f;
    ExpectNear(bobOnAnn->armR()->position(), shoulderR + Vector3{0, -0.275f, 0}, "right arm middle");
    ExpectNear(bobOnAnn->armR()->up(), {0, -1, 0}, "right arm hangs");

    // Legs from the hip down, 0.1 m to each side.
    const Vector3 hip = head + Vector3{0, -0.78f, 0};
    ExpectNear(bobOnAnn->legL()->position(), hip - right * 0.1f + Vector3{0, -0.4f, 0}, "left leg");
    ExpectNear(bobOnAnn->legR()->position(), hip + right * 0.1f + Vector3{0, -0.4f, 0}, "right leg");
    ExpectNear(bobOnAnn->legR()->localScale(), {0.12f, 0.4f, 0.12f}, "leg size");
  });

  // Each sees no body of their own.
  for (auto [app, own] : {std::pair{&ann, "Ann"}, {&bob, "Bob"}}) {
    TarvelWorkerRig* mine = RigOf(*app, own);
    ASSERT_NE(mine, nullptr) << own;
    In(*app, [&] {
      for (engine::Transform* part : {mine->torso(), mine->armL(), mine->legR()}) EXPECT_FALSE(Shown(part)) << own;
    });
  }
  TarvelWorkerRig* annOnBob = RigOf(bob, "Ann");
  ASSERT_NE(annOnBob, nullptr);
  In(bob, [&] { EXPECT_TRUE(Shown(annOnBob->torso())); });
}

// A body is posed again only when something it stands on moved: each change below shows at once.
TEST_F(WorkerBodies, ABodyFollowsEveryMoveOfWhatItIsPosedFrom) {
  App& ann = AddWorker("ann");
  App& bob = AddWorker("bob");
  ASSERT_TRUE(ConnectAll(ann, "Ann", {{&bob, "Bob"}}));
  const Vector3 right{0, 0, -1};  // right of a head turned to +x
  Vector3 head{1, 1.7f, 2};
  auto reachL = [&] { return head + Vector3{0, -0.42f, 0} - right * 0.2f + Vector3{0.5f, 0, 0}; };
  In(bob, [&] {
    Rig("Main Camera").SetPositionAndRotation(head, Quaternion::Euler(0, 90, 0));
    Rig("Left Hand").set_position(reachL());
    XRMultiplayer::XRINetworkPlayer::LocalPlayer()->SetHandOrigins(&Rig("Left Hand"), &Rig("Right Hand"));
  });
  Frames(10);
  TarvelWorkerRig* bobOnAnn = RigOf(ann, "Bob");
  ASSERT_NE(bobOnAnn, nullptr);
  ASSERT_TRUE(bobOnAnn->built());

  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Case> cases = {
      {"nothing moved", [] {}},
      {"head moved",
       [&] {
         head = {2, 1.6f, 3};
         In(bob, [&] { Rig("Main Camera").set_position(head); });
         In(bob, [&] { Rig("Left Hand").set_position(reachL()); });
       }},
      {"hand moved", [&] { In(bob, [&] { Rig("Left Hand").set_position(reachL() + Vector3{-0.2f, 0, 0}); }); }},
      {"a part moved by something else", [&] { In(ann, [&] { bobOnAnn->torso()->set_position({9, 9, 9}); }); }},
      {"a part turned by something else",
       [&] { In(ann, [&] { bobOnAnn->legL()->set_rotation(Quaternion::Euler(0, 0, 90)); }); }},
      {"the player object moved by something else",
       [&] { In(ann, [&] { bobOnAnn->transform().set_position({5, 0, 5}); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.edit();
    Frames(10);
    Vector3 hand;
    In(bob, [&] { hand = Rig("Left Hand").position(); });
    In(ann, [&] {
      const Vector3 chest = head + Vector3{0, -0.42f, 0};
      const Vector3 shoulderL = chest - right * 0.2f;
      ExpectNear(bobOnAnn->torso()->position(), head + Vector3{0, -0.58f, 0}, "torso");
      ExpectNear(bobOnAnn->armL()->position(), (shoulderL + hand) * 0.5f, "left arm middle");
      EXPECT_LT(Quaternion::Angle(bobOnAnn->legL()->rotation(), Quaternion::Euler(0, 90, 0)), 0.05f);
    });
  }

  // The right hand handed over to another object, with nothing else changed in between: the arm
  // reaches for the new one.
  Vector3 standIn;
  In(ann, [&] {
    GameObject* other = GameObject::Create("Stand-in hand");
    other->transform().SetParent(&bobOnAnn->transform(), false);
    standIn = head + Vector3{0, -0.42f, 0} + right * 0.2f + Vector3{0.4f, 0, 0};
    other->transform().set_position(standIn);
  });
  Frames(3);
  In(ann, [&] { PlayerNamed(ann, "Bob")->rightHand = engine::Ref(GameObject::Find("Stand-in hand")); });
  Frames(1);
  In(ann, [&] {
    const Vector3 shoulderR = head + Vector3{0, -0.42f, 0} + right * 0.2f;
    ExpectNear(bobOnAnn->armR()->position(), (shoulderR + standIn) * 0.5f, "right arm to the new hand");
  });

  // The player object turned on its side with its head and hands (no longer driven by the
  // network): the body stands upright below the head again, as no turn of it all would leave it.
  In(ann, [&] {
    for (auto* t : bobOnAnn->gameObject().GetComponentsInChildren<engine::net::NetworkTransform>(true)) t->set_enabled(false);
    bobOnAnn->transform().set_rotation(Quaternion::Euler(0, 0, 90));
  });
  Frames(2);
  In(ann, [&] {
    const Vector3 headOnAnn = PlayerNamed(ann, "Bob")->head->transform().position();
    ExpectNear(bobOnAnn->torso()->position(), headOnAnn + Vector3{0, -0.58f, 0}, "torso after the turn");
  });
}

TEST(WorkerReach, HandsTooCloseOrTooFarHang) {
  engine::PlayerOptions options = testing_support::TestOptions("reach");
  const auto dataDir = options.dataDir;
  auto player = testing_support::MakePlayer(std::move(options));
  player->Boot();
  {
    engine::PlayerScope scope(*player);
    engine::Transform& hand = GameObject::Create("Hand")->transform();
    const Vector3 shoulder{0, 1.2f, 0};
    const Vector3 hang{0, 0.65f, 0};
    struct Case {
      Vector3 hand;
      bool reaches;
    };
    for (const Case& c : {Case{{0, 1.2f, 0.05f}, false}, Case{{0, 1.2f, 0.1f}, true}, Case{{0, 1.2f, 1.78f}, true},
                          Case{{0, 1.2f, 1.8f}, false}}) {
      hand.set_position(c.hand);
      ExpectNear(TarvelWorkerRig::HandOrHang(&hand, shoulder), c.reaches ? c.hand : hang, "hand");
    }
    ExpectNear(TarvelWorkerRig::HandOrHang(nullptr, shoulder), hang, "no hand");
  }
  player.reset();
  std::filesystem::remove_all(dataDir);
}

}  // namespace
}  // namespace Tarvel::XR
