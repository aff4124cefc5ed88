/*
 * Checks that the signed-in identity survives sudden process death, that quitting goes through the
 * activity, and that the intro can be hidden or aborted for the lobby. The identity tests fork a
 * child on the same options as the parent; the child reports through its exit code or the signal
 * that ended it, and the parent then builds a fresh player to read what reached the disk. The
 * remaining tests boot a player in this process and look at its activity calls, scene objects and
 * log. PlayerScope selects the player that the static calls act on.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/signin/AuthSession.h"
#include "app/signin/TarvelAppExit.h"
#include "app/intro/TarvelEarthLanding360.h"
#include "app/intro/TarvelEarthSplash.h"
#include "platform/android/Android.h"
#include "platform/ui/Canvas.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using Tarvel::Auth::AuthSession;

TEST(AuthSession, SignedInMeansATokenOfEightOrMoreAndASignOutSurvivesACrashOnceReported) {
  auto o = testing_support::TestOptions("auth");
  {
    // The block ends this player before the fork, so the child has to load the identity from
    // storage and does not inherit a live player.
    auto p = testing_support::MakePlayer(o);
    PlayerScope s(*p);
    EXPECT_EQ(AuthSession::Role(), "worker");
    // Seven characters, one short of the minimum: the token does not count as a sign-in. The next
    // call uses eight and does.
    AuthSession::Store("1234567", "c", "n", "");
    EXPECT_FALSE(AuthSession::IsAuthenticated());
    EXPECT_EQ(AuthSession::Role(), "worker");
    AuthSession::Store("12345678", "client-9", "Ann \"A\"", "mentor");
    EXPECT_TRUE(AuthSession::IsAuthenticated());
    EXPECT_TRUE(p->log().Contains("[Tarvel] Auth stored for client client-9 (Ann \"A\")"));
  }
  // A restart that signs out and crashes as soon as the sign-out is reported: a child process
  // that ends without any destructor running, so nothing is saved on the way out.
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto p = testing_support::MakePlayer(o);
    // A failed expectation in the child would not reach the parent's test result, so the checks
    // are gathered in one flag that becomes the exit code.
    bool ok = false;
    {
      PlayerScope s(*p);
      ok = AuthSession::IsAuthenticated() && AuthSession::Role() == "mentor";
      AuthSession::Clear();
      // Signed out at once; reported once it is on disk.
      ok = ok && !AuthSession::IsAuthenticated() && AuthSession::ClientId().empty() &&
           AuthSession::DisplayName().empty() && AuthSession::Role() == "worker";
    }
    // The sign-out is already visible in memory here. Frames must run until the log line appears,
    // because that line is the promise that the disk has it too.
    ok = ok && p->RunUntil([&] { return p->log().Contains("[Tarvel] Auth cleared"); }, 10);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An exit code can be read only from a child that ended normally, so this comes before
  // WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the restarted instance read the identity and cleared it";
  auto p = testing_support::MakePlayer(o);
  PlayerScope s(*p);
  EXPECT_FALSE(AuthSession::IsAuthenticated()) << "the sign-out survived the crash";
  EXPECT_EQ(AuthSession::ClientId(), "");
}

// The identity is on disk once "Auth stored" is said: a process killed the moment it says so
// (on the wall clock, so nothing settles first) starts signed in again. The frame loop went on
// while it was written.
TEST(AuthSession, AStoreReportedIsKeptByAProcessKilledRightAfter) {
  auto o = testing_support::TestOptions("authkill");
  o.simulatedClock = false;
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto p = testing_support::MakePlayer(o);
    p->Boot();
    // Calling the lambda at once starts the store inside a scope that closes again before the
    // frames run.
    Task<bool> stored = [&] {
      PlayerScope s(*p);
      return AuthSession::StoreAsync("a-token-of-a-sign-in", "client-7", "Ann", "mentor");
    }();
    bool early = false;
    {
      PlayerScope s(*p);
      // Before a frame has run, the store may neither count as signed in nor be reported. Either
      // one would mean it was announced ahead of the write.
      early = AuthSession::IsAuthenticated() || p->log().Contains("Auth stored");
    }
    p->RunUntil([&] { return stored.IsCompleted(); }, 20);
    // A broken expectation leaves by a normal exit, which the parent tells apart from the intended
    // SIGKILL. That signal cannot be caught, so no destructor or exit handler gets a chance to
    // save anything.
    if (early || !stored.IsCompleted() || !stored.TakeResult() ||
        !p->log().Contains("[Tarvel] Auth stored for client client-7 (Ann)"))
      ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status) << " before its kill";
  auto p = testing_support::MakePlayer(o);
  PlayerScope s(*p);
  EXPECT_TRUE(AuthSession::IsAuthenticated());
  EXPECT_EQ(AuthSession::SyncToken(), "a-token-of-a-sign-in");
  EXPECT_EQ(AuthSession::ClientId(), "client-7");
  EXPECT_EQ(AuthSession::DisplayName(), "Ann");
  EXPECT_EQ(AuthSession::Role(), "mentor");
}

TEST(AppExit, QuitsThroughTheActivityEvenWhenItFails) {
  auto p = testing_support::MakePlayer("exit");
  p->Boot();
  PlayerScope s(*p);
  Tarvel::Auth::TarvelAppExit::QuitApp("");
  EXPECT_TRUE(p->log().Contains("[Tarvel] Exit app — user"));
  EXPECT_EQ(android::CurrentActivity().calls, (std::vector<std::string>{"finishAffinity", "finishAndRemoveTask"}));
  EXPECT_TRUE(p->quitRequested());
  EXPECT_EQ(p->exitCode(), 0);

  auto q = testing_support::MakePlayer("exit2");
  q->Boot();
  // The inner scope makes the second player current, so the activity armed to fail below is that
  // player's and not the first one's.
  PlayerScope s2(*q);
  android::CurrentActivity().failNext = true;
  Tarvel::Auth::TarvelAppExit::QuitApp("lobby EXIT");
  // The failing call becomes a warning, and the quit request still follows. A device that refuses
  // to finish the activity therefore cannot keep the app open.
  EXPECT_TRUE(q->log().Contains(LogLevel::Warning, "[Tarvel] finishAffinity: "));
  EXPECT_TRUE(android::CurrentActivity().calls.empty()) << "the remaining call is skipped";
  EXPECT_TRUE(q->quitRequested());
}

TEST(IntroSignal, HideAllLoginUiSparesLobbyAndIntroCanvases) {
  auto p = testing_support::MakePlayer("hide");
  p->Boot();
  PlayerScope s(*p);
  auto canvas = [](const std::string& name) {
    auto* go = GameObject::Create(name);
    go->AddComponent<ui::Canvas>();
    return go;
  };
  struct Row {
    const char* name;
    bool activeAfter;
  };
  // A spared name part outweighs "Login": MyLandingCaptionLogin stays active while OldLoginBoard
  // is hidden. "Lobby" alone does not spare a canvas, as Tarvel_LobbyCanvas shows.
  std::vector<Row> rows = {{"LoginCanvas", false},          {"TQ_LobbyOverlay", true},   {"WorldCastLoginPanel", true},
                           {"OldLoginBoard", false},        {"Tarvel_LobbyCanvas", false}, {"Connection Canvas", false},
                           {"TQ_EarthSplash", false},       {"MyLandingCaptionLogin", true}, {"Plain", true},
                           {"NetworkConnectionPanel", false}};
  std::vector<GameObject*> made;
  for (auto& r : rows) made.push_back(canvas(r.name));
  // Taken while the canvas is still active, so the last check needs no lookup of a hidden object.
  auto* inactiveLogin = GameObject::Find("LoginCanvas");
  Tarvel::UI::TarvelEarthLanding360::HideAllLoginUi(true);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(made[i]->activeSelf(), rows[i].activeAfter) << rows[i].name;
  Tarvel::UI::TarvelEarthLanding360::HideAllLoginUi(false);
  EXPECT_FALSE(inactiveLogin->activeSelf()) << "false changes nothing";
}

TEST(IntroSignal, AbortTwiceMarksCompleteAgainAndDestroysNothingMore) {
  auto p = testing_support::MakePlayer("abort");
  p->Boot();
  PlayerScope s(*p);
  int completed = 0;
  Tarvel::UI::TarvelEarthSplash::Completed().Connect([&] { ++completed; });
  // Gives the first abort both a splash object and a landing component to destroy. The second
  // finds neither, yet must still signal completion, hence the count of two.
  GameObject::Create("TQ_EarthSplash");
  GameObject::Create("Intro")->AddComponent<Tarvel::UI::TarvelEarthLanding360>();
  Tarvel::UI::TarvelEarthLanding360::AbortForLobby("first");
  Tarvel::UI::TarvelEarthLanding360::AbortForLobby("second");
  EXPECT_EQ(completed, 2);
  EXPECT_TRUE(Tarvel::UI::TarvelEarthLanding360::IntroDone());
  EXPECT_EQ(GameObject::Find("TQ_EarthSplash"), nullptr);
  EXPECT_EQ(FindObjectOfType<Tarvel::UI::TarvelEarthLanding360>(true), nullptr);
  EXPECT_TRUE(p->log().Contains("[Tarvel Landing] AbortForLobby — second"));
}
