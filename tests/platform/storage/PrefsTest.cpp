/*
 * Exercises the key-value store against real files in a temporary folder that the fixture makes
 * afresh for each test. The persistence tests write through one Prefs in an inner scope, let it be
 * destroyed, and read back through a second one, so the values compared come from the disk and not
 * from memory. Warnings arrive through Sink() in the fixture's list, which several tests clear
 * just before the step they judge. Damaged bytes, a FIFO and a directory take the place of the
 * store file to show how loading and saving fail.
 */
#include "platform/storage/Prefs.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "StoreFixture.h"

#include <memory>

namespace {

using namespace engine;

class PrefsTest : public StoreTest {
 protected:
  std::filesystem::path File() const { return folder / "prefs.json"; }
};

TEST_F(PrefsTest, ValuesSurviveAReload) {
  // The explicit length keeps the embedded null: nine written bytes plus the literal's own
  // terminator make 10. Code that stopped at the first null would lose everything from there on.
  const std::string binary("raw\xFF\xFE\0end", 10);
  {
    Prefs prefs(File(), Sink());
    prefs.SetString("tq_display_name", "Zoë \"Q\" \\ ✓");
    prefs.SetString("empty", "");
    prefs.SetString(binary, binary);  // not UTF-8, as key and as value
    prefs.SetInt("min", std::numeric_limits<int>::min());
    prefs.SetInt("max", std::numeric_limits<int>::max());
    prefs.SetFloat("ratio", 0.1f);
    prefs.SetFloat("tiny", std::numeric_limits<float>::denorm_min());
    // JSON has no number for NaN or infinity, so these two would be lost if floats were written as
    // plain JSON numbers.
    prefs.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    prefs.SetFloat("down", -std::numeric_limits<float>::infinity());
    prefs.SetString("gone", "x");
    prefs.DeleteKey("gone");
    ASSERT_TRUE(prefs.Save());
  }
  Prefs prefs(File(), Sink());
  EXPECT_EQ(prefs.GetString("tq_display_name"), "Zoë \"Q\" \\ ✓");
  EXPECT_TRUE(prefs.HasKey("empty"));
  EXPECT_EQ(prefs.GetString(binary), binary);
  EXPECT_EQ(prefs.GetInt("min"), std::numeric_limits<int>::min());
  EXPECT_EQ(prefs.GetInt("max"), std::numeric_limits<int>::max());
  EXPECT_EQ(prefs.GetFloat("ratio"), 0.1f);
  EXPECT_EQ(prefs.GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
  // NaN is unequal even to itself, so EXPECT_EQ could not pass here.
  EXPECT_TRUE(std::isnan(prefs.GetFloat("nan")));
  EXPECT_EQ(prefs.GetFloat("down"), -std::numeric_limits<float>::infinity());
  EXPECT_FALSE(prefs.HasKey("gone"));
  EXPECT_TRUE(warnings.empty());
}

// Nothing is converted between types, not even int to float: the 3 under "n" gives -1 through
// GetFloat, and the text "7" is not parsed by GetInt.
TEST_F(PrefsTest, GetOfAnotherTypeReturnsTheFallback) {
  Prefs prefs(File(), Sink());
  prefs.SetInt("n", 3);
  prefs.SetString("s", "7");
  prefs.SetFloat("f", 2.5f);
  EXPECT_EQ(prefs.GetString("n", "fb"), "fb");
  EXPECT_EQ(prefs.GetFloat("n", -1), -1);
  EXPECT_EQ(prefs.GetInt("s", -1), -1);
  EXPECT_EQ(prefs.GetInt("f", -1), -1);
  EXPECT_EQ(prefs.GetString("missing", "fb"), "fb");
  prefs.SetString("n", "now text");  // a set replaces the type too
  EXPECT_EQ(prefs.GetInt("n", -1), -1);
  EXPECT_EQ(prefs.GetString("n"), "now text");
}

TEST_F(PrefsTest, WritesReachTheDiskOnSaveOrDestruction) {
  {
    Prefs prefs(File(), Sink());
    prefs.SetString("tq_role", "worker");
    // Setting a value changes memory only; the file first appears when the destructor saves at the
    // end of this scope.
    EXPECT_FALSE(std::filesystem::exists(File()));
  }
  {
    Prefs prefs(File(), Sink());
    EXPECT_EQ(prefs.GetString("tq_role"), "worker");
    // Without a call to Save, the emptied state also has to reach the disk through the destructor.
    prefs.DeleteAll();
  }
  EXPECT_FALSE(Prefs(File(), Sink()).HasKey("tq_role"));
  EXPECT_EQ(Mode(File()), 0600u);
}

TEST_F(PrefsTest, UnreadableFileWarnsOnceStartsEmptyAndIsReplaced) {
  std::string good;
  {
    Prefs prefs(File(), Sink());
    prefs.SetString("tq_client_id", "client-4711-private");
    prefs.SetInt("count", 2);
    ASSERT_TRUE(prefs.Save());
    good = *ReadFileBytes(File());
  }
  // The cases fail at different depths: no JSON at all, the wrong top-level type, another format
  // number, then single entries with a mismatched value, a number beyond a 32-bit int
  // (5000000000), an unknown type or no key. One bad entry makes the whole file count as
  // unreadable.
  const std::string damaged[] = {
      "",
      good.substr(0, good.size() / 2),
      "not json at all",
      std::string("\x00\xFF\x13", 3),
      "[]",
      R"({"format":2,"entries":[]})",
      R"({"format":1,"entries":[{"key":"a","type":"int","value":"x"}]})",
      R"({"format":1,"entries":[{"key":"a","type":"int","value":5000000000}]})",
      R"({"format":1,"entries":[{"key":"a","type":"blob","value":1}]})",
      R"({"format":1,"entries":[{"type":"string","value":"v"}]})",
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    ASSERT_TRUE(WriteFileAtomic(File(), bytes));
    warnings.clear();
    {
      Prefs prefs(File(), Sink());
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind("Prefs: store file unreadable, starting empty: ", 0), 0u) << warnings[0];
      // The copy cut in half can still contain the client id, and the warning must not quote it.
      EXPECT_EQ(warnings[0].find("client-4711"), std::string::npos) << warnings[0];
      EXPECT_FALSE(prefs.HasKey("tq_client_id"));
      EXPECT_FALSE(prefs.HasKey("a"));
      prefs.SetString("after", "ok");
      ASSERT_TRUE(prefs.Save());
    }
    Prefs reloaded(File(), Sink());
    EXPECT_EQ(reloaded.GetString("after"), "ok");
    // The count is still one, so reloading the replaced file added no warning.
    EXPECT_EQ(warnings.size(), 1u);
  }
}

TEST_F(PrefsTest, FifoInPlaceOfTheFileWarnsAndIsReplacedOnSave) {
  const auto file = folder / "prefs.json";
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::unique_ptr<Prefs> prefs;
  // Opening a FIFO for reading normally blocks until a writer appears, hence the helper thread.
  // The helper returns only once that thread's work is done, so prefs is ready to use afterwards.
  EXPECT_TRUE(EndsWithoutBlocking(file, [&] { prefs = std::make_unique<Prefs>(file, Sink()); }));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("not a regular file"), std::string::npos) << warnings[0];
  prefs->SetString("k", "v");
  ASSERT_TRUE(prefs->Save());
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_EQ(Prefs(file, Sink()).GetString("k"), "v");
}

// Each write is a disk sync on the frame thread: a save that would write what the file
// already holds leaves it alone (a new file takes the old one's place on every real write).
TEST_F(PrefsTest, SaveWritesOnlyWhenTheFileWouldChange) {
  // Gives 0 when the file cannot be examined, which the test takes to mean that it is missing.
  auto inode = [&] {
    struct stat info {};
    return ::stat(File().c_str(), &info) == 0 ? info.st_ino : ino_t{0};
  };
  {
    Prefs prefs(File(), Sink());
    ASSERT_TRUE(prefs.Save());
    const ino_t first = inode();
    ASSERT_NE(first, ino_t{0}) << "a new store is written even when empty";
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(inode(), first) << "nothing changed";
    prefs.SetString("k", "v");
    ASSERT_TRUE(prefs.Save());
    EXPECT_NE(inode(), first) << "a change is written";
  }
  const ino_t saved = inode();
  {
    Prefs prefs(File(), Sink());
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(inode(), saved) << "the values as read";
    prefs.DeleteKey("absent");
    ASSERT_TRUE(prefs.Save());
    EXPECT_EQ(inode(), saved) << "deleting a key that is not there";
  }
  EXPECT_EQ(inode(), saved) << "nothing to save on the way out";

  ASSERT_TRUE(WriteFileAtomic(File(), "damaged"));
  const ino_t damaged = inode();
  {
    Prefs prefs(File(), Sink());
    ASSERT_TRUE(prefs.Save());
  }
  EXPECT_NE(inode(), damaged) << "an unreadable file is replaced by the next save";
  // Save also returns true when there is nothing to write.
  EXPECT_TRUE(Prefs(File(), Sink()).Save());
}

TEST_F(PrefsTest, FailedSaveWarnsAndKeepsValuesInMemory) {
  // This turns the store's own path into a directory with something in it, which a file cannot be
  // renamed over, so the save fails whatever rights the user has.
  std::filesystem::create_directories(File() / "in-the-way");
  Prefs prefs(File(), Sink());
  // Loading from a directory may have warned already; only the warning from Save is counted below.
  warnings.clear();
  prefs.SetString("k", "v");
  EXPECT_FALSE(prefs.Save());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Prefs: could not save the store file: ", 0), 0u) << warnings[0];
  EXPECT_EQ(prefs.GetString("k"), "v");
}

}  // namespace
