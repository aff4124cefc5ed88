/*
 * Exercises a store that keeps its values encrypted in one file under a key held in another, both
 * in the same folder. Tests write through one instance and read through a new one, so each
 * reopening has to load the key first and then open the store with it. Either file may be lost,
 * damaged, or replaced by a link, a FIFO or a directory; the store is then expected to warn, carry
 * on empty and accept new values, while a failed write must leave the old values in place. The
 * shared token is searched for in warnings and in the raw bytes on disk.
 */
#include "platform/storage/ProtectedStore.h"

#include "StoreFixture.h"

namespace {

using namespace engine;

// A long, distinctive text, so that finding it in a warning or a file cannot be chance.
constexpr const char* kToken = "sync-token-5f1c9a0b7e2d4c38";

class ProtectedStoreTest : public StoreTest {
 protected:
  void ExpectNoWarningHoldsTheToken() const {
    for (const std::string& warning : warnings) EXPECT_EQ(warning.find(kToken), std::string::npos) << warning;
  }
};

TEST_F(ProtectedStoreTest, ValuesSurviveANewInstanceAndAreNeverOnDiskInTheClear) {
  // The length is passed because the first byte is null; without it the string would be empty.
  const std::string binary("\0\x01\xFF", 3);
  {
    ProtectedStore store(folder, Sink());
    EXPECT_FALSE(store.Has("tq_sync_token"));
    // Get gives an empty string for a missing key, so only Has can tell that apart from a stored
    // empty value, as "empty" shows further down.
    EXPECT_EQ(store.Get("tq_sync_token"), "");
    ASSERT_TRUE(store.Set("tq_sync_token", "first"));
    ASSERT_TRUE(store.Set("tq_sync_token", kToken));
    ASSERT_TRUE(store.Set("bytes", binary));
    ASSERT_TRUE(store.Set("empty", ""));
    ASSERT_TRUE(store.Set("gone", "x"));
    ASSERT_TRUE(store.Delete("gone"));
    // Deleting a key that was never set counts as success.
    EXPECT_TRUE(store.Delete("never there"));
  }
  ProtectedStore store(folder, Sink());
  EXPECT_EQ(store.Get("tq_sync_token"), kToken);
  EXPECT_EQ(store.Get("bytes"), binary);
  EXPECT_TRUE(store.Has("empty"));
  EXPECT_FALSE(store.Has("gone"));
  EXPECT_TRUE(warnings.empty());

  // This covers the key file as well as the store file. The name of the entry must be hidden too,
  // not just its value.
  const std::string disk = AllBytes();
  EXPECT_EQ(disk.find(kToken), std::string::npos);
  EXPECT_EQ(disk.find("tq_sync_token"), std::string::npos);
  EXPECT_EQ(Mode(store.keyFile()), 0600u);
  EXPECT_EQ(Mode(store.storeFile()), 0600u);
}

TEST_F(ProtectedStoreTest, EveryWriteUsesAFreshNonce) {
  ProtectedStore store(folder, Sink());
  ASSERT_TRUE(store.Set("k", kToken));
  const auto first = ReadFileBytes(store.storeFile());
  // The same value goes in again, so with an equal plaintext and key only a new nonce changes the
  // bytes. It also means that Set has to write even when the value stays the same, unlike Prefs,
  // which skips such a save.
  ASSERT_TRUE(store.Set("k", kToken));
  EXPECT_NE(ReadFileBytes(store.storeFile()), first);
}

TEST_F(ProtectedStoreTest, KeyFileOpenToOthersIsSetToOwnerOnly) {
  {
    ProtectedStore store(folder, Sink());
    ASSERT_TRUE(store.Set("tq_sync_token", kToken));
  }
  const auto key = folder / "protected.key";
  // Mode 0644: others can read the key. Opening the store is expected to narrow the mode, warn
  // once and go on using the same key, since a new one could not open the saved token.
  std::filesystem::permissions(key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                        std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  ProtectedStore store(folder, Sink());
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(store.Get("tq_sync_token"), kToken);
}

// The key's mode is fixed on the file itself: a link in its place is not followed, so a file
// outside the data folder keeps its mode, and the link is replaced by a key of our own.
TEST_F(ProtectedStoreTest, KeyFileThatIsALinkIsNeitherFollowedNorChanged) {
  // The target lies outside the data folder but still under the fixture's folder, so the clean-up
  // at the end removes it as well.
  const auto outside = folder / "outside";
  std::filesystem::create_directories(outside);
  const auto target = outside / "shared.bin";
  ASSERT_TRUE(WriteFileAtomic(target, std::string(32, 'k')));
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  const auto data = folder / "data";
  std::filesystem::create_directories(data);
  std::filesystem::create_symlink(target, data / "protected.key");

  ProtectedStore store(data, Sink());
  EXPECT_EQ(Mode(target), 0644u) << "the file outside is not touched";
  // Checked before Set, so the warning comes from opening the store and not from writing to it.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("key file ignored: not a regular file"), std::string::npos) << warnings[0];
  ASSERT_TRUE(store.Set("tq_sync_token", kToken));
  EXPECT_EQ(ReadFileBytes(target), std::string(32, 'k'));
  EXPECT_FALSE(std::filesystem::is_symlink(data / "protected.key"));
  EXPECT_EQ(Mode(data / "protected.key"), 0600u);
  // A new instance can read the token only if the replacement key was itself saved.
  EXPECT_EQ(ProtectedStore(data, Sink()).Get("tq_sync_token"), kToken);
}

// A FIFO in place of the key or the store would hang start-up on its open.
TEST_F(ProtectedStoreTest, FifoInPlaceOfAFileIsNotOpenedAndStartUpGoesOn) {
  for (const char* name : {"protected.key", "protected.store"}) {
    SCOPED_TRACE(name);
    // Each name gets its own folder, so the second round does not meet the FIFO of the first. The
    // folder is not made here; Set succeeds because the store creates it.
    const auto data = folder / (std::string("data-") + name);
    ASSERT_TRUE(ProtectedStore(data, Sink()).Set("tq_sync_token", kToken));
    std::filesystem::remove(data / name);
    ASSERT_EQ(::mkfifo((data / name).c_str(), 0600), 0);
    warnings.clear();
    std::string read;
    // The FIFO's path is handed over so that the helper can open its other end and release a
    // reader that did block.
    EXPECT_TRUE(EndsWithoutBlocking(data / name, [&] { read = ProtectedStore(data, Sink()).Get("tq_sync_token"); }));
    EXPECT_EQ(read, "");
    EXPECT_FALSE(warnings.empty()) << "said, not silent";
  }
}

TEST_F(ProtectedStoreTest, UnreadableStoreWarnsOnceStartsEmptyAndRecovers) {
  std::string sealed;
  {
    ProtectedStore store(folder, Sink());
    ASSERT_TRUE(store.Set("tq_sync_token", kToken));
    sealed = *ReadFileBytes(store.storeFile());
  }
  // The altered copies keep their full length, so a check of the size alone would let them
  // through. The change near the end touches one bit, the other replaces the first byte.
  std::string flipped = sealed;
  flipped[flipped.size() - 3] ^= 0x20;
  std::string otherMagic = sealed;
  otherMagic[0] = 'X';
  const std::string damaged[] = {"", sealed.substr(0, 20), sealed.substr(0, sealed.size() - 1), flipped, otherMagic,
                                 std::string(200, 'z')};
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.size());
    // Only the store file is replaced; the key stays valid, so each failure is due to the store's
    // bytes.
    ASSERT_TRUE(WriteFileAtomic(folder / "protected.store", bytes));
    warnings.clear();
    {
      ProtectedStore store(folder, Sink());
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind("ProtectedStore: store file unreadable, starting empty: ", 0), 0u) << warnings[0];
      EXPECT_FALSE(store.Has("tq_sync_token"));
      ASSERT_TRUE(store.Set("after", "ok"));
    }
    EXPECT_EQ(ProtectedStore(folder, Sink()).Get("after"), "ok");
    EXPECT_EQ(warnings.size(), 1u);
  }
  ExpectNoWarningHoldsTheToken();
}

TEST_F(ProtectedStoreTest, LostOrDamagedKeyStartsEmptyAndANewKeyIsMade) {
  // Both rounds share one folder: the second starts with the key and store that the first one left
  // behind.
  for (const char* damage : {"remove", "shorten"}) {
    SCOPED_TRACE(damage);
    {
      ProtectedStore store(folder, Sink());
      ASSERT_TRUE(store.Set("tq_sync_token", kToken));
    }
    const auto key = folder / "protected.key";
    if (std::string(damage) == "remove")
      std::filesystem::remove(key);
    else
      std::filesystem::resize_file(key, 16);
    warnings.clear();
    {
      ProtectedStore store(folder, Sink());
      // The old store cannot be opened without its key either, yet the loss is reported once, as a
      // key file problem.
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("key file"), std::string::npos) << warnings[0];
      EXPECT_FALSE(store.Has("tq_sync_token"));
      ASSERT_TRUE(store.Set("after", "ok"));
    }
    ProtectedStore store(folder, Sink());
    EXPECT_EQ(store.Get("after"), "ok");
    // No further warning on reopening: the new key and the store written with it belong together.
    EXPECT_EQ(warnings.size(), 1u);
    ASSERT_TRUE(store.Delete("after"));
  }
  ExpectNoWarningHoldsTheToken();
}

TEST_F(ProtectedStoreTest, FailedWriteReturnsFalseAndChangesNothing) {
  ProtectedStore store(folder, Sink());
  ASSERT_TRUE(store.Set("tq_sync_token", "old-token-value"));
  std::filesystem::remove(store.storeFile());
  // A directory with content now sits at the store's path, so replacing the file fails while the
  // values are still held in memory.
  std::filesystem::create_directories(store.storeFile() / "in-the-way");

  EXPECT_FALSE(store.Set("tq_sync_token", kToken));
  // The new value must not show after a failed write, or memory and disk would disagree.
  EXPECT_EQ(store.Get("tq_sync_token"), "old-token-value");
  EXPECT_FALSE(store.Set("other", kToken));
  EXPECT_FALSE(store.Has("other"));
  EXPECT_FALSE(store.Delete("tq_sync_token"));
  EXPECT_EQ(store.Get("tq_sync_token"), "old-token-value");
  // One warning for each failed write: two from Set and one from Delete.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].rfind("ProtectedStore: could not save the store file: ", 0), 0u) << warnings[0];
  ExpectNoWarningHoldsTheToken();
}

}  // namespace
