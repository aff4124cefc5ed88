// The player's own files in its data folder: the log is private to the user, and what an
// interrupted write left there is gone by the time the player starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Log.h"
#include "tests/support/TestPlayer.h"

namespace {

namespace fs = std::filesystem;

unsigned Mode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(DataFolder, LogFileIsPrivateAndOnlyARegularFile) {
  const fs::path dir = testing_support::FreshDir("logfile");
  {
    engine::Log log;
    ASSERT_TRUE(log.OpenFile(dir / "new.log"));
    log.Info("line");
  }
  EXPECT_EQ(Mode(dir / "new.log"), 0600u);

  std::ofstream(dir / "old.log") << "earlier run\n";
  fs::permissions(dir / "old.log", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read);
  {
    engine::Log log;
    ASSERT_TRUE(log.OpenFile(dir / "old.log"));
    log.Info("appended");
  }
  EXPECT_EQ(Mode(dir / "old.log"), 0600u);

  // A FIFO in its place is refused at once rather than blocking the start until a reader comes.
  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
  engine::Log log;
  EXPECT_FALSE(log.OpenFile(dir / "fifo.log"));
  fs::remove_all(dir);
}

TEST(DataFolder, PlayerStartRemovesWhatAKilledWriteLeft) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  engine::PlayerOptions o = testing_support::TestOptions("leftovers");
  const fs::path data = o.dataDir;
  fs::create_directories(data / "updates");
  std::ofstream(data / ("prefs.json.tmp-" + std::to_string(gone) + "-0")) << "{";
  std::ofstream(data / "updates" / "tarvel-vr-update.apk.part") << "PK";
  std::ofstream(data / "prefs.json") << R"({"format":1,"entries":[]})";
  {
    auto player = testing_support::MakePlayer(std::move(o));
    EXPECT_TRUE(player->log().Contains("Removed 2 temporary file(s)"));
    EXPECT_FALSE(fs::exists(data / ("prefs.json.tmp-" + std::to_string(gone) + "-0")));
    EXPECT_FALSE(fs::exists(data / "updates" / "tarvel-vr-update.apk.part"));
    EXPECT_TRUE(fs::exists(data / "prefs.json"));
  }
  fs::remove_all(data);
}

}  // namespace
