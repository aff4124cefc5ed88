// The faults the session and game managers would otherwise have, each held down.
#include <stdexcept>

#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/Utils.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"
#include "tests/support/Await.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::services::SessionOp;
using Reason = engine::services::SessionServiceException::Reason;

namespace {

// Adds a way to wait for an asynchronous result while all apps keep stepping.
class Mended : public MultiplayerTest {
 protected:
  // Steps every app one frame at a time until the task is done, with 2000 as the limit. The task
  // must be started inside the app's scope, so callers wrap the starting call in In and pass the
  // result here.
  template <class T>
  T Await(App& a, engine::Task<T> task) {
    return testing_support::AwaitStepping([&] { Frames(1); }, *a.player, std::move(task), 2000);
  }
};

}  // namespace

TEST_F(Mended, QuickJoinInsideJoinLobbyWithoutSessionFailsCleanly) {
  App& a = Add("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  // Not the service's own kind: the query is not retried and the quick join gives up.
  sessions->FailNext(SessionOp::Query, std::make_exception_ptr(std::runtime_error("socket closed")));
  auto* sm = Gm(a).sessionManager();
  // With neither a session nor a code, JoinLobby falls back to a quick join, which here hits the
  // injected query error. The caller must get null and exactly one failure message, not an
  // exception.
  auto joined = Await(a, In(a, [&] { return sm->JoinLobby(std::nullopt, ""); }));
  EXPECT_EQ(joined, nullptr);
  EXPECT_EQ(a.failures, (std::vector<std::string>{"Failed to Join Lobby."}));
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Error, "socket closed"));
}

// A failed quick join must report its own outcome. With a session already current, returning that
// one would make the failure look like a success.
TEST_F(Mended, QuickJoinNeverReturnsAnOlderSession) {
  App& a = Add("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  auto* sm = Gm(a).sessionManager();
  auto older = Await(a, In(a, [&] { return sm->CreateSession("Old", false, 4); }));
  ASSERT_NE(older, nullptr);
  sessions->FailNext(SessionOp::Query, std::make_exception_ptr(std::runtime_error("socket closed")));
  auto result = Await(a, In(a, [&] { return sm->QuickJoinLobby(); }));
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(sm->currentSession(), older);  // still current, just not this call's result
}

// A connect that fails after its retries must put the state back to Authenticated; if it stayed at
// connecting, later attempts would be turned away.
TEST_F(Mended, QuickJoinWhoseQueryGivesUpDoesNotStayConnecting) {
  App& a = Add("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  // Three failures use up all three attempts: the first two each log a retry and the third gives
  // up, so the query count is 3.
  sessions->FailNext(SessionOp::Query, Reason::Other, "busy", 3);
  In(a, [&] { Gm(a).QuickJoinLobby(); });
  ASSERT_TRUE(RunUntil([&] { return !a.failures.empty(); }, 400));
  EXPECT_EQ(a.failures, (std::vector<std::string>{"Failed to connect to lobby."}));
  EXPECT_EQ(sessions->calls(SessionOp::Query), 3);
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Warning, "retrying (1/3)"));
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Warning, "retrying (2/3)"));
  EXPECT_EQ(State(a), ConnectionState::Authenticated);
  // The next connect is accepted.
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  EXPECT_TRUE(RunUntil([&] { return State(a) == ConnectionState::Connected; }));
  // The successful second connect adds no failure, so the single message still belongs to the
  // quick join.
  EXPECT_EQ(a.failures.size(), 1u);
}

// Destroying the manager in the middle of a connect must end that connect quietly: no connected
// flag, no unhandled error and no quit.
TEST_F(Mended, DestroyedManagerSkipsTheRestOfItsConnect) {
  App& a = Add("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  // The delay keeps the creation pending when the manager is destroyed in the same call. The 72
  // frames below are one second, so the answer arrives well after the manager is gone.
  sessions->SetDelay(SessionOp::Create, 0.5);
  In(a, [&] {
    Gm(a).CreateNewLobby("Room1", false, 4);
    engine::Object::Destroy(&Gm(a).gameObject());
  });
  Frames(72);
  In(a, [] { EXPECT_FALSE(XRINetworkGameManager::Connected().Value()); });
  EXPECT_FALSE(a.player->log().Contains(engine::LogLevel::Error, "Unhandled"));
  EXPECT_FALSE(a.player->quitRequested());
}

// A player's name comes from the other side and is shown in rich text, so its tags must reach the
// toast as plain characters while the toast's own bold tags still work.
TEST_F(Mended, PeerNamesCannotRestyleToasts) {
  App& a = Add("ann");
  App& b = Add("eve");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  In(b, [] { XRINetworkGameManager::LocalPlayerName().set_Value("<size=200>Eve</size>"); });
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  ASSERT_TRUE(RunUntil([&] { return State(a) == ConnectionState::Connected; }));
  std::string code = In(a, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
  In(b, [&] { Gm(b).JoinLobbyByCode(code); });
  ASSERT_TRUE(RunUntil([&] { return Players(a).size() == 2; }));
  Frames(3);
  // Each '<' from the name is followed by a zero-width space, which breaks the tag without
  // changing how the name looks.
  EXPECT_TRUE(Has(a.toasts, "<b><\xE2\x80\x8Bsize=200>Eve<\xE2\x80\x8B/size></b> joined"));
}

// Pins the results at the edges where plain C++ arithmetic would be undefined or of the wrong
// sign.
TEST(UtilsTest, ArithmeticHelpersHaveDefinedValuesEverywhere) {
  struct {
    // The result takes the sign of the divisor: -1 mod 5 is 4 and 3 mod -5 is -2. A zero divisor
    // gives 0. The last case is the smallest int by -1, whose built-in remainder overflows; it is
    // written as a subtraction because its magnitude does not fit an int literal.
    int a, b, want;
  } mods[] = {{7, 5, 2}, {-1, 5, 4}, {-5, 5, 0}, {3, -5, -2}, {5, 0, 0}, {-2147483647 - 1, -1, 0}};
  for (auto& m : mods) EXPECT_EQ(Utils::RealMod(m.a, m.b), m.want) << m.a << " mod " << m.b;
  struct {
    // 11, 12 and 13 take "th" despite their last digit, and so do 111 and 112. Zero and negative
    // numbers have no ordinal and come back as the number itself.
    int n;
    const char* want;
  } ordinals[] = {{1, "st"}, {2, "nd"}, {3, "rd"}, {4, "th"}, {11, "th"}, {12, "th"}, {13, "th"},
                  {21, "st"}, {22, "nd"}, {101, "st"}, {111, "th"}, {112, "th"}, {0, "0"}, {-3, "-3"}};
  for (auto& o : ordinals) EXPECT_EQ(Utils::GetOrdinal(o.n), o.want) << o.n;
  EXPECT_FLOAT_EQ(Utils::GetPercentOfValueBetweenTwoValues(0, 10, 2.5f), 0.25f);
  EXPECT_FLOAT_EQ(Utils::GetPercentOfValueBetweenTwoValues(0, 10, 15), 1.0f);
  EXPECT_FLOAT_EQ(Utils::GetPercentOfValueBetweenTwoValues(0, 10, -5), 0.0f);
  // Equal bounds leave no range to divide by, and the answer is 0.
  EXPECT_FLOAT_EQ(Utils::GetPercentOfValueBetweenTwoValues(3, 3, 3), 0.0f);
  EXPECT_EQ(Utils::EscapeRichText("Ann Marie-Li"), "Ann Marie-Li");
}

// The level is the lowest severity that still gets through: 0 lets all three kinds pass, 2 only
// errors and 3 nothing.
TEST(UtilsTest, LogLevelFilter) {
  auto p = testing_support::MakePlayer("log");
  p->Boot();
  engine::PlayerScope s(*p);
  struct {
    int level;
    bool info, warning, error;
  } cases[] = {{0, true, true, true}, {1, false, true, true}, {2, false, false, true}, {3, false, false, false}};
  for (auto& c : cases) {
    p->log().Clear();
    Utils::s_LogLevel() = c.level;
    Utils::Log("i", 0);
    Utils::LogWarning("w");
    Utils::LogError("e");
    // A message logged with a level outside the known ones is dropped at every setting, even the
    // most open.
    Utils::Log("x", 7);
    std::string prefix = Utils::k_LogPrefix;
    EXPECT_EQ(p->log().Contains(engine::LogLevel::Info, prefix + "i"), c.info) << c.level;
    EXPECT_EQ(p->log().Contains(engine::LogLevel::Warning, prefix + "w"), c.warning) << c.level;
    EXPECT_EQ(p->log().Contains(engine::LogLevel::Error, prefix + "e"), c.error) << c.level;
    EXPECT_FALSE(p->log().Contains(prefix + "x"));
  }
}

// Follows one toast through fade in, hold, restart, a stop of scaled time and fade out, counting
// 72 frames as a second.
TEST(ToastTest, FadesHoldsOnScaledTimeAndRestarts) {
  auto o = testing_support::TestOptions("toast");
  o.scenes.emplace_back("Test", [] { BuildPlayerHudNotification(); });
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  engine::PlayerScope s(*p);
  auto* toast = PlayerHudNotification::Instance();
  ASSERT_NE(toast, nullptr);
  // A second toast refuses to be the instance.
  auto* second = engine::GameObject::Create("Second")->AddComponent<PlayerHudNotification>();
  EXPECT_FALSE(second->enabled());
  EXPECT_TRUE(p->log().Contains(engine::LogLevel::Error, "Instance is not null for PlayerHudNotification."));
  p->Step();
  EXPECT_FALSE(toast->panelShown());
  toast->ShowText("one", 3);
  p->RunFrames(20);  // 0.28 s: fully in
  EXPECT_GE(toast->alpha(), 1.0f);
  // The panel's opacity group (found among the children) carries the fade, kept in 0..1.
  auto* group = toast->GetComponentInChildren<engine::ui::CanvasGroup>(true);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->alpha, 1.0f);
  p->RunFrames(72 * 2);
  // About 2.3 s have gone by since the first text. Two more seconds would pass the first toast's 3
  // s, so the panel still showing then proves that the time was restarted.
  toast->ShowText("two", 3);  // during the hold: new text, full time again
  EXPECT_EQ(toast->text(), "two");
  p->RunFrames(72 * 2);
  EXPECT_TRUE(toast->panelShown());
  // With the time scale at 0, five seconds of frames use up none of the hold. Once it is 1 again,
  // two more seconds make four in total, enough for the 3 s and the fade out.
  engine::Time::set_timeScale(0);
  p->RunFrames(72 * 5);
  EXPECT_TRUE(toast->panelShown());  // frozen while time stands still
  engine::Time::set_timeScale(1);
  p->RunFrames(72 * 2);
  EXPECT_FALSE(toast->panelShown());
  EXPECT_LE(toast->alpha(), 0.0f);
  EXPECT_EQ(group->alpha, 0.0f);
}
