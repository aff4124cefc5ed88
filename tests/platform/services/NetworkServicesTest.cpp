// The session service, relay and voice server of the dev back end, reached over the network by
// the players' service clients and network managers (real sockets on loopback).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <thread>

#include "devserver/lib/DevServer.h"
#include "devserver/lib/MultiplayerService.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/GameObject.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/services/Permissions.h"
#include "platform/services/RemoteSessions.h"
#include "platform/services/RemoteVoice.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "platform/udp/RelayLink.h"
#include "platform/udp/Seal.h"
#include "platform/udp/UdpHost.h"
#include "platform/udp/Wire.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::services;

namespace {

// The player template: one networked value, so a test sees state cross the network.
class Badge : public net::NetworkBehaviour {
 public:
  // ScorePacket addresses this as the first variable of the first networked component; putting
  // another before it would make the forged packets miss. The forgery test also relies on the
  // starting value of 0.
  net::NetworkVariable<int> score{this, 0};
};

// Builds one player object. Add registers it under the same name that prefabName carries and picks
// that name as the player prefab.
GameObject* BuildBadge() {
  auto* go = GameObject::Create("Badge");
  go->AddComponent<net::NetworkObject>()->prefabName = "Badge";
  go->AddComponent<Badge>();
  return go;
}

// Seconds on the steady clock, so a change of system time cannot stretch or cut a deadline.
double Wall() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Runs one dev server and several players in one process. A test on the dev server calls Serve,
// then Add and SignIn for each player, then Create or JoinByCode. Players advance only when
// stepped, so every wait has to go through Until, Frames or Await; a plain sleep would freeze them
// all.
class NetworkServices : public ::testing::Test {
 protected:
  devserver::Options options;  // a test may change them before Serve
  std::unique_ptr<devserver::DevServer> server;
  // Holds the players by pointer, so the references Add returns stay valid as more players join.
  std::deque<std::unique_ptr<Player>> players;

  // Must run before an Add that names no services, since Add then reads the server's address. The
  // short peer timeouts let a link that dies silently be noticed within a test's wait; they are
  // set here, so a test's own values for these two are overwritten.
  void Serve() {
    options.peerTimeoutMinMs = 500;
    options.peerTimeoutMaxMs = 1000;
    server = std::make_unique<devserver::DevServer>(options);
    server->Start();
  }
  // Players go first, while the server they talk to is still up. Tests that never call Serve have
  // no server to stop.
  void TearDown() override {
    players.clear();
    if (server) server->Stop();
  }
  devserver::MultiplayerService& mp() { return server->multiplayer(); }

  // Boots a player against the dev server, or against `services` when a test wants an address that
  // does not answer. With `withNetwork` false it gets no NetworkManager, for tests that talk to
  // the services or the relay by hand.
  Player& Add(const std::string& name, bool withNetwork = true, std::string services = "") {
    auto o = testing_support::TestOptions(name);
    o.settings["services"] = services.empty() ? server->hostUrl() : services;
    o.settings["network"] = "udp";
    auto p = testing_support::MakePlayer(std::move(o));
    p->Boot();
    if (withNetwork) {
      // Creating objects names no player, so the scope says whose world they belong to.
      PlayerScope s(*p);
      auto* nm = GameObject::Create("Net")->AddComponent<net::NetworkManager>();
      nm->RegisterPrefab("Badge", BuildBadge);
      nm->config.playerPrefab = "Badge";
    }
    players.push_back(std::move(p));
    return *players.back();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i)
      for (auto& p : players) p->Step();
  }
  // Steps every player until `pred` holds or `seconds` of wall time pass (the wire runs on wall time).
  bool Until(const std::function<bool()>& pred, double seconds = 10) {
    double deadline = Wall() + seconds;
    while (Wall() < deadline) {
      if (pred()) return true;
      Frames(1);
      // The back end and the sockets need real time to answer; without the pause the loop would
      // race through frames.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // The last step may have met the condition after the loop's final check.
    return pred();
  }
  // Steps all players, not just `p`, because the answer may depend on another player's frames.
  // TakeResult rethrows a failed task's exception, which is how tests see SessionServiceException.
  // The wait uses EXPECT because ASSERT works only in functions returning void.
  template <class T>
  T Await(Player& p, Task<T> task) {
    EXPECT_TRUE(Until([&] { return task.IsCompleted(); }));
    PlayerScope s(p);
    return task.TakeResult();
  }
  // Here ASSERT can be used: a timeout leaves the helper before TakeResult, though the calling
  // test goes on. TakeResult is called even without a value, so that a failure still surfaces.
  void Await(Player&, Task<void> task) {
    ASSERT_TRUE(Until([&] { return task.IsCompleted(); }));
    task.TakeResult();
  }
  void SignIn(Player& p, const std::string& profile = "Player") {
    PlayerScope s(p);
    auto& c = SessionClient::For(p);
    Await(p, c.InitializeAsync(profile));
    Await(p, c.SignInAnonymouslyAsync());
  }
  // `id` is the key mp().Members takes later, whereas joiners use the session's code. `maxPlayers`
  // counts the creator: with 3, one member leaves 2 free slots.
  std::shared_ptr<Session> Create(Player& p, const std::string& id, int maxPlayers = 4) {
    SessionOptions o;
    o.name = "Room1";
    o.maxPlayers = maxPlayers;
    PlayerScope s(p);
    return Await(p, SessionClient::For(p).CreateOrJoinSessionAsync(id, o));
  }
  std::shared_ptr<Session> JoinByCode(Player& p, const std::string& code) {
    PlayerScope s(p);
    return Await(p, SessionClient::For(p).JoinSessionByCodeAsync(code));
  }
  net::NetworkManager& Nm(Player& p) { return *net::NetworkManager::For(p); }
  // The search covers the player in scope, so this returns p's own copies of everyone's badges.
  std::vector<Badge*> Badges(Player& p) {
    PlayerScope s(p);
    return FindObjectsOfType<Badge>();
  }
  // Null until p has spawned its copy of that owner's badge, so wait conditions test the pointer
  // before reading the score.
  Badge* BadgeOf(Player& p, net::ClientId owner) {
    for (auto* b : Badges(p))
      if (b->OwnerClientId() == owner) return b;
    return nullptr;
  }
};

// A client that speaks the relay's wire itself, to try what a well-behaved link never does.
struct RawClient {
  std::unique_ptr<udp::UdpHost> host = udp::UdpHost::Client();
  udp::UdpPeer* peer = nullptr;
  // The number the relay gives in its Welcome, 0 until then; an honest packet is sealed under it.
  udp::PeerNumber self = 0;
  std::string secret;

  // Walks through the relay's handshake: connect, wait for the Challenge, answer with a proof made
  // from the secret, then take this client's number from the Welcome. Returns false if no Welcome
  // comes within 5 seconds.
  bool Enter(const net::RelayAllocation& a) {
    secret = a.secret;
    peer = host->Connect(a.host, a.port);
    double deadline = Wall() + 5;
    udp::UdpEvent e;
    while (Wall() < deadline) {
      if (!host->Service(e, 10) || e.kind != udp::UdpEvent::Kind::Received) continue;
      auto kind = udp::KindOf(e.bytes);
      if (kind == udp::MessageKind::Challenge) {
        // Skips the message's kind byte and tags the 32 bytes after it, so the Hello carries a
        // proof rather than the secret itself.
        host->Send(peer, udp::EncodeHello(a.allocationId, udp::Tag(a.secret, e.bytes.data() + 1, 32)), true);
        host->Flush();
      } else if (kind == udp::MessageKind::Welcome) {
        self = udp::DecodeControl(e.bytes, a.secret).id;
        return true;
      }
    }
    return false;
  }
  // Needs a successful Enter first, and bytes already sealed by the caller; sealing is left
  // outside so that a test can seal under a false sender.
  void Send(udp::PeerNumber to, const udp::Bytes& sealed) {
    host->Send(peer, udp::EncodeSend(to, sealed), true);
    host->Flush();
  }
  // Drains and discards what has arrived. Stepping the players does not service this host, so a
  // test has to call this while it waits.
  void Pump() {
    udp::UdpEvent e;
    while (host && host->Service(e, 0)) {
    }
  }
};

// What the network manager sends when the owner of `object` sets its first value to `value`.
udp::Bytes ScorePacket(net::NetworkObjectId object, int value) {
  udp::Bytes out{3};  // a variable's new value
  udp::AppendLE(out, object);
  udp::AppendLE(out, std::uint16_t{0});  // the object's first networked component
  udp::AppendLE(out, std::uint16_t{0});  // its first variable
  // The length of the value that follows: an int takes 4 bytes, so 99 goes out as 63 00 00 00.
  udp::AppendLE(out, std::uint32_t{4});
  udp::AppendLE(out, value);
  return out;
}

}  // namespace

TEST_F(NetworkServices, SessionsMeetOnTheRelayAndFollowTheirProperties) {
  Serve();
  Player& a = Add("ann");
  Player& b = Add("bob");
  SignIn(a);
  SignIn(b);
  // Without this, a fall back to in-process services could let much of the test pass with no
  // network involved.
  ASSERT_TRUE(SessionClient::For(a).remote());
  EXPECT_NE(SessionClient::For(a).playerId(), SessionClient::For(b).playerId());

  auto sa = Create(a, "room-id-1", 3);
  ASSERT_TRUE(sa);
  EXPECT_TRUE(sa->isHost());
  EXPECT_EQ(sa->code().size(), 6u);
  EXPECT_TRUE(Nm(a).IsConnectedClient());
  {
    PlayerScope s(b);
    auto listed = Await(b, SessionClient::For(b).QuerySessionsAsync());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Room1");
    EXPECT_EQ(listed[0].availableSlots, 2);
    EXPECT_THROW(Await(b, SessionClient::For(b).JoinSessionByCodeAsync("NOPE00")), SessionServiceException);
  }
  auto sb = JoinByCode(b, sa->code());
  ASSERT_TRUE(sb);
  EXPECT_FALSE(sb->isHost());
  EXPECT_EQ(sb->playerCount(), 2);
  // Client numbers on the relay start at 1 in order of joining, unlike a game begun with
  // StartHost, where the host is 0.
  EXPECT_EQ(Nm(a).LocalClientId(), 1u);
  EXPECT_EQ(Nm(b).LocalClientId(), 2u);
  EXPECT_EQ(Nm(b).CurrentSessionOwner(), 1u);

  // Each sees the other's player, and what its owner writes.
  ASSERT_TRUE(Until([&] { return Badges(a).size() == 2 && Badges(b).size() == 2; }));
  {
    PlayerScope s(a);
    BadgeOf(a, 1)->score.set_Value(7);
  }
  ASSERT_TRUE(Until([&] { return BadgeOf(b, 1) && BadgeOf(b, 1)->score.Value() == 7; }));

  // The host renames the session: the other member hears of it through the relay.
  int changed = 0;
  sb->SessionPropertiesChanged.Connect([&] { ++changed; });
  {
    PlayerScope s(a);
    sa->set_Name("Room2");
    Await(a, sa->SavePropertiesAsync());
  }
  // The event may fire more than once for one save, so the wait asks for at least one.
  ASSERT_TRUE(Until([&] { return changed >= 1; }));
  EXPECT_EQ(sb->name(), "Room2");

  // The host leaves: its player goes away on b, and b hosts on.
  {
    PlayerScope s(a);
    Await(a, sa->LeaveAsync());
  }
  EXPECT_TRUE(sa->disposed());
  // Leaving the session also shuts down the network manager that the session had started.
  EXPECT_FALSE(Nm(a).IsListening());
  ASSERT_TRUE(Until([&] { return Badges(b).size() == 1 && sb->isHost(); }));
  EXPECT_EQ(Nm(b).CurrentSessionOwner(), 2u);
  // Asks the server itself, so the member list is checked apart from what b's client believes.
  EXPECT_EQ(mp().Members("room-id-1"), std::vector<std::string>{SessionClient::For(b).playerId()});
}

TEST_F(NetworkServices, TheRelayAdmitsOnlyAFreshAllocationOnce) {
  // Has to come before Serve, which passes the options to the server as it is built.
  options.allocationSeconds = 1.0;
  Serve();
  Player& a = Add("ann");
  SignIn(a);
  auto sa = Create(a, "room-id-2");
  ASSERT_TRUE(sa);
  Player& c = Add("cid", false);
  PlayerScope inC(c);  // the raw service calls run as this player's tasks
  RemoteSessions rc(c, server->hostUrl());
  Await(c, rc.SignIn("Other"));

  // Tries to enter the relay with one allocation and returns whether it was welcomed, plus the
  // reason if the link was stopped. It gives up after 5 seconds; the link closes when the call
  // returns.
  auto tryLink = [&](net::RelayAllocation alloc) {
    udp::LinkTarget t{alloc.host, alloc.port, alloc.allocationId, alloc.secret, alloc.key};
    auto link = std::make_unique<udp::RelayLink>(t);
    EXPECT_TRUE(link->Begin(nullptr));
    std::string why;
    double deadline = Wall() + 5;
    while (Wall() < deadline && why.empty() && !link->welcomed())
      for (auto& e : link->Poll(10))
        if (e.kind == udp::LinkEvent::Kind::Stopped) why = e.text;
    return std::make_pair(link->welcomed(), why);
  };

  // The two bad attempts and the good one must all fit in this allocation's one second. That the
  // good one still works shows that a refused attempt does not use the allocation up.
  auto fresh = Await(c, rc.JoinByCode(sa->code())).allocation;
  struct Case {
    const char* what;
    std::function<net::RelayAllocation()> allocation;
    std::string refusal;
  } cases[] = {
      {"an id nobody issued", [&] { auto x = fresh; x.allocationId = "not-an-allocation"; return x; }, "allocation unknown"},
      {"a secret that is not the allocation's", [&] { auto x = fresh; x.secret = udp::RandomKey(); return x; },
       "allocation proof is wrong"},
  };
  for (auto& k : cases) {
    auto [welcomed, why] = tryLink(k.allocation());
    EXPECT_FALSE(welcomed) << k.what;
    EXPECT_NE(why.find(k.refusal), std::string::npos) << k.what << ": " << why;
  }
  // The right one gets in, once.
  auto [in, none] = tryLink(fresh);
  EXPECT_TRUE(in) << none;
  auto [again, why] = tryLink(fresh);
  EXPECT_FALSE(again);
  EXPECT_NE(why.find("allocation already used"), std::string::npos) << why;

  // One that waited past its time is refused, and the seat it held is free again.
  auto late = Await(c, rc.JoinById("room-id-2")).allocation;
  // Longer than the 1.0 second an allocation lasts, with 0.3 seconds to spare.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  auto [tooLate, lateWhy] = tryLink(late);
  EXPECT_FALSE(tooLate);
  EXPECT_NE(lateWhy.find("allocation expired"), std::string::npos) << lateWhy;
}

TEST_F(NetworkServices, AForgedSenderNeverReachesTheApp) {
  Serve();
  Player& a = Add("ann");
  Player& b = Add("bob");
  SignIn(a);
  SignIn(b);
  auto sa = Create(a, "room-id-3");
  auto sb = JoinByCode(b, sa->code());
  ASSERT_TRUE(Until([&] { return Badges(b).size() == 2; }));
  Badge* annOnBob = BadgeOf(b, 1);
  ASSERT_NE(annOnBob, nullptr);
  // The object's network id is the same for every player, so Bob's copy yields the id the forged
  // packets need.
  auto annObject = annOnBob->GetNetworkObject()->networkObjectId();

  // A third member who holds the session key.
  Player& c = Add("cid", false);
  PlayerScope inC(c);  // the raw service calls run as this player's tasks
  RemoteSessions rc(c, server->hostUrl());
  Await(c, rc.SignIn("Forger"));
  auto joined = Await(c, rc.JoinByCode(sa->code()));
  RawClient forger;
  ASSERT_TRUE(forger.Enter(joined.allocation));
  // Sealed as if Ann (client 1) sent it: the relay stamps the forger's id, so Bob cannot open it.
  forger.Send(2, udp::Seal(joined.allocation.key, 1, ScorePacket(annObject, 99)));
  // Sealed honestly, but writing Ann's value: Bob's network manager knows it is not the forger's.
  forger.Send(2, udp::Seal(joined.allocation.key, forger.self, ScorePacket(annObject, 98)));
  // The condition never holds, so this runs the full half second. Nothing is supposed to happen,
  // so there is no event to wait for; the packets just need time to arrive.
  Until([&] { forger.Pump(); return false; }, 0.5);
  ASSERT_NE(BadgeOf(b, 1), nullptr);
  // The two forgeries carry different values, so a failure shows which got through: 99 for the
  // false seal, 98 for the honest one.
  EXPECT_EQ(BadgeOf(b, 1)->score.Value(), 0);

  // What Ann herself sends still arrives.
  {
    PlayerScope s(a);
    BadgeOf(a, 1)->score.set_Value(11);
  }
  // Also shows that Bob still receives updates, so the 0 above was not just a dead link.
  EXPECT_TRUE(Until([&] { return BadgeOf(b, 1) && BadgeOf(b, 1)->score.Value() == 11; }));
}

TEST_F(NetworkServices, ADroppedLinkGivesItsSeatBack) {
  Serve();
  Player& a = Add("ann");
  SignIn(a);
  // Two seats, so Ann and the raw client fill the session.
  auto sa = Create(a, "room-id-4", 2);
  Player& c = Add("cid", false);
  PlayerScope inC(c);  // the raw service calls run as this player's tasks
  RemoteSessions rc(c, server->hostUrl());
  Await(c, rc.SignIn("Gone"));
  auto joined = Await(c, rc.JoinByCode(sa->code()));
  {
    RawClient dropper;
    ASSERT_TRUE(dropper.Enter(joined.allocation));
    // Ann sees only her own badge, because the raw client never spawns a player object; the server
    // still counts two members.
    ASSERT_TRUE(Until([&] { return Badges(a).size() == 1 && mp().Members("room-id-4").size() == 2; }));
    // The session is full now.
    Player& b = Add("bob");
    SignIn(b);
    PlayerScope s(b);
    // A try block instead of EXPECT_THROW, so that the reason can be checked as well as the type.
    try {
      Await(b, SessionClient::For(b).JoinSessionByCodeAsync(sa->code()));
      ADD_FAILURE() << "joined a full session";
    } catch (const SessionServiceException& e) {
      EXPECT_EQ(e.reason, SessionServiceException::Reason::SessionFull);
    }
    dropper.host->Forget(dropper.peer);  // the link dies without a word
  }
  // The server learns of the loss only through its peer timeout, at most 1000 ms as Serve sets it,
  // so 5 seconds leaves room.
  ASSERT_TRUE(Until([&] { return mp().Members("room-id-4").size() == 1; }, 5));
  // Bob was added last, inside the block above, and the reference to him there is out of scope.
  Player& b = players.back() == nullptr ? a : *players.back();
  auto sb = JoinByCode(b, sa->code());
  ASSERT_TRUE(sb);
  EXPECT_EQ(sb->playerCount(), 2);
}

TEST_F(NetworkServices, ADroppedHubClientGivesItsSeatBackToo) {
  auto hub = net::NetworkHub::Create();
  auto sessions = SessionService::Create();
  // Stands in for Add, which would point the player at a server. Hub and session service are
  // attached before Boot, so both are in place when the player starts. The manager gets no prefab
  // because this test looks only at membership.
  auto make = [&](const std::string& name) -> Player& {
    auto p = testing_support::MakePlayer(name);
    net::NetworkHub::Attach(*p, hub);
    SessionService::Attach(*p, sessions);
    p->Boot();
    {
      PlayerScope s(*p);
      GameObject::Create("Net")->AddComponent<net::NetworkManager>();
    }
    players.push_back(std::move(p));
    return *players.back();
  };
  Player& a = make("ann");
  Player& b = make("bob");
  SignIn(a);
  SignIn(b);
  auto sa = Create(a, "hub-room", 2);
  auto sb = JoinByCode(b, sa->code());
  ASSERT_EQ(sa->playerCount(), 2);
  bool removed = false;
  sb->RemovedFromSession.Connect([&] { removed = true; });
  // The hub knows the room by the id the session was created with.
  ASSERT_TRUE(hub->DropClient("hub-room", Nm(b).LocalClientId()));
  ASSERT_TRUE(Until([&] { return removed; }, 2));
  EXPECT_TRUE(sb->disposed());
  EXPECT_EQ(sa->playerCount(), 1);
  // The session holds two, so this join can succeed only if the dropped client's seat was
  // released.
  EXPECT_EQ(JoinByCode(b, sa->code())->playerCount(), 2);
}

TEST_F(NetworkServices, WithoutAnsweringServicesAPlayerPlaysInProcess) {
  // Serve is not called, and nothing is expected to listen on port 1, so sign-in falls back to
  // services inside the process and says so in the log.
  Player& a = Add("ann", true, "http://127.0.0.1:1");
  SignIn(a);
  EXPECT_FALSE(SessionClient::For(a).remote());
  EXPECT_TRUE(a.log().Contains("do not answer"));
  auto sa = Create(a, "alone");
  ASSERT_TRUE(sa);
  EXPECT_TRUE(Nm(a).IsConnectedClient());
}

TEST_F(NetworkServices, VoiceCarriesSpeechToTheListenerAtTheSpeakersPosition) {
  Serve();
  Player& a = Add("ann");
  Player& b = Add("bob");
  SignIn(a);
  SignIn(b);
  auto sa = Create(a, "voice-room");
  auto sb = JoinByCode(b, sa->code());
  std::string annId = SessionClient::For(a).playerId();
  for (Player* p : {&a, &b}) {
    PlayerScope s(*p);
    auto& v = VoiceClient::For(*p);
    Await(*p, v.InitializeAsync());
    ASSERT_TRUE(v.remote());
    // Logs in under the session's player id, which lets the participant list and the voice
    // statistics below be matched to Ann.
    Await(*p, v.LoginAsync(SessionClient::For(*p).playerId(), 10));
    Await(*p, v.JoinPositionalChannelAsync("voice-room", ChatCapability::AudioOnly, {}));
  }
  auto& vb = VoiceClient::For(b);
  ASSERT_TRUE(Until([&] { return vb.channel("voice-room") && vb.channel("voice-room")->participants.size() == 2; }));
  std::shared_ptr<VoiceParticipant> annOnBob;
  for (auto& p : vb.channel("voice-room")->participants)
    if (p->playerId() == annId) annOnBob = p;
  ASSERT_TRUE(annOnBob);
  {
    PlayerScope s(a);
    // Puts Ann at x = 2, two units from the ear Bob gets below; the statistics must report the
    // same x on his side.
    VoiceClient::For(a).Set3DPosition({{2, 1.6f, 0}, {2, 1.6f, 0}, {0, 0, 1}, {0, 1, 0}, "voice-room", true});
  }
  // Started before Ann speaks, so the captured sound includes her first frames.
  StartAudioCapture(b, b.dataDir() / "heard.wav");
  {
    // Bob's ear near Ann, so her voice is in range.
    PlayerScope s(b);
    auto* ear = GameObject::Create("Ear");
    ear->transform().set_position({0, 1.6f, 0});
    ear->AddComponent<AudioListener>();
  }
  // Ann speaks: a 440 Hz tone into her microphone, frame by frame.
  double phase = 0;
  // `phase` lives outside the lambda, so the tone runs on smoothly from block to block. One block
  // of 667 samples at 48000 per second lasts about 14 ms.
  auto speak = [&] {
    std::vector<float> block(667);
    for (float& s : block) {
      s = 0.3f * static_cast<float>(std::sin(phase));
      phase += 2 * 3.14159265 * 440 / 48000;
    }
    android::Microphone::For(a).Feed(block);
  };
  // The condition itself feeds the microphone: each check adds one block, then Until steps the
  // players to carry it across.
  ASSERT_TRUE(Until([&] {
    speak();
    return annOnBob->audioEnergy() > 0.05f;
  }));
  EXPECT_TRUE(Until([&] {
    speak();
    return vb.remoteVoice()->StatsOf(annId).frames > 20;
  }));
  auto stats = vb.remoteVoice()->StatsOf(annId);
  EXPECT_TRUE(stats.positioned);
  EXPECT_FLOAT_EQ(stats.position.x, 2);
  {
    PlayerScope s(b);
    EXPECT_NE(b.FindGameObject("Voice " + annId, true), nullptr);
  }
  const auto& heard = AudioSystem::Of(b).captured();
  float loudest = 0;
  // Samples swing both ways around zero, so the peak is taken on absolute values.
  for (float s : heard) loudest = std::max(loudest, std::abs(s));
  EXPECT_GT(loudest, 0.05f);

  // Muted, Ann is silent on Bob's side again.
  VoiceClient::For(a).MuteInputDevice();
  // Ann keeps speaking while muted, so the silence has to come from the mute and not from an empty
  // microphone.
  EXPECT_TRUE(Until([&] {
    speak();
    return annOnBob->audioEnergy() < 0.01f;
  }));
  StopAudioCapture(b);
}

TEST_F(NetworkServices, LocalPlayOverUdpConvergesUnderFaultsAndEndsWhenTheHostLeaves) {
  Player& host = Add("host", true, "http://127.0.0.1:1");
  Player& guest = Add("guest", true, "http://127.0.0.1:1");
  net::UdpTransport* hostUdp = nullptr;
  for (Player* p : {&host, &guest}) {
    PlayerScope s(*p);
    auto* udp = Nm(*p).gameObject().AddComponent<net::UdpTransport>();
    // Port 0 lets the system choose, so parallel runs do not collide; the real number is known
    // only once the host has started.
    udp->port = 0;  // any free port; the guest is told which
    Nm(*p).config.transport = Ref<net::UdpTransport>(udp);
    if (p == &host) hostUdp = udp;
  }
  {
    PlayerScope s(host);
    ASSERT_TRUE(Nm(host).StartHost());
  }
  std::uint16_t port = Nm(host).hostPort();
  ASSERT_GT(port, 0);
  {
    PlayerScope s(guest);
    Nm(guest).config.transport->port = port;
    // Set before StartClient, so that joining also has to succeed over the faulty link.
    Nm(guest).SetLinkFaults({0.2, 30, 10, 0.1, 42});
    ASSERT_TRUE(Nm(guest).StartClient());
  }
  (void)hostUdp;
  ASSERT_TRUE(Until([&] { return Badges(host).size() == 2 && Badges(guest).size() == 2; }));
  EXPECT_EQ(Nm(guest).LocalClientId(), 1u);
  // One new value per frame. The guest may miss some on the way; only reaching the last one, 20,
  // is required.
  for (int v = 1; v <= 20; ++v) {
    PlayerScope s(host);
    BadgeOf(host, 0)->score.set_Value(v);
    Frames(1);
  }
  EXPECT_TRUE(Until([&] { return BadgeOf(guest, 0) && BadgeOf(guest, 0)->score.Value() == 20; }));
  {
    PlayerScope s(host);
    Nm(host).Shutdown();
  }
  EXPECT_TRUE(Until([&] { return !Nm(guest).IsConnectedClient(); }));
  // The reason distinguishes a host that shut down on purpose from a link that was lost.
  EXPECT_EQ(Nm(guest).lastStopReason(), "the host left");
}
