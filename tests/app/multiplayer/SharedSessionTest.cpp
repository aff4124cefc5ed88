/*
 * Runs one to three app instances against the fixture's shared session, voice and network objects,
 * and checks from each side what connecting, failing, talking and leaving do. A usual run waits
 * for sign-in, sets the player names, creates a room, passes its code to the other app and waits
 * until both list two players; SharedSession::Connect does this for the tests that need a pair.
 * Two signs of being online are watched and can differ: State(app) becomes Connected on any route,
 * while Connected() stays false for sessions made directly through SessionManager or over the
 * local network.
 */
#include "app/multiplayer/AuthenticationManager.h"
#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::services::SessionOp;
using Reason = engine::services::SessionServiceException::Reason;

namespace {

class SharedSession : public MultiplayerTest {
 protected:
  // Ann hosts "Room1", Bob joins it by code; both end Connected.
  // With bobHosts the roles swap: Bob creates the room and Ann joins it.
  std::string Connect(App& a, App& b, bool bobHosts = false) {
    // EXPECT is used throughout this helper because a failing ASSERT returns without a value,
    // which does not compile in a function that returns a string.
    EXPECT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
    // Set before the room exists, so the players appear under these names from the start. Only Ann
    // gets a colour; Bob keeps the default, which a later check expects to be white.
    In(a, [] {
      XRINetworkGameManager::LocalPlayerName().set_Value("Ann");
      XRINetworkGameManager::LocalPlayerColor().set_Value(engine::Color(1, 0, 0, 1));
    });
    In(b, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Bob"); });
    App& host = bobHosts ? b : a;
    App& guest = bobHosts ? a : b;
    In(host, [&] { Gm(host).CreateNewLobby("Room1", false, 4); });
    EXPECT_TRUE(RunUntil([&] { return State(host) == ConnectionState::Connected; }));
    std::string code = In(host, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
    In(guest, [&] { Gm(guest).JoinLobbyByCode(code); });
    // The guest can be connected before the player objects have appeared on both sides, so both
    // lists are waited for as well.
    EXPECT_TRUE(RunUntil([&] { return State(guest) == ConnectionState::Connected && Players(a).size() == 2 && Players(b).size() == 2; }));
    Frames(3);
    return code;
  }
};

}  // namespace

TEST_F(SharedSession, CreateJoinByCodeSeeEachOtherThenLeave) {
  App& a = Add("ann");
  App& b = Add("bob");
  std::string code = Connect(a, b);
  EXPECT_EQ(code.size(), 6u);
  for (App* app : {&a, &b}) {
    In(*app, [&] {
      EXPECT_TRUE(XRINetworkGameManager::Connected().Value());
      EXPECT_EQ(XRINetworkGameManager::ConnectedRoomName().Value(), "Room1");
      EXPECT_EQ(XRINetworkGameManager::ConnectedRoomCode(), code);
      EXPECT_EQ(Gm(*app).currentPlayerIDs().size(), 2u);
    });
    std::map<std::string, XRINetworkPlayer*> byName;
    for (auto* p : Players(*app)) byName[p->playerName()] = p;
    ASSERT_EQ(byName.size(), 2u);
    // Must stop the test on failure: looking up a missing name with [] would insert a null
    // pointer, and the lines below would dereference it.
    ASSERT_TRUE(byName.count("Ann") && byName.count("Bob"));
    EXPECT_EQ(byName["Ann"]->playerColor(), engine::Color(1, 0, 0, 1));
    EXPECT_EQ(byName["Bob"]->playerColor(), engine::Color::white());
    EXPECT_EQ(byName["Ann"]->gameObject().name(), "Ann");
    EXPECT_EQ(byName["Bob"]->platformType().Value(), 2);
  }
  EXPECT_TRUE(Has(a.toasts, "<b>Bob</b> joined"));
  EXPECT_TRUE(Has(b.toasts, "<b>Ann</b> joined"));
  EXPECT_FALSE(Has(a.toasts, "<b>Ann</b> joined"));  // never for oneself
  EXPECT_TRUE(Has(a.toasts, "<b>Status:</b> Connected"));

  // Renaming while connected republishes the name everywhere.
  In(b, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Bobby"); });
  Frames(3);
  bool renamed = false;
  // The order of the player list is not relied on, so any entry with the new name will do.
  for (auto* p : Players(a)) renamed = renamed || p->playerName() == "Bobby";
  EXPECT_TRUE(renamed);

  // Leaving steps back to Authenticated, not to None, so the sign-in outlives the room. The
  // farewell toast carries the name Bob had last, Bobby.
  In(b, [&] { Gm(b).Disconnect(); });
  EXPECT_TRUE(RunUntil([&] { return Players(a).size() == 1; }));
  EXPECT_TRUE(Has(a.toasts, "<b>Bobby</b> left"));
  In(b, [] { EXPECT_FALSE(XRINetworkGameManager::Connected().Value()); });
  EXPECT_EQ(State(b), ConnectionState::Authenticated);
  EXPECT_TRUE(Players(b).empty());
  EXPECT_EQ(In(a, [&] { return Gm(a).currentPlayerIDs().size(); }), 1u);
}

TEST_F(SharedSession, FailureTextsReachTheConnectionFailedCallback) {
  App& a = Add("ann");
  App& b = Add("bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  // For each case arrange sets up the service, act runs inside the app and text is what the user
  // must be told. A general failure on create names the room and drops the service's own words, an
  // unknown code and a rate limit have fixed texts, and the last case passes the service's message
  // through unchanged.
  struct Case {
    std::function<void()> arrange;
    std::function<void()> act;
    std::string text;
  } cases[] = {
      {[&] { sessions->FailNext(SessionOp::Create, Reason::Other, "relay down"); },
       [&] { Gm(a).CreateNewLobby("Room1", false, 4); }, "Failed to connect to Room1. Please try again."},
      {[] {}, [&] { Gm(a).JoinLobbyByCode("ZZZZZZ"); }, "Lobby not found. Please try a new Lobby."},
      {[&] { sessions->FailNext(SessionOp::JoinByCode, Reason::RateLimited, "Rate limit reached"); },
       [&] { Gm(a).JoinLobbyByCode("ABCDEF"); }, "Rate limit exceeded. Please try again later."},
      {[&] { sessions->FailNext(SessionOp::JoinByCode, Reason::Other, "Session is locked"); },
       [&] { Gm(a).JoinLobbyByCode("ABCDEF"); }, "Session is locked"},
  };
  for (auto& c : cases) {
    // Cleared for each case, so that front() below belongs to this attempt and not to the one
    // before.
    a.failures.clear();
    c.arrange();
    In(a, c.act);
    // ASSERT guards front(), which is undefined on an empty vector.
    ASSERT_TRUE(RunUntil([&] { return !a.failures.empty(); }, 200)) << c.text;
    EXPECT_EQ(a.failures.front(), c.text);
    // A failed attempt must land back in Authenticated, otherwise the next case could not start.
    EXPECT_EQ(State(a), ConnectionState::Authenticated) << c.text;
  }
  // Two framework connects in one frame: the second is refused, the first goes on.
  a.failures.clear();
  In(a, [&] {
    Gm(a).CreateNewLobby("One", false, 4);
    Gm(a).CreateNewLobby("Two", false, 4);
  });
  // Compared before more frames are run: the refusal is reported during the second call itself,
  // while the first attempt is still on its way and the state has not moved yet.
  EXPECT_EQ(a.failures, (std::vector<std::string>{"Connection attempt still in progress."}));
  EXPECT_EQ(State(a), ConnectionState::Authenticated);
  EXPECT_TRUE(RunUntil([&] { return State(a) == ConnectionState::Connected; }));
  EXPECT_EQ(In(a, [] { return XRINetworkGameManager::ConnectedRoomName().Value(); }), "One");
}

TEST_F(SharedSession, SignInFailureAndProfileFromCommandLine) {
  // Queued before any app is added, so it is used up by the first sign-in, which is Ann's; Bob's
  // and the later one go through.
  sessions->FailNext(SessionOp::SignIn, Reason::Other, "no network");
  App& a = Add("ann", {"-PlayerArg:Ann"});
  // The flag is matched without regard to case, unrelated arguments are skipped and punctuation is
  // dropped from the value, so B.o!b gives the profile PlayerBob.
  App& b = Add("bob", {"--foo", "-playerarg:B.o!b"});
  ASSERT_TRUE(RunUntil([&] { return !a.failures.empty() && Authenticated(b); }, 200));
  EXPECT_EQ(a.failures, (std::vector<std::string>{"Failed to Authenticate."}));
  EXPECT_EQ(State(a), ConnectionState::None);
  EXPECT_TRUE(Has(a.toasts, "Failed to Authenticate."));
  EXPECT_TRUE(a.player->log().Contains("[Authentication Manager]</color> Signing in with profile PlayerAnn"));
  EXPECT_TRUE(b.player->log().Contains("Signing in with profile PlayerBob"));
  App& c = Add("cid");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(c); }));
  std::string idB = In(b, [] { return XRINetworkGameManager::AuthenicationId(); });
  std::string idC = In(c, [] { return XRINetworkGameManager::AuthenicationId(); });
  EXPECT_FALSE(idB.empty());
  // Bob has a profile argument and the third app has none, and they must still end up as different
  // identities.
  EXPECT_NE(idB, idC);
}

TEST_F(SharedSession, ProgressTextsRunOnScaledTime) {
  App& a = Add("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  auto status = [&] { return In(a, [] { return SessionManager::status().Value(); }); };
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  Frames(2);
  EXPECT_EQ(status(), "Connecting To Room: Room1");
  // With the time scale at 0 the text must hold still for 216 frames. At scale 1, 148 frames are
  // enough to move it on, which shows that the waits count scaled time and not frames.
  In(a, [] { engine::Time::set_timeScale(0); });
  Frames(72 * 3);
  EXPECT_EQ(status(), "Connecting To Room: Room1");
  In(a, [] { engine::Time::set_timeScale(1); });
  Frames(72 * 2 + 4);
  EXPECT_EQ(status(), "Systems functional.");
  Frames(72 * 10);
  EXPECT_EQ(status(), "Signal unstable.");
}

// Who hosts and the link's latency decide whether a peer's voice id reaches a listener
// before or after that peer's voice participant does; the binding must not care.
struct VoiceCase {
  // When true, Bob creates the room and Ann joins it, which swaps who is there first.
  bool bobHosts;
  // Delay handed to the hub before the apps are added, so it also covers the joining itself.
  int latencyFrames;
};
class SharedSessionVoice : public SharedSession, public ::testing::WithParamInterface<VoiceCase> {};
INSTANTIATE_TEST_SUITE_P(Orders, SharedSessionVoice,
                         ::testing::Values(VoiceCase{false, 0}, VoiceCase{false, 12}, VoiceCase{true, 0}, VoiceCase{true, 12}),
                         [](const auto& info) {
                           // Builds names such as BobHostsLatency12. Test names must be unique and
                           // may hold only letters, digits and underscores, so a new field in
                           // VoiceCase has to appear here once it tells cases apart.
                           return std::string(info.param.bobHosts ? "BobHosts" : "AnnHosts") + "Latency" +
                                  std::to_string(info.param.latencyFrames);
                         });

TEST_P(SharedSessionVoice, ChannelEnergyAndSquelch) {
  hub->SetLatencyFrames(GetParam().latencyFrames);
  App& a = Add("ann");
  App& b = Add("bob");
  Connect(a, b, GetParam().bobHosts);
  auto voiceOf = [&](App& app) { return In(app, [] { return engine::FindObjectOfType<VoiceChatManager>(); }); };
  // The session id also names the voice channel, so it serves below to look up members and
  // participants.
  std::string sessionId = In(a, [&] { return Gm(a).sessionManager()->currentSession()->id(); });
  ASSERT_TRUE(RunUntil([&] { return voiceOf(a)->connectedToRoom() && voiceOf(b)->connectedToRoom(); }));
  // Adds the link delay twice, once for each direction: 3 frames without latency, 3 + 2 * 12 = 27
  // with 12.
  Frames(3 + 2 * GetParam().latencyFrames);
  EXPECT_EQ(voice->Members(sessionId).size(), 2u);
  EXPECT_TRUE(Has(a.toasts, "Joined Voice Chat"));
  auto* localA = In(a, [] { return XRINetworkPlayer::LocalPlayer(); });
  ASSERT_NE(localA, nullptr);
  EXPECT_FALSE(localA->playerVoiceId().empty());
  // Ann speaks: her own player's amplitude follows her speech energy.
  engine::android::Microphone::For(*a.player).Feed(std::vector<float>(480, 0.6f));
  // Gives the amplitude time to settle within 0.01 of the constant level that was fed in.
  Frames(60);
  EXPECT_NEAR(localA->playerVoiceAmp(), 0.6f, 0.01f);

  // Ann mutes Bob for herself only.
  XRINetworkPlayer* bobOnA = nullptr;
  // Only two players are in the room, so the one that is not local must be Bob.
  for (auto* p : Players(a))
    if (p != localA) bobOnA = p;
  ASSERT_NE(bobOnA, nullptr);
  // Bob speaks: Ann's copy of Bob follows his energy, so his participant is bound there.
  engine::android::Microphone::For(*b.player).Feed(std::vector<float>(480, 0.3f));
  Frames(60);
  EXPECT_NEAR(bobOnA->playerVoiceAmp(), 0.3f, 0.01f);
  In(a, [&] { bobOnA->ToggleSquelch(); });
  EXPECT_TRUE(bobOnA->squelched.Value());
  auto& va = engine::services::VoiceClient::For(*a.player);
  auto& vb = engine::services::VoiceClient::For(*b.player);
  // Both flags are about Bob: Ann's client sees him as the participant that is not self, his own
  // client sees him as self. Only the first may be muted.
  bool mutedOnA = false, mutedOnB = false;
  for (auto& p : va.channel(sessionId)->participants)
    if (!p->isSelf()) mutedOnA = p->isMutedLocally();
  for (auto& p : vb.channel(sessionId)->participants)
    if (p->isSelf()) mutedOnB = p->isMutedLocally();
  EXPECT_TRUE(mutedOnA);
  EXPECT_FALSE(mutedOnB);
  // Leaving signs voice out and empties the voice-player map.
  In(b, [&] { Gm(b).Disconnect(); });
  // Waits until the voice service has dropped Bob, because signing out takes frames; his player
  // map is read only after that.
  ASSERT_TRUE(RunUntil([&] { return voice->Members(sessionId).size() == 1; }));
  In(b, [] { EXPECT_TRUE(VoiceChatManager::m_PlayersDictionary().empty()); });
}

TEST_F(SharedSession, DirectSessionPathLeavesConnectedFalseAndDuplicatesStepAside) {
  App& a = Add("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  auto* sm = Gm(a).sessionManager();
  // Goes to the session manager directly instead of through CreateNewLobby. State still reaches
  // Connected and the code is readable, but Connected() stays false and the room name stays empty.
  auto task = In(a, [&] { return sm->CreateSession("WORK42", true, 8); });
  ASSERT_TRUE(RunUntil([&] { return task.IsCompleted() && State(a) == ConnectionState::Connected; }));
  In(a, [&] {
    EXPECT_FALSE(XRINetworkGameManager::Connected().Value());
    EXPECT_EQ(XRINetworkGameManager::ConnectedRoomCode(), sm->currentSession()->code());
    EXPECT_EQ(XRINetworkGameManager::ConnectedRoomName().Value(), "");
  });
  // A second manager in the scene destroys its own object and leaves the first alone.
  auto* first = &Gm(a);
  // Puts all three managers on one object, so that a single destroyed object accounts for every
  // duplicate.
  In(a, [&] {
    auto* dup = engine::GameObject::Create("Dup");
    dup->AddComponent<SessionManager>();
    dup->AddComponent<AuthenticationManager>();
    dup->AddComponent<XRINetworkGameManager>();
  });
  Frames(2);
  EXPECT_EQ(&Gm(a), first);
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Error, "Duplicate XRINetworkGameManager found, destroying."));
  EXPECT_EQ(In(a, [] { return engine::GameObject::Find("Dup"); }), nullptr);
  // The session belongs to the first manager and must survive the duplicate's removal.
  EXPECT_NE(sm->currentSession(), nullptr);
}

TEST_F(SharedSession, TogglerFollowsConnectionAndFailures) {
  App& a = Add("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  engine::Ref<engine::GameObject> online, offline;
  In(a, [&] {
    online = engine::Ref(engine::GameObject::Create("Online"));
    offline = engine::Ref(engine::GameObject::Create("Offline"));
    auto* t = engine::GameObject::Create("Toggler")->AddComponent<ConnectionToggler>();
    t->objectsToEnableOnline = {online};
    t->objectsToEnableOffline = {offline};
    // The component was added before its lists were filled, so it is switched off and on to apply
    // the current state to the objects now in them.
    t->set_enabled(false);
    t->set_enabled(true);
  });
  EXPECT_FALSE(online->activeSelf());
  EXPECT_TRUE(offline->activeSelf());
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  // Waits on Connected() rather than State, as the two need not agree.
  ASSERT_TRUE(RunUntil([&] { return In(a, [] { return XRINetworkGameManager::Connected().Value(); }); }));
  EXPECT_TRUE(online->activeSelf());
  EXPECT_FALSE(offline->activeSelf());
  In(a, [&] { Gm(a).JoinLobbyByCode("NOPE00"); });  // disconnects first, then fails
  ASSERT_TRUE(RunUntil([&] { return !a.failures.empty(); }));
  // The failed join still ends the old room, so the objects must show offline although no new
  // connection was made.
  EXPECT_FALSE(online->activeSelf());
  EXPECT_TRUE(offline->activeSelf());
}

TEST_F(SharedSession, HandOriginsDriveTheOwnersNetworkedHands) {
  App& a = Add("ann");
  App& b = Add("bob");
  Connect(a, b);
  auto* localA = In(a, [] { return XRINetworkPlayer::LocalPlayer(); });
  ASSERT_NE(localA, nullptr);
  In(a, [&] {
    auto* l = engine::GameObject::Create("L");
    auto* r = engine::GameObject::Create("R");
    // The hands differ in height as well as in side, so a mix-up of left and right would be
    // noticed.
    l->transform().set_position({-0.3f, 1.2f, 0.4f});
    r->transform().set_position({0.3f, 1.1f, 0.4f});
    localA->SetHandOrigins(&l->transform(), &r->transform());
  });
  Frames(3);
  XRINetworkPlayer* annOnB = nullptr;
  // Looks for Ann's copy in Bob's app: she moves the origins, and the positions must arrive on the
  // far side.
  for (auto* p : Players(b))
    if (p->playerName() == "Ann") annOnB = p;
  ASSERT_NE(annOnB, nullptr);
  EXPECT_EQ(annOnB->leftHand->transform().position(), engine::Vector3(-0.3f, 1.2f, 0.4f));
  EXPECT_EQ(annOnB->rightHand->transform().position(), engine::Vector3(0.3f, 1.1f, 0.4f));
}

TEST_F(SharedSession, LocalNetworkHostAndJoin) {
  App& a = Add("ann");
  App& b = Add("bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  ASSERT_TRUE(ConnectLocally(a, b));
  In(b, [] { EXPECT_EQ(XRINetworkGameManager::ConnectedRoomName().Value(), "Local Room"); });
  ASSERT_TRUE(RunUntil([&] { return Players(a).size() == 2 && Players(b).size() == 2; }));
  // On the local network the host's State-based connection does not raise Connected(), just as
  // with a session made directly.
  In(a, [] { EXPECT_FALSE(XRINetworkGameManager::Connected().Value()); });
  EXPECT_EQ(State(b), ConnectionState::Connected);
  // The host leaving ends the network for its client.
  In(a, [&] { Gm(a).Disconnect(); });
  // Bob never asks to leave. His player list empties because the host is gone, and he falls back
  // to Authenticated with a toast to tell him.
  ASSERT_TRUE(RunUntil([&] { return Players(b).empty(); }));
  EXPECT_EQ(State(b), ConnectionState::Authenticated);
  EXPECT_TRUE(Has(b.toasts, "<b>Status:</b> Disconnected"));
}
