/*
 * Boots players over a data directory and drives the static hold through them, checking which
 * parts of it reach the stored prefs and which last only as long as the process. The hold has no
 * instance here, so a PlayerScope is opened before the first Hold or AuthSession call. Being held
 * depends on the remembered code and on who is signed in, so the tests store a session before they
 * remember a workplace.
 */
#include <gtest/gtest.h>

#include "app/session/TarvelWorkplaceHold.h"
#include "app/signin/AuthSession.h"
#include "platform/storage/Prefs.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using Tarvel::Auth::AuthSession;
using Hold = Tarvel::Session::TarvelWorkplaceHold;

namespace {

// The caller picks the directory, so a second player can boot on the data the first one left.
std::unique_ptr<Player> Boot(const std::filesystem::path& dir) {
  auto o = testing_support::TestOptions("hold");
  o.dataDir = dir;
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  return p;
}

}  // namespace

TEST(WorkplaceHold, RememberedWorkplaceSurvivesARestartForItsUserOnly) {
  auto dir = testing_support::FreshDir("hold");
  {
    // This player and its scope end with the block, before the next one boots on the same
    // directory.
    auto p = Boot(dir);
    PlayerScope s(*p);
    AuthSession::Store("a-token-long-enough", "client-a", "A", "worker");
    Hold::Remember("  ab12cd ", true, "ses_1", "client-a");
    EXPECT_EQ(Hold::Code(), "AB12CD");
    EXPECT_TRUE(Hold::IsHost());
    EXPECT_TRUE(Hold::IsHeld());
    // Forget disarms, so without the Arm the second Remember would be ignored. It also moves the
    // counter to 1, which gives the 0 after the restart its meaning.
    Hold::Forget();
    Hold::Arm();
    Hold::Remember("ab12cd", true, "ses_1", "client-a");
    EXPECT_EQ(Hold::Generation(), 1);
  }
  auto p = Boot(dir);
  PlayerScope s(*p);
  // A new process: the stored part is back, the counter and the arm are fresh.
  EXPECT_TRUE(Hold::IsHeld());
  EXPECT_EQ(Hold::Code(), "AB12CD");
  EXPECT_EQ(Hold::SessionId(), "ses_1");
  EXPECT_TRUE(Hold::IsHost());
  EXPECT_EQ(Hold::Generation(), 0);
  EXPECT_TRUE(Hold::Accepting());

  // Another user on the device: not held, but nothing is lost until a Forget.
  AuthSession::Store("b-token-long-enough", "client-b", "B", "worker");
  EXPECT_FALSE(Hold::IsHeld());
  EXPECT_EQ(Hold::Code(), "AB12CD");
  AuthSession::Clear();
  EXPECT_FALSE(Hold::IsHeld());
}

TEST(WorkplaceHold, ForgetDisarmsAndMovesTheGeneration) {
  auto p = Boot(testing_support::FreshDir("hold"));
  PlayerScope s(*p);
  AuthSession::Store("a-token-long-enough", "client-a", "A", "worker");
  Hold::Remember("ab12cd", false, "", "client-a");
  EXPECT_FALSE(Hold::IsHost());
  Hold::Forget();
  // Forgetting when nothing is stored still counts.
  Hold::Forget();
  EXPECT_EQ(Hold::Generation(), 2);
  EXPECT_FALSE(Hold::Accepting());
  for (const char* key : {Hold::CodeKey, Hold::HostKey, Hold::SessionKey, Hold::WhoKey}) {
    EXPECT_FALSE(p->prefs().HasKey(key)) << key;
  }
  Hold::Remember("ab12cd", true, "ses", "client-a");  // a late connect after the forget
  EXPECT_FALSE(Hold::IsHeld());
  EXPECT_EQ(Hold::Code(), "");

  Hold::Arm();
  // A code that is not blank is stored if it comes with a client, but it counts as held only at
  // six characters. The escaped literals are split because B and C are hex digits and would
  // otherwise join the escape.
  struct Case {
    std::string code, clientId;
    bool stored, held;
  } cases[] = {
      {"   ", "client-a", false, false},
      {"ab12cd", "", false, false},
      {"ab12c", "client-a", true, false},
      {"ab12cde", "client-a", true, false},
      {"\xC3\x84" "BC12", "client-a", true, false},  // ÄBC12: five characters in six bytes
      {"\xC3\x84" "BC123", "client-a", true, true},
      {"AB12CD", "client-a", true, true},
  };
  // Each round starts cleared and armed, so a key found afterwards was written by that round's
  // Remember.
  for (auto& c : cases) {
    Hold::Forget();
    Hold::Arm();
    Hold::Remember(c.code, true, "", c.clientId);
    EXPECT_EQ(p->prefs().HasKey(Hold::CodeKey), c.stored) << c.code;
    EXPECT_EQ(Hold::IsHeld(), c.held) << c.code;
  }
}
