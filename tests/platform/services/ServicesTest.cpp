/*
 * Runs several simulated players in one process and checks what they see of each other through a
 * shared network hub, session service and voice service. The fixture attaches those services to
 * each player before it boots, then steps all players together while one player's task is awaited.
 * Players initialize and sign in before they use sessions, and initialize and log in before they
 * join a voice channel. Two tests do without the fixture: one covers permissions and the
 * microphone buffer, the other shows that players with no attached service stay apart.
 */
#include <gtest/gtest.h>

#include <deque>

#include "platform/core/GameObject.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/services/Permissions.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "tests/support/Await.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::services;

namespace {

class Services : public ::testing::Test {
 protected:
  std::shared_ptr<net::NetworkHub> hub = net::NetworkHub::Create();
  std::shared_ptr<SessionService> sessions = SessionService::Create();
  std::shared_ptr<VoiceService> voice = VoiceService::Create();
  // Declared last, so the players are destroyed before the fixture lets go of the services above.
  // Each player sits behind a unique_ptr, so the references Add returns survive later additions
  // and end only when that player is erased.
  std::deque<std::unique_ptr<Player>> players;

  // The services are attached before Boot so that all players of a test meet in the same ones. A
  // player that is given none gets its own, as the last test shows.
  Player& Add(const std::string& name) {
    auto p = testing_support::MakePlayer(name);
    net::NetworkHub::Attach(*p, hub);
    SessionService::Attach(*p, sessions);
    VoiceService::Attach(*p, voice);
    p->Boot();
    {
      PlayerScope s(*p);
      GameObject::Create("Net")->AddComponent<net::NetworkManager>();
    }
    players.push_back(std::move(p));
    return *players.back();
  }
  // Runs a task of one player to its end while every player steps.
  template <class T>
  T Await(Player& p, Task<T> task) {
    // The lambda walks the deque afresh on each call, so a player has to be in it already to be
    // stepped. Stepping everyone lets the other end of a session or channel move on while p waits.
    return testing_support::AwaitStepping([&] { for (auto& q : players) q->Step(); }, p, std::move(task), 200);
  }
  // Several players may use the same profile name, because the id depends on the device as well.
  void SignIn(Player& p, const std::string& profile = "Player") {
    PlayerScope s(p);
    auto& c = SessionClient::For(p);
    Await(p, c.InitializeAsync(profile));
    Await(p, c.SignInAnonymouslyAsync());
  }
};

}  // namespace

TEST_F(Services, ProfilesGiveStableSeparateIdsAndSignInFailsWhenInjected) {
  auto& a = Add("a");
  SignIn(a, "PlayerAnn");
  std::string first = SessionClient::For(a).playerId();
  auto& b = Add("b");
  SignIn(b, "PlayerAnn");
  EXPECT_NE(SessionClient::For(b).playerId(), first);  // another device
  auto& c = Add("c");
  // Injected only after a and b have signed in, so the failure falls on c. It is tied to the
  // sign-in operation, which is why initializing c still succeeds.
  sessions->FailNext(SessionOp::SignIn, SessionServiceException::Reason::Other, "offline");
  PlayerScope s(c);
  Await(c, SessionClient::For(c).InitializeAsync("Player"));
  EXPECT_THROW(Await(c, SessionClient::For(c).SignInAnonymouslyAsync()), SessionServiceException);
  EXPECT_FALSE(SessionClient::For(c).isSignedIn());
}

TEST_F(Services, CreateJoinByCodeQueryLeaveAndNetwork) {
  auto& a = Add("a");
  auto& b = Add("b");
  SignIn(a);
  SignIn(b);
  SessionOptions opt;
  opt.name = "Room1";
  opt.maxPlayers = 2;
  std::shared_ptr<Session> sa;
  {
    PlayerScope s(a);
    sa = Await(a, SessionClient::For(a).CreateOrJoinSessionAsync("id-1", opt));
  }
  // opt is reused, so the second session also has room for two; only the name, privacy and network
  // setting differ.
  opt.name = "Hidden";
  opt.isPrivate = true;
  opt.withDistributedNetwork = false;  // a device is on one network at a time
  {
    PlayerScope s(a);
    Await(a, SessionClient::For(a).CreateOrJoinSessionAsync("id-2", opt));
  }
  ASSERT_TRUE(sa);
  EXPECT_TRUE(sa->isHost());
  EXPECT_EQ(sa->code().size(), 6u);
  std::vector<SessionInfo> listed;
  {
    PlayerScope s(b);
    listed = Await(b, SessionClient::For(b).QuerySessionsAsync());
  }
  ASSERT_EQ(listed.size(), 1u);  // the private one is not listed
  EXPECT_EQ(listed[0].name, "Room1");
  // Two places less the one a holds leaves 1.
  EXPECT_EQ(listed[0].availableSlots, 1);

  std::shared_ptr<Session> sb;
  {
    PlayerScope s(b);
    sb = Await(b, SessionClient::For(b).JoinSessionByCodeAsync(sa->code()));
    EXPECT_THROW(Await(b, SessionClient::For(b).JoinSessionByCodeAsync("NOPE00")), SessionServiceException);
  }
  EXPECT_FALSE(sb->isHost());
  EXPECT_EQ(sb->name(), "Room1");
  for (int i = 0; i < 3; ++i)
    for (auto& p : players) p->Step();
  // The host counts as a client too: a and b make 2, and once a has left the count is 1.
  EXPECT_EQ(hub->Clients("id-1").size(), 2u);

  int changed = 0;
  sb->SessionPropertiesChanged.Connect([&] { ++changed; });
  {
    PlayerScope s(a);
    sa->set_Name("Room2");
    Await(a, sa->SavePropertiesAsync());
  }
  for (auto& p : players) p->Step();
  // One rename and one save must reach b as exactly one event; a duplicate would make this 2.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(sb->name(), "Room2");

  {
    PlayerScope s(a);
    Await(a, sa->LeaveAsync());
  }
  EXPECT_TRUE(sa->disposed());
  EXPECT_TRUE(sb->isHost());  // the host role moves on
  EXPECT_EQ(hub->Clients("id-1").size(), 1u);
  PlayerScope s(a);
  // The shared pointer keeps the session object alive after leaving, so a second leave can be
  // tried; it is a misuse error, not a SessionServiceException.
  EXPECT_THROW(Await(a, sa->LeaveAsync()), std::logic_error);
}

TEST_F(Services, VoiceChannelsEnergyAndLocalMute) {
  auto& a = Add("a");
  auto& b = Add("b");
  std::vector<std::string> addedOnA;
  auto& va = VoiceClient::For(a);
  auto& vb = VoiceClient::For(b);
  // Connected before A joins, because A's own arrival is reported as well and has to be the first
  // entry.
  va.ParticipantAdded.Connect([&](const std::string&, std::shared_ptr<VoiceParticipant> p) { addedOnA.push_back(p->playerId()); });
  {
    PlayerScope s(a);
    Await(a, va.InitializeAsync());
    Await(a, va.LoginAsync("A", 10));
    Await(a, va.JoinPositionalChannelAsync("room", ChatCapability::AudioOnly, {}));
  }
  {
    PlayerScope s(b);
    Await(b, vb.InitializeAsync());
    Await(b, vb.LoginAsync("B", 10));
    Await(b, vb.JoinPositionalChannelAsync("room", ChatCapability::AudioOnly, {}));
  }
  for (auto& p : players) p->Step();
  EXPECT_EQ(addedOnA, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(voice->Members("room"), (std::vector<std::string>{"A", "B"}));
  // B's microphone drives B's energy as A hears it.
  android::Microphone::For(b).Feed(std::vector<float>(480, 0.5f));
  // This step carries the level of b's microphone over to A's view of the channel. All 480 samples
  // are 0.5, so the expected energy is 0.5 as well.
  for (auto& p : players) p->Step();
  auto* ch = va.channel("room");
  ASSERT_NE(ch, nullptr);
  EXPECT_FLOAT_EQ(ch->participants[1]->audioEnergy(), 0.5f);
  ch->participants[1]->SetLocalMute(true);
  EXPECT_FALSE(vb.channel("room")->participants[0]->isMutedLocally());
  // Set after both players are in "room", so it hits the next join, the one to "x".
  voice->FailNext(VoiceOp::Join, "down");
  PlayerScope s(a);
  EXPECT_THROW(Await(a, va.JoinPositionalChannelAsync("x", ChatCapability::AudioOnly, {})), std::runtime_error);
}

TEST(PermissionsTest, RequestAnsweredNextFrameAndMicrophoneRing) {
  auto p = testing_support::MakePlayer("perm");
  p->Boot();
  auto& perms = android::Permissions::For(*p);
  EXPECT_FALSE(perms.HasUserAuthorizedPermission(android::kRecordAudio));
  perms.AnswerRequestsWith(false);
  int answers = 0;
  // Starts as true so that the false checked below can only come from the callback.
  bool last = true;
  perms.RequestUserPermission(android::kRecordAudio, [&](bool g) { ++answers; last = g; });
  // The request returns before it is answered; the callback runs during the next Step, so callers
  // can't rely on an answer right after asking.
  EXPECT_EQ(answers, 0);
  p->Step();
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(last);
  auto& mic = android::Microphone::For(*p);
  // Ten samples more than the buffer holds: the count stops at kCapacity instead of growing or
  // failing. All samples are equal, so this doesn't tell which ones were dropped.
  mic.Feed(std::vector<float>(android::Microphone::kCapacity + 10, 0.25f));
  EXPECT_EQ(mic.available(), android::Microphone::kCapacity);
  EXPECT_FLOAT_EQ(mic.level(), 0.25f);
  EXPECT_EQ(mic.Read(5).size(), 5u);
}

// With a slow link the join must not finish before the network says this client is in:
// callers act on the session at once. A link that dies first fails the join and frees the seat.
TEST_F(Services, JoinFinishesOnlyOnceTheNetworkLinkIsUp) {
  hub->SetLatencyFrames(8);
  auto& a = Add("a");
  auto& b = Add("b");
  SignIn(a);
  SignIn(b);
  SessionOptions opt;
  opt.name = "Room1";
  opt.maxPlayers = 4;
  std::shared_ptr<Session> sa;
  {
    PlayerScope s(a);
    sa = Await(a, SessionClient::For(a).CreateOrJoinSessionAsync("id-1", opt));
    // Checked with no step in between, since one more step could hide a join that finished too
    // early.
    EXPECT_TRUE(net::NetworkManager::For(a)->IsConnectedClient());
  }
  {
    PlayerScope s(b);
    auto sb = Await(b, SessionClient::For(b).JoinSessionByIdAsync("id-1"));
    EXPECT_TRUE(net::NetworkManager::For(b)->IsConnectedClient());
    // b gives its seat back here, so that a is the only member when c starts to join and the
    // counts below come out right.
    Await(b, sb->LeaveAsync());
  }
  auto& c = Add("c");
  SignIn(c);
  PlayerScope s(c);
  // The task is started but not awaited, which leaves room to cut the link while the join is still
  // under way.
  auto task = SessionClient::For(c).JoinSessionByCodeAsync(sa->code());
  // Stops as soon as the hub lists a and c, before the slow link has let the join finish. The
  // limit of 50 rounds keeps a join that never arrives from looping forever.
  for (int i = 0; i < 50 && hub->Clients("id-1").size() < 2; ++i)
    for (auto& p : players) p->Step();
  ASSERT_EQ(hub->Clients("id-1").size(), 2u);
  // The newest client is at the back of the list, so this drops c and not the host.
  ASSERT_TRUE(hub->DropClient("id-1", hub->Clients("id-1").back()));
  EXPECT_THROW(Await(c, std::move(task)), SessionServiceException);
  EXPECT_TRUE(SessionClient::For(c).sessions().empty());
  std::vector<SessionInfo> listed = Await(c, SessionClient::For(c).QuerySessionsAsync());
  ASSERT_EQ(listed.size(), 1u);
  // Four places less a's one leaves 3; a seat still held for c would show as 2.
  EXPECT_EQ(listed[0].availableSlots, 3);
}

// A player that goes away leaves its sessions and channels: its seat is free again, a hosted
// session gets a new host, and nobody keeps a pointer to its client.
TEST_F(Services, APlayerThatGoesAwayFreesItsSeatAndItsChannel) {
  auto& a = Add("a");
  auto& b = Add("b");
  SignIn(a);
  SignIn(b);
  SessionOptions opt;
  opt.name = "Room1";
  opt.maxPlayers = 2;
  std::shared_ptr<Session> sb;
  {
    PlayerScope s(b);
    // b creates the session and so is its host, which makes its removal test both the freed seat
    // and the change of host.
    sb = Await(b, SessionClient::For(b).CreateOrJoinSessionAsync("id-1", opt));
    auto& vb = VoiceClient::For(b);
    Await(b, vb.InitializeAsync());
    Await(b, vb.LoginAsync("B", 10));
    Await(b, vb.JoinPositionalChannelAsync("room", ChatCapability::AudioOnly, {}));
  }
  std::shared_ptr<Session> sa;
  {
    PlayerScope s(a);
    sa = Await(a, SessionClient::For(a).JoinSessionByIdAsync("id-1"));
    auto& va = VoiceClient::For(a);
    Await(a, va.InitializeAsync());
    Await(a, va.LoginAsync("A", 10));
    Await(a, va.JoinPositionalChannelAsync("room", ChatCapability::AudioOnly, {}));
  }
  EXPECT_EQ(sa->playerCount(), 2);
  EXPECT_FALSE(sa->isHost());
  EXPECT_EQ(voice->Members("room"), (std::vector<std::string>{"B", "A"}));

  // Destroys the player itself, so b and the voice client reference taken from it must not be used
  // after this. Only sb stays valid, because the test shares ownership of that session.
  players.erase(std::find_if(players.begin(), players.end(), [&](auto& p) { return p.get() == &b; }));
  for (auto& p : players) p->Step();
  EXPECT_EQ(sa->playerCount(), 1) << "the seat is free";
  EXPECT_TRUE(sa->isHost()) << "the one left hosts on";
  EXPECT_TRUE(sb->disposed());
  EXPECT_FALSE(sb->isHost());
  EXPECT_EQ(voice->Members("room"), (std::vector<std::string>{"A"}));
  auto& c = Add("c");
  SignIn(c);
  PlayerScope s(c);
  // With maxPlayers at 2, c gets in only if b's seat was really freed; a and c then make 2.
  EXPECT_EQ(Await(c, SessionClient::For(c).JoinSessionByIdAsync("id-1"))->playerCount(), 2);
}

// Nothing is shared by the process: players given no service do not meet.
TEST(ServicesApart, PlayersGivenNoServiceDoNotMeet) {
  // Made without the fixture, whose Add would attach shared services to both.
  auto a = testing_support::MakePlayer("apart-a");
  auto b = testing_support::MakePlayer("apart-b");
  a->Boot();
  b->Boot();
  EXPECT_NE(SessionService::For(*a), SessionService::For(*b));
  EXPECT_NE(VoiceService::For(*a), VoiceService::For(*b));
  EXPECT_NE(net::NetworkHub::For(*a), net::NetworkHub::For(*b));
  // Asking twice gives the same service, so the differences above come from the players and not
  // from a new service on each call.
  EXPECT_EQ(SessionService::For(*a), SessionService::For(*a));
}
