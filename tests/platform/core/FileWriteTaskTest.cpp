#include <gtest/gtest.h>

#include <thread>

#include "platform/core/Task.h"
#include "platform/storage/FileWriter.h"
#include "platform/storage/Prefs.h"
#include "platform/storage/ProtectedStore.h"
#include "tests/support/SlowDisk.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using testing_support::SlowDisk;

namespace {

Task<bool> StoreToken(Player& p, std::string token) {
  std::shared_ptr<const WriteTicket> write = co_await p.protectedStore().BeginSet("tq_sync_token", std::move(token));
  co_return write->ok();
}

}  // namespace

// On the wall clock a disk that hangs holds up no frame: the syncs run on the player's writer
// thread, the frame loop goes on and the awaiting task resumes once the write is on disk.
TEST(FileWriteTasks, TheFrameLoopGoesOnWhileTheDiskHangsAndNeverSyncsItself) {
  auto o = testing_support::TestOptions("slowdisk");
  o.simulatedClock = false;
  auto p = testing_support::MakePlayer(o);
  p->Boot();
  SlowDisk disk(/*held=*/true);
  Task<bool> stored = [&] {
    PlayerScope s(*p);
    return StoreToken(*p, "a-token-of-a-sign-in");
  }();
  ASSERT_TRUE(disk.WaitUntilBlocked());
  const int before = p->frameTime().frameCount;
  p->RunFrames(30);
  EXPECT_EQ(p->frameTime().frameCount, before + 30) << "frames went on while the disk hung";
  EXPECT_FALSE(stored.IsCompleted());

  disk.Release();
  ASSERT_TRUE(p->RunUntil([&] { return stored.IsCompleted(); }, 20));
  EXPECT_TRUE(stored.TakeResult());
  ASSERT_FALSE(disk.syncs().empty());
  for (const auto& sync : disk.syncs())
    EXPECT_NE(sync.thread, std::this_thread::get_id()) << "the frame thread synced " << sync.path;
}

// The simulated clock lets a queued write settle before time moves on, so a test sees it done in
// the next frame, as it sees a web request.
TEST(FileWriteTasks, OnTheSimulatedClockAWriteSettlesBeforeTheNextFrame) {
  auto p = testing_support::MakePlayer("settle");
  p->Boot();
  Task<bool> stored = [&] {
    PlayerScope s(*p);
    return StoreToken(*p, "a-token-of-a-sign-in");
  }();
  p->Step();
  ASSERT_TRUE(stored.IsCompleted());
  EXPECT_TRUE(stored.TakeResult());
}

// An app that quits while its writes wait behind a hanging disk: the player's end finishes them,
// and the next start reads every value.
TEST(FileWriteTasks, QuitWhileAWriteIsQueuedLosesNothing) {
  auto o = testing_support::TestOptions("quitwrite");
  o.simulatedClock = false;
  auto p = testing_support::MakePlayer(o);
  p->Boot();
  {
    SlowDisk disk(/*held=*/true);
    {
      PlayerScope s(*p);
      p->protectedStore().BeginSet("tq_sync_token", "a-token-of-a-sign-in");
      p->prefs().SetString("tq_display_name", "Ann");
      p->prefs().BeginSave();
      p->prefs().SetString("tq_role", "mentor");  // changed after the last save: saved on the way out
    }
    ASSERT_TRUE(disk.WaitUntilBlocked());
    p->Quit();
    std::thread quit([&] { p.reset(); });
    disk.Release();
    quit.join();
  }
  auto again = testing_support::MakePlayer(o);
  EXPECT_EQ(again->protectedStore().Get("tq_sync_token"), "a-token-of-a-sign-in");
  EXPECT_EQ(again->prefs().GetString("tq_display_name"), "Ann");
  EXPECT_EQ(again->prefs().GetString("tq_role"), "mentor");
}
