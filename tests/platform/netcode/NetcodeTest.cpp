/*
 * Runs several players in one process, joined by a shared hub, and checks that what one peer does
 * to a networked object reaches the copies held by the others. The fixture boots a player with its
 * own manager per peer; the tests then start sessions, edit objects on one side, step all players
 * for a few frames and read the other side. Client ids follow the order of starting, so the first
 * peer to start is 1. Edits to a peer's objects are made inside a PlayerScope for that peer. Small
 * value types and the fault settings parser are tested without a session.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/ObservableValue.h"
#include "platform/netcode/NetworkManager.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::net;

namespace {

// Records what happens to it in plain vectors and counters, so a test can compare whole histories,
// order included, and not just the last value. An RPC call is kept as text: "all" and 1 sent by
// client 1 become "all:1 from 1".
class Avatar : public NetworkBehaviour {
 public:
  Avatar() {
    RegisterRpc<std::string, int>("Ping", [this](const RpcParams& p, std::string text, int n) {
      calls.push_back(text + ":" + std::to_string(n) + " from " + std::to_string(p.sender));
    });
  }
  NetworkVariable<FixedString128> label{this, ""};
  NetworkVariable<int> score{this, 0};
  NetworkList<int> marks{this};
  std::vector<std::string> calls;
  std::vector<std::string> seen;
  int spawns = 0, despawns = 0, gained = 0, lost = 0;

 protected:
  void Awake() override {
    score.OnValueChanged.Connect([this](int o, int n) { seen.push_back(std::to_string(o) + "->" + std::to_string(n)); });
  }
  void OnNetworkSpawn() override {
    ++spawns;
    // The owner alone writes the label; the other copies have to receive it. A write from a peer
    // that is not the owner is refused with an error in the log.
    if (IsOwner()) label.set_Value(player().name());
  }
  void OnNetworkDespawn() override { ++despawns; }
  void OnGainedOwnership() override { ++gained; }
  void OnLostOwnership() override { ++lost; }
};

// Used both as the prefab builder that managers call and directly by tests that spawn a prop.
// prefabName has to match the name registered in Add. The NetworkTransform sits on a child, so the
// root's pose is not followed and a test can move the root on one peer alone.
GameObject* BuildAvatar() {
  auto* go = GameObject::Create("Avatar");
  go->AddComponent<NetworkObject>()->prefabName = "Avatar";
  go->AddComponent<Avatar>();
  auto* head = GameObject::Create("Head");
  head->transform().SetParent(&go->transform(), false);
  head->AddComponent<NetworkTransform>();
  return go;
}

// Members are destroyed in reverse order, so the manager reference goes before the player it
// belongs to.
struct Peer {
  std::unique_ptr<Player> player;
  Ref<NetworkManager> manager;
};

class Net : public ::testing::Test {
 protected:
  std::shared_ptr<NetworkHub> hub = NetworkHub::Create();
  std::deque<Peer> peers;  // references stay valid as peers are added

  // The hub is attached before Boot, and the manager is configured before the first Step. The
  // prefab is registered even without a player object, because such a peer may still have to build
  // copies of props that others spawn.
  Peer& Add(const std::string& name, bool withPlayer = true) {
    Peer p;
    p.player = testing_support::MakePlayer(name);
    NetworkHub::Attach(*p.player, hub);
    p.player->Boot();
    {
      PlayerScope s(*p.player);
      auto* go = GameObject::Create("NetworkManager");
      auto* nm = go->AddComponent<NetworkManager>();
      nm->RegisterPrefab("Avatar", BuildAvatar);
      if (withPlayer) nm->config.playerPrefab = "Avatar";
      p.manager = engine::Ref(nm);
    }
    p.player->Step();
    peers.push_back(std::move(p));
    return peers.back();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i)
      for (auto& p : peers) p.player->Step();
  }
  std::vector<Avatar*> Avatars(Peer& p) {
    PlayerScope s(*p.player);
    return FindObjectsOfType<Avatar>();
  }
  // Returns the first match, or null when this peer holds nothing of that owner. A client may own
  // both its player avatar and a prop, so tests that need the prop pick it another way.
  Avatar* AvatarOf(Peer& p, ClientId owner) {
    for (auto* a : Avatars(p))
      if (a->OwnerClientId() == owner) return a;
    return nullptr;
  }
  bool Start(Peer& p, const std::string& net = "room") {
    PlayerScope s(*p.player);
    return p.manager->StartDistributed(net);
  }
};

}  // namespace

// The value starts at 5 and is then set to 5, 5, 6 and, after unsubscribing, 7. The first set is
// told although nothing differs, the second is dropped as a repeat, and the last still changes the
// value without reaching the listener: hence {5, 6}.
TEST(ObservableValueTest, FirstSetNotifiesLaterOnlyOnChangeSubscribeIsSilent) {
  ObservableValue<int> v(5);
  std::vector<int> got;
  auto id = v.Subscribe([&](const int& x) { got.push_back(x); });
  EXPECT_TRUE(got.empty());
  v.set_Value(5);  // first assignment, same value: still told
  v.set_Value(5);
  v.set_Value(6);
  v.Unsubscribe(id);
  v.set_Value(7);
  EXPECT_EQ(got, (std::vector<int>{5, 6}));
  EXPECT_EQ(v.Value(), 7);
}

// Keeping 125 bytes would leave the first byte of the two-byte character on its own, which is not
// valid UTF-8. The whole character is dropped, leaving 124.
TEST(FixedStringTest, CutsAtWholeCodePoint) {
  std::string s(124, 'a');
  s += "\xC3\xA9";  // 2 bytes: 126 in all
  EXPECT_EQ(FixedString128(s).str(), std::string(124, 'a'));
  EXPECT_EQ(FixedString128("Ann").str(), "Ann");
}

TEST_F(Net, IdsOwnerAndPlayersReplicateBothWaysWithSnapshotForJoiner) {
  auto& a = Add("a");
  ASSERT_TRUE(Start(a));
  Frames(2);
  {
    auto* mine = AvatarOf(a, 1);
    ASSERT_NE(mine, nullptr);
    PlayerScope s(*a.player);
    mine->score.set_Value(3);  // before B joins: B must see it in the copy
  }
  auto& b = Add("b");
  ASSERT_TRUE(Start(b));
  Frames(4);
  EXPECT_EQ(a.manager->LocalClientId(), 1u);
  EXPECT_EQ(b.manager->LocalClientId(), 2u);
  EXPECT_EQ(b.manager->CurrentSessionOwner(), 1u);
  ASSERT_EQ(Avatars(a).size(), 2u);
  ASSERT_EQ(Avatars(b).size(), 2u);
  auto* aOnB = AvatarOf(b, 1);
  ASSERT_NE(aOnB, nullptr);
  EXPECT_EQ(aOnB->label.Value().str(), "a");
  EXPECT_EQ(aOnB->score.Value(), 3);
  EXPECT_TRUE(aOnB->seen.empty());  // a snapshot is not a change
  EXPECT_EQ(AvatarOf(a, 2)->label.Value().str(), "b");
  EXPECT_TRUE(AvatarOf(b, 2)->GetNetworkObject()->IsLocalPlayer());
  EXPECT_FALSE(aOnB->GetNetworkObject()->IsLocalPlayer());

  {
    PlayerScope s(*a.player);
    AvatarOf(a, 1)->score.set_Value(4);
    // Three list edits in one frame have to arrive in the order made: {7}, {7, 8}, then {8}. Any
    // other order would leave a different list on B.
    AvatarOf(a, 1)->marks.Add(7);
    AvatarOf(a, 1)->marks.Add(8);
    AvatarOf(a, 1)->marks.RemoveAt(0);
  }
  {
    PlayerScope s(*b.player);
    aOnB->score.set_Value(99);  // not the owner: refused
  }
  Frames(2);
  EXPECT_EQ(aOnB->score.Value(), 4);
  // The single entry also shows that B's refused write never took hold, even briefly: it would
  // have left "3->99" here.
  EXPECT_EQ(aOnB->seen, (std::vector<std::string>{"3->4"}));
  EXPECT_EQ(aOnB->marks.items(), (std::vector<int>{8}));
  EXPECT_TRUE(b.player->log().Contains(LogLevel::Error, "not allowed to write"));
}

TEST_F(Net, PosesFollowTheOwnerAndRpcTargets) {
  auto& a = Add("a");
  auto& b = Add("b");
  auto& c = Add("c");
  ASSERT_TRUE(Start(a));
  ASSERT_TRUE(Start(b));
  ASSERT_TRUE(Start(c));
  Frames(4);
  {
    PlayerScope s(*a.player);
    auto* mine = AvatarOf(a, 1);
    mine->GetComponentInChildren<NetworkTransform>()->transform().set_position({1, 2, 3});
    mine->CallRpc("Ping", SendTo::Everyone(), std::string("all"), 1);
    mine->CallRpc("Ping", SendTo::NotMe(), std::string("others"), 2);
    mine->CallRpc("Ping", SendTo::SpecifiedClient(3), std::string("c"), 3);
  }
  {
    PlayerScope s(*b.player);
    // B calls through its copy of A's avatar, so the call has to travel to A. It arrives there
    // with sender 2, the caller, and not 1, the object's owner.
    AvatarOf(b, 1)->CallRpc("Ping", SendTo::Owner(), std::string("owner"), 4);
  }
  Frames(3);
  EXPECT_EQ(AvatarOf(a, 1)->calls, (std::vector<std::string>{"all:1 from 1", "owner:4 from 2"}));
  EXPECT_EQ(AvatarOf(b, 1)->calls, (std::vector<std::string>{"all:1 from 1", "others:2 from 1"}));
  EXPECT_EQ(AvatarOf(c, 1)->calls, (std::vector<std::string>{"all:1 from 1", "others:2 from 1", "c:3 from 1"}));
  auto* headOnC = AvatarOf(c, 1)->GetComponentInChildren<NetworkTransform>();
  EXPECT_EQ(headOnC->transform().position(), Vector3(1, 2, 3));
}

// A follower keeps to its owner's pose whatever moves it here, and takes each new one.
TEST_F(Net, AFollowedPoseComesBackAfterEveryLocalMove) {
  auto& a = Add("a");
  auto& b = Add("b");
  ASSERT_TRUE(Start(a));
  ASSERT_TRUE(Start(b));
  Frames(4);
  // Looked up afresh on each call. The return type is spelled out because a deduced one would drop
  // the reference and hand back a copy.
  auto ownerHead = [&]() -> Transform& { return AvatarOf(a, 1)->GetComponentInChildren<NetworkTransform>()->transform(); };
  auto followerHead = [&]() -> Transform& {
    return AvatarOf(b, 1)->GetComponentInChildren<NetworkTransform>()->transform();
  };
  struct Case {
    const char* name;
    std::function<void()> edit;  // run on the follower's side
    Vector3 sent;                // what the owner's head is at
    Quaternion turned;
  };
  const Quaternion still = Quaternion::identity();
  const Quaternion turned = Quaternion::Euler(0, 90, 0);
  // The cases run in this order on the same two peers with no reset, so edits pile up: the avatar
  // root moved to (0, 5, 0) on B is not put back before it is turned, nor before the later poses
  // are sent.
  const std::vector<Case> cases = {
      {"first pose", [] {}, {1, 2, 3}, still},
      {"moved here", [&] { followerHead().set_position({9, 9, 9}); }, {1, 2, 3}, still},
      {"turned here", [&] { followerHead().set_rotation(turned); }, {1, 2, 3}, still},
      {"its parent moved here", [&] { AvatarOf(b, 1)->transform().set_position({0, 5, 0}); }, {1, 2, 3}, still},
      {"its parent turned here",
       [&] { AvatarOf(b, 1)->transform().set_rotation(Quaternion::Euler(0, 45, 0)); }, {1, 2, 3}, still},
      {"a new pose sent", [] {}, {4, 0, -1}, turned},
      {"the same pose sent again", [] {}, {4, 0, -1}, turned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      PlayerScope s(*a.player);
      // In the cases that disturb B, the owner writes the pose its head already has. The follower
      // must therefore return to the last pose without being given a different one.
      ownerHead().set_position(c.sent);
      ownerHead().set_rotation(c.turned);
    }
    {
      PlayerScope s(*b.player);
      c.edit();
    }
    Frames(3);
    PlayerScope s(*b.player);
    const Vector3 at = followerHead().position();
    EXPECT_NEAR(at.x, c.sent.x, 1e-4f);
    EXPECT_NEAR(at.y, c.sent.y, 1e-4f);
    EXPECT_NEAR(at.z, c.sent.z, 1e-4f);
    const Quaternion q = followerHead().rotation();
    // A rotation and its negated quaternion are the same turn, so the size of the dot product is
    // compared, not the parts. Equal turns give 1; a 90 degree turn against none gives about 0.707
    // and fails.
    EXPECT_NEAR(std::fabs(q.x * c.turned.x + q.y * c.turned.y + q.z * c.turned.z + q.w * c.turned.w), 1.0f, 1e-4f);
  }
}

TEST_F(Net, LeaveDespawnsAndPromotesLongestConnected) {
  auto& a = Add("a");
  auto& b = Add("b");
  auto& c = Add("c");
  Start(a);
  Start(b);
  Start(c);
  Frames(3);
  std::vector<ClientId> promoted;
  b.manager->OnSessionOwnerPromoted.Connect([&](ClientId id) { promoted.push_back(id); });
  // Only checked for being there. The object goes away on B once A leaves, so the pointer must not
  // be used after that.
  Avatar* aOnB = AvatarOf(b, 1);
  ASSERT_NE(aOnB, nullptr);
  {
    PlayerScope s(*a.player);
    a.manager->Shutdown();
  }
  // Checked before any further frame: the leaver clears its own copies during Shutdown, while the
  // others need frames to hear of it.
  EXPECT_TRUE(Avatars(a).empty());
  Frames(2);
  EXPECT_EQ(promoted, (std::vector<ClientId>{2}));
  EXPECT_EQ(c.manager->CurrentSessionOwner(), 2u);
  EXPECT_EQ(Avatars(b).size(), 2u);
  EXPECT_EQ(AvatarOf(b, 1), nullptr);
  // Dropping a client stops it at once and removes its player from the rest.
  EXPECT_TRUE(hub->DropClient("room", 3));
  Frames(2);
  EXPECT_FALSE(c.manager->IsConnectedClient());
  EXPECT_TRUE(Avatars(c).empty());
  EXPECT_EQ(Avatars(b).size(), 1u);
}

TEST_F(Net, LatencyHoldsDeliveryAndOrderPerSender) {
  hub->SetLatencyFrames(3);
  auto& a = Add("a");
  auto& b = Add("b");
  Start(a);
  Start(b);
  Frames(8);
  Avatar* aOnB = AvatarOf(b, 1);
  ASSERT_NE(aOnB, nullptr);
  {
    PlayerScope s(*a.player);
    // Only A steps here, so each of the three values belongs to a frame of its own. B must later
    // report every step in order, not just the final 3.
    for (int i = 1; i <= 3; ++i) {
      AvatarOf(a, 1)->score.set_Value(i);
      a.player->Step();
    }
  }
  b.player->Step();
  b.player->Step();
  EXPECT_EQ(aOnB->score.Value(), 0);  // still on its way
  Frames(4);
  EXPECT_EQ(aOnB->seen, (std::vector<std::string>{"0->1", "1->2", "2->3"}));
}

TEST_F(Net, OwnershipRequestLockAndRefusedStart) {
  // Neither peer gets a player object, so the prop is the only avatar in the session and
  // AvatarOf(b, 1) cannot return anything else.
  auto& a = Add("a", false);
  auto& b = Add("b", false);
  Start(a);
  Start(b);
  Frames(2);
  Ref<Avatar> prop;
  {
    PlayerScope s(*a.player);
    auto* go = BuildAvatar();
    ASSERT_TRUE(go->GetComponent<NetworkObject>()->Spawn());
    prop = engine::Ref(go->GetComponent<Avatar>());
  }
  Frames(2);
  auto* onB = AvatarOf(b, 1);
  ASSERT_NE(onB, nullptr);
  std::vector<OwnershipRequestStatus> answers;
  onB->GetNetworkObject()->OnOwnershipRequestResponse.Connect([&](OwnershipRequestStatus s) { answers.push_back(s); });
  {
    PlayerScope s(*b.player);
    // The return value only says that the request left. The owner's answer comes frames later
    // through the response event, which is why the listener is connected first.
    EXPECT_EQ(onB->GetNetworkObject()->RequestOwnership(), OwnershipRequestStatus::RequestSent);
  }
  Frames(3);
  EXPECT_EQ(answers, (std::vector<OwnershipRequestStatus>{OwnershipRequestStatus::Granted}));
  EXPECT_EQ(onB->OwnerClientId(), 2u);
  EXPECT_EQ(onB->gained, 1);
  EXPECT_EQ(prop->lost, 1);
  {
    PlayerScope s(*b.player);
    // After the new owner's lock has reached A, A's request is turned down by its return value at
    // once, with no RequestSent and no wait for an answer.
    onB->GetNetworkObject()->SetOwnershipLock(true);
  }
  Frames(2);
  {
    PlayerScope s(*a.player);
    EXPECT_EQ(prop->GetNetworkObject()->RequestOwnership(), OwnershipRequestStatus::Locked);
  }
  // One refusal is used up by the first start, so the same manager can start on the second try.
  hub->RefuseNextStarts(1);
  auto& c = Add("c");
  EXPECT_FALSE(Start(c));
  EXPECT_TRUE(Start(c));
}

TEST(LinkFaultsTest, SettingsReadFromTheirTextOrSayWhatIsWrong) {
  struct Case {
    const char* text;
    bool ok;
    // In the order loss, latency, jitter, duplication, seed. Keys left out of the text keep their
    // defaults, such as seed 1 in the dup case. It is not read when ok is false.
    udp::FaultSettings expected;
  } cases[] = {
      {"loss=0.1,latency=100,jitter=20,seed=7", true, {0.1, 100, 20, 0, 7}},
      {"dup=0.05", true, {0, 0, 0, 0.05, 1}},
      {"off", true, {}},
      {"loss=1.5", false, {}},
      {"latency=-3", false, {}},
      {"lag=10", false, {}},
      {"loss", false, {}},
      {"loss=0.1x", false, {}},
  };
  for (const auto& c : cases) {
    udp::FaultSettings got;
    std::string why;
    // The refused texts cover a probability above 1, a negative time, an unknown key, a key
    // without a value and trailing characters after a number. Each must also give a reason.
    EXPECT_EQ(ParseFaults(c.text, got, &why), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(got.loss, c.expected.loss) << c.text;
    EXPECT_EQ(got.latencyMs, c.expected.latencyMs) << c.text;
    EXPECT_EQ(got.jitterMs, c.expected.jitterMs) << c.text;
    EXPECT_EQ(got.duplication, c.expected.duplication) << c.text;
    EXPECT_EQ(got.seed, c.expected.seed) << c.text;
  }
}

// What the manager keeps by owner (the objects it sends for, the player objects by client) follows
// every spawn, despawn, owner change and leave made after it was first asked.
TEST_F(Net, KeptOwnerListsFollowSpawnsDespawnsAndOwnerChanges) {
  struct Case {
    const char* name;
    bool spawnFirst;                          // the prop is spawned before the lists are kept
    std::function<void(Peer&, Peer&)> edit;
    ClientId propOwner;                       // 0: no prop after the edit
    bool bStays;
  };
  auto spawnProp = [](Peer& p) {
    // An ASSERT that fails here leaves only this lambda, not the test that called it.
    PlayerScope s(*p.player);
    ASSERT_TRUE(BuildAvatar()->GetComponent<NetworkObject>()->Spawn());
  };
  // Player avatars and props have the same type, so the player flag tells them apart. The return
  // type is written out because null and a pointer would not deduce to one type.
  auto propOf = [this](Peer& p) -> Avatar* {
    for (auto* a : Avatars(p))
      if (!a->GetNetworkObject()->IsPlayerObject()) return a;
    return nullptr;
  };
  const std::vector<Case> cases = {
      {"nothing changed", true, [](Peer&, Peer&) {}, 1, true},
      {"prop spawned afterwards", false, [&](Peer& a, Peer&) { spawnProp(a); }, 1, true},
      {"prop handed over",
       true,
       [&](Peer&, Peer& b) {
         PlayerScope s(*b.player);
         EXPECT_EQ(propOf(b)->GetNetworkObject()->RequestOwnership(), OwnershipRequestStatus::RequestSent);
       },
       2, true},
      {"prop despawned",
       true,
       [&](Peer& a, Peer&) {
         PlayerScope s(*a.player);
         propOf(a)->GetNetworkObject()->Despawn();
       },
       0, true},
      {"the other peer left",
       true,
       [](Peer&, Peer& b) {
         PlayerScope s(*b.player);
         b.manager->Shutdown();
       },
       1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old players go before their hub is replaced, and each case then starts with fresh ids 1
    // and 2.
    peers.clear();
    hub = NetworkHub::Create();
    auto& a = Add("a");
    auto& b = Add("b");
    Start(a);
    Start(b);
    Frames(3);
    if (c.spawnFirst) spawnProp(a);
    Frames(2);
    for (Peer* p : {&a, &b}) {  // every list kept before the edit
      ASSERT_NE(p->manager->PlayerObject(1), nullptr);
      ASSERT_NE(p->manager->PlayerObject(2), nullptr);
    }
    c.edit(a, b);
    Frames(3);
    // Client 1 may own the prop as well as its player here, so this comparison relies on AvatarOf
    // meeting the player avatar first.
    EXPECT_EQ(a.manager->PlayerObject(1), AvatarOf(a, 1)->GetNetworkObject());
    EXPECT_EQ(a.manager->PlayerObject(2) != nullptr, c.bStays);
    if (c.bStays) {
      EXPECT_EQ(b.manager->PlayerObject(1), AvatarOf(b, 1)->GetNetworkObject());
    }
    if (c.propOwner == 0) {
      EXPECT_EQ(propOf(a), nullptr);
      EXPECT_EQ(propOf(b), nullptr);
      continue;
    }
    if (!c.bStays) continue;
    // A change made by the owner reaches the other peer: the owner sends for it.
    Peer& owner = c.propOwner == 1 ? a : b;
    Peer& other = c.propOwner == 1 ? b : a;
    ASSERT_NE(propOf(owner), nullptr);
    ASSERT_NE(propOf(other), nullptr);
    EXPECT_EQ(propOf(owner)->OwnerClientId(), c.propOwner);
    {
      PlayerScope s(*owner.player);
      propOf(owner)->score.set_Value(42);
    }
    Frames(2);
    // An owner whose kept list had missed the spawn or the handover would not send for the prop,
    // and the value here would still be 0. In the handover case the writer is B.
    EXPECT_EQ(propOf(other)->score.Value(), 42);
  }
}
