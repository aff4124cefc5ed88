#include "platform/storage/FileWriter.h"

#include "StoreFixture.h"
#include "platform/storage/ProtectedStore.h"
#include "tests/support/SlowDisk.h"

namespace {

using namespace engine;
using testing_support::SlowDisk;
using Ticket = std::shared_ptr<const WriteTicket>;

using FileWriterTest = StoreTest;

// The caller queues and polls; the disk syncs happen on the writer's own thread, and a disk that
// hangs holds up nobody but it.
TEST_F(FileWriterTest, SyncsRunOnTheWorkerAndACallerNeverWaitsForTheDisk) {
  SlowDisk disk(/*held=*/true);
  FileWriter writer;
  int heard = 0;
  const Ticket write = writer.Submit({{folder / "prefs.json", "one", true}}, [&](const WriteTicket& t) {
    EXPECT_FALSE(t.done()) << "the owner hears the outcome before the ticket reads as done";
    ++heard;
  });
  ASSERT_TRUE(disk.WaitUntilBlocked());
  for (int frame = 0; frame < 100; ++frame) writer.Poll();  // never blocks while the disk hangs
  EXPECT_FALSE(write->done());
  EXPECT_TRUE(writer.Pending());
  EXPECT_EQ(heard, 0);

  disk.Release();
  writer.Finish();
  EXPECT_TRUE(write->done());
  EXPECT_TRUE(write->ok()) << write->error();
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(writer.Pending());
  EXPECT_EQ(ReadFileBytes(folder / "prefs.json"), "one");
  EXPECT_EQ(Mode(folder / "prefs.json"), 0600u);
  ASSERT_EQ(disk.syncs().size(), 2u) << "the file and its folder";
  for (const auto& sync : disk.syncs()) EXPECT_NE(sync.thread, std::this_thread::get_id()) << sync.path;
}

// Bytes too slow to make on the frame loop (an encode) are made on the worker; a file that need
// not survive a power cut is written without syncs; what a maker throws fails its file.
TEST_F(FileWriterTest, BytesAreMadeOnTheWorkerAndAFailedMakeIsReported) {
  struct Case {
    const char* name;
    bool durable;
    std::function<std::string()> make;
    bool ok;
    std::string error;   // the outcome's text, when it failed
    std::size_t syncs;   // disk syncs made for it
  };
  const std::vector<Case> cases = {
      {"made, durable", true, [] { return std::string("picture"); }, true, "", 2},
      {"made, not durable", false, [] { return std::string("picture"); }, true, "", 0},
      {"maker throws", false, []() -> std::string { throw std::runtime_error("PNG encoding failed"); }, false,
       "PNG encoding failed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlowDisk disk;
    FileWriter writer;
    const auto owner = std::this_thread::get_id();
    std::thread::id madeOn;
    int heard = 0;
    FileWrite file;
    file.path = folder / "shot.png";
    file.durable = c.durable;
    file.make = [&] {
      madeOn = std::this_thread::get_id();
      return c.make();
    };
    std::vector<FileWrite> files;
    files.push_back(std::move(file));
    const Ticket ticket = writer.Submit(std::move(files), [&](const WriteTicket&) {
      EXPECT_EQ(std::this_thread::get_id(), owner) << "the outcome is heard on the owner's thread";
      ++heard;
    });
    writer.Settle(20);
    ASSERT_TRUE(ticket->done());
    EXPECT_EQ(heard, 1);
    EXPECT_NE(madeOn, owner);
    EXPECT_EQ(ticket->ok(), c.ok);
    EXPECT_EQ(ticket->error(), c.error);
    EXPECT_EQ(disk.syncs().size(), c.syncs);
    if (c.ok) {
      EXPECT_EQ(ReadFileBytes(folder / "shot.png"), "picture");
      EXPECT_EQ(ticket->bytesWritten(), 7u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder / "shot.png"));
    }
    std::filesystem::remove(folder / "shot.png");
    EXPECT_TRUE(FileNames().empty()) << "no temporary file left";
  }
}

// Quitting while writes are queued behind a hanging disk: the writer's end waits for them all,
// and every outcome is heard.
TEST_F(FileWriterTest, QuitWhileWritesAreQueuedLosesNothing) {
  SlowDisk disk(/*held=*/true);
  auto writer = std::make_unique<FileWriter>();
  int heard = 0;
  auto count = [&](const WriteTicket& t) { heard += t.ok() ? 1 : 100; };
  writer->Submit({{folder / "a", "first"}}, count);
  ASSERT_TRUE(disk.WaitUntilBlocked());
  writer->Submit({{folder / "a", "second"}}, count);
  writer->Submit({{folder / "b", "other"}}, count);
  {
    FileWriter::Batch together(*writer);
    writer->Submit({{folder / "c", "joined"}}, count);
  }
  std::thread quit([&] { writer.reset(); });
  disk.Release();
  quit.join();
  EXPECT_EQ(heard, 4);
  EXPECT_EQ(ReadFileBytes(folder / "a"), "second");
  EXPECT_EQ(ReadFileBytes(folder / "b"), "other");
  EXPECT_EQ(ReadFileBytes(folder / "c"), "joined");
  EXPECT_EQ(FileNames(), (std::vector<std::string>{"a", "b", "c"})) << "no temporary file left";
}

// Files of one job are put in place in order, each only after the ones before it: a store whose
// key cannot be written is not put in place (it would be unreadable), and a batch is one job.
// The folder is synced once for all of it.
TEST_F(FileWriterTest, AFileIsPutInPlaceOnlyAfterTheFilesBeforeItInItsJob) {
  ASSERT_TRUE(WriteFileAtomic(folder / "store", "old store"));
  std::filesystem::create_directories(folder / "key" / "in-the-way");  // as a full disk would fail it
  SlowDisk disk;
  FileWriter writer;
  const Ticket pair = writer.Submit({{folder / "key", "k"}, {folder / "store", "new store"}});
  Ticket first, second;
  {
    FileWriter::Batch together(writer);
    first = writer.Submit({{folder / "key", "k"}});
    second = writer.Submit({{folder / "prefs", "p"}});
  }
  const Ticket fine = writer.Submit({{folder / "other", "o"}});
  writer.Finish();
  EXPECT_FALSE(pair->ok());
  EXPECT_EQ(pair->failedFile(), folder / "key");
  EXPECT_NE(pair->error().find("key"), std::string::npos) << pair->error();
  EXPECT_EQ(ReadFileBytes(folder / "store"), "old store");
  EXPECT_FALSE(first->ok());
  EXPECT_FALSE(second->ok()) << "the batch's later file waits for the earlier one";
  EXPECT_NE(second->error().find("an earlier file"), std::string::npos) << second->error();
  EXPECT_EQ(second->failedFile(), folder / "key");
  EXPECT_FALSE(std::filesystem::exists(folder / "prefs"));
  EXPECT_TRUE(fine->ok());
  EXPECT_EQ(ReadFileBytes(folder / "other"), "o");
  EXPECT_EQ(disk.Count(folder.filename().string()), 1u) << "one folder sync for the written files";
}

// Saves queued while the disk is busy with an earlier one: only the newest bytes are written, and
// every save is told the outcome of the write that covered it.
TEST_F(FileWriterTest, QueuedRewritesOfTheSameFilesAreWrittenOnce) {
  SlowDisk disk(/*held=*/true);
  FileWriter writer;
  std::vector<Ticket> saves;
  saves.push_back(writer.Submit({{folder / "prefs.json", "0"}}));
  ASSERT_TRUE(disk.WaitUntilBlocked());
  for (const char* bytes : {"1", "2", "3"}) saves.push_back(writer.Submit({{folder / "prefs.json", bytes}}));
  const Ticket elsewhere = writer.Submit({{folder / "other", "x"}});
  disk.Release();
  writer.Finish();
  for (const Ticket& save : saves) EXPECT_TRUE(save->ok()) << save->error();
  EXPECT_TRUE(elsewhere->ok());
  EXPECT_EQ(ReadFileBytes(folder / "prefs.json"), "3");
  EXPECT_EQ(disk.Count("prefs.json"), 2u) << "the first write and the newest";
  EXPECT_EQ(disk.Count(folder.filename().string()), 2u) << "one folder sync per round";
}

// A store on a writer that hangs: its change reads back at once, the caller goes on, and a write
// that fails puts the value back as it is on disk.
TEST_F(FileWriterTest, AStoreChangeReadsBackAtOnceAndAFailedOneIsUndone) {
  FileWriter writer;
  ProtectedStore store(folder, Sink(), &writer);
  {
    SlowDisk disk(/*held=*/true);
    const Ticket set = store.BeginSet("tq_sync_token", "a-token-of-a-sign-in");
    EXPECT_EQ(store.Get("tq_sync_token"), "a-token-of-a-sign-in");
    ASSERT_TRUE(disk.WaitUntilBlocked());
    writer.Poll();
    EXPECT_FALSE(set->done());
    disk.Release();
    writer.Finish();
    EXPECT_TRUE(set->ok()) << set->error();
    EXPECT_EQ(disk.Count("protected.key"), 1u);
    EXPECT_EQ(disk.Count("protected.store"), 1u);
  }
  std::filesystem::remove(store.storeFile());
  std::filesystem::create_directories(store.storeFile() / "in-the-way");
  const Ticket failed = store.BeginSet("tq_sync_token", "another-token");
  EXPECT_EQ(store.Get("tq_sync_token"), "another-token");
  writer.Finish();
  EXPECT_FALSE(failed->ok());
  EXPECT_EQ(store.Get("tq_sync_token"), "a-token-of-a-sign-in");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("ProtectedStore: could not save the store file"), std::string::npos) << warnings[0];
}

}  // namespace
