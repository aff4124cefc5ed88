/*
 * Checks whole-file writes, reads and the clean-up of leftover temporary files against a real
 * folder. A write either puts all the new bytes in place or fails and leaves the old file as it
 * was, with no temporary file beside it. The failures are provoked through the operating system: a
 * folder in the way, a file size limit and a folder without write permission.
 */
#include "platform/storage/AtomicFile.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StoreFixture.h"

namespace {

using namespace engine;
using Names = std::vector<std::string>;

using AtomicFile = StoreTest;

TEST_F(AtomicFile, WritesReplacesAndReadsBack) {
  const auto path = folder / "a" / "b" / "data.bin";
  // The length is given because the text holds a zero byte: 3 + 1 + 3 + 1 = 8. Without it the
  // string would end after "one".
  const std::string bytes("one\0two\xFF", 8);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(path, bytes, &error)) << error;
  EXPECT_EQ(ReadFileBytes(path), bytes);
  ASSERT_TRUE(WriteFileAtomic(path, "second"));
  EXPECT_EQ(ReadFileBytes(path), "second");
  ASSERT_TRUE(WriteFileAtomic(path, ""));
  // An empty file reads as an empty string, while a missing one reads as nullopt; callers can tell
  // the two apart.
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1) << "temp file left";

  EXPECT_EQ(ReadFileBytes(folder / "missing"), std::nullopt);
  EXPECT_EQ(ReadFileBytes(folder / "a"), std::nullopt);  // a folder
}

// What a killed write leaves (its temporary copy, a cut download) goes at the next start; a
// temporary file of a process still running, and files that only look alike, stay.
TEST_F(AtomicFile, LeftoversOfKilledWritesAreRemoved) {
  // Yields the id of a process that has certainly ended. The child leaves through _exit so that it
  // runs none of the test program's exit handlers, and the parent reaps it, since an unreaped
  // child still counts as existing.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // The parent of the test process is still running, so it serves as the living owner of a
  // temporary file.
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
  const Names leftovers = {"prefs.json.tmp-" + dead + "-3", "TarvelAudio/Welcome.wav.tmp-" + dead + "-0",
                           "updates/tarvel-vr-update.apk.part"};
  // Near misses: a live process id, a suffix that is no number, a process id without the second
  // number, and "part" without a dot before it.
  const Names kept = {"prefs.json", "protected.store.tmp-" + alive + "-1", "notes.tmp-x", "a.tmp-12", "part",
                      "TarvelAudio/Welcome.wav"};
  for (const auto& names : {leftovers, kept})
    for (const auto& name : names) ASSERT_TRUE(WriteFileAtomic(folder / name, "x")) << name;
  EXPECT_EQ(RemoveLeftoverTemporaries(folder), leftovers.size());
  for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

TEST_F(AtomicFile, OnlyRegularFilesAreRead) {
  const auto fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Starts with a value, so nullopt afterwards proves that the read ran and returned.
  std::optional<std::string> read = "unset";
  // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang.
  EXPECT_TRUE(EndsWithoutBlocking(fifo, [&] { read = ReadFileBytes(fifo); }));
  EXPECT_EQ(read, std::nullopt);
  EXPECT_EQ(ReadPrivateFile(fifo), std::nullopt);
  // A device that would read as empty if it were opened like a file; nullopt shows it is refused
  // instead.
  EXPECT_EQ(ReadFileBytes("/dev/null"), std::nullopt);
}

TEST_F(AtomicFile, OwnerOnlyEvenWhenReplacingAnOpenFile) {
  const auto path = folder / "secret";
  ASSERT_TRUE(WriteFileAtomic(path, "x"));
  // Opens the old file to everyone, so 0600 below can't be a mode carried over from it.
  std::filesystem::permissions(path, std::filesystem::perms::all);
  ASSERT_TRUE(WriteFileAtomic(path, "y", nullptr, /*ownerOnly=*/true));
  EXPECT_EQ(Mode(path), 0600u);
}

TEST_F(AtomicFile, TargetThatIsAFolderFailsAndLeavesNoTempFile) {
  std::filesystem::create_directories(folder / "target" / "inside");
  std::string error;
  EXPECT_FALSE(WriteFileAtomic(folder / "target", "bytes", &error));
  EXPECT_NE(error.find("target"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(folder / "target" / "inside"));
  EXPECT_EQ(FileNames(), Names{"target"});
}

TEST_F(AtomicFile, FailedWriteKeepsTheOldFile) {
  const auto path = folder / "store";
  ASSERT_TRUE(WriteFileAtomic(path, "old contents"));

  // A file size limit makes the write itself fail part way, like a full disk.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when the limit is passed; ignored, it lets the write
  // return an error instead.
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again without privileges. The 4096 bytes
  // below pass 1024 part way through.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  // The result is only stored here and checked once limit and signal are restored, so that test
  // output isn't subject to the limit.
  const bool written = WriteFileAtomic(path, std::string(4096, 'n'), &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFileBytes(path), "old contents");
  EXPECT_EQ(FileNames(), Names{"store"});
}

TEST_F(AtomicFile, ReadOnlyFolderKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const auto path = folder / "store";
  ASSERT_TRUE(WriteFileAtomic(path, "old"));
  // Without write permission no file can be created or renamed in the folder, yet the old one can
  // still be opened and read.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(WriteFileAtomic(path, "new"));
  EXPECT_EQ(ReadFileBytes(path), "old");
}

}  // namespace
