#include <gtest/gtest.h>

#include "platform/text/Excerpt.h"
#include "platform/text/Guid.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf8.h"

namespace {

using namespace engine;

TEST(Utf8, Validity) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},          // U+FFFF, U+10FFFF
      {"\xC0\xAF", false},                             // overlong '/'
      {"\xE0\x80\xAF", false},                         // overlong, three bytes
      {"\xED\xA0\x80", false},                         // surrogate
      {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
      {"a\xE2\x82", false},                            // cut short
      {"\x80", false},                                 // stray continuation
      {"\xE2\x28\xA1", false},                         // bad continuation
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8, TruncateKeepsWholeCodePoints) {
  const std::string text = "ab\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a b € 😀 z: 1,1,3,4,1 bytes
  struct Case {
    std::size_t max;
    std::string want;
  } cases[] = {
      {0, ""},
      {2, "ab"},
      {3, "ab"},
      {4, "ab"},
      {5, "ab\xE2\x82\xAC"},
      {8, "ab\xE2\x82\xAC"},
      {9, "ab\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {10, text},
      {99, text},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateUtf8(text, c.max), c.want) << c.max;
  for (std::size_t max = 0; max <= text.size(); ++max) {
    const std::string cut = TruncateUtf8(text, max);
    EXPECT_TRUE(IsValidUtf8(cut)) << max;
    EXPECT_EQ(text.compare(0, cut.size(), cut), 0);
  }
  // Broken bytes count one each rather than swallowing what follows.
  EXPECT_EQ(TruncateUtf8("\xFF\x80xyz", 3), "\xFF\x80x");
}

TEST(Utf8, CountsAndCutsWholeCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x80\x91\xF0\x9F\x94\xA7z";  // a, é, U+2011, a wrench, z
  EXPECT_EQ(CodePointCount(text), 5u);
  EXPECT_EQ(FirstCodePoints(text, 0), "");
  EXPECT_EQ(FirstCodePoints(text, 2), "a\xC3\xA9");
  EXPECT_EQ(FirstCodePoints(text, 4), "a\xC3\xA9\xE2\x80\x91\xF0\x9F\x94\xA7");
  EXPECT_EQ(FirstCodePoints(text, 9), text);
  EXPECT_EQ(CodePointCount("\xFF\x80x"), 3u);  // broken bytes count one each
  EXPECT_EQ(CodePointCount("\xC3\x84" "BC12"), 5u);  // ÄBC12
  EXPECT_EQ(FirstCodePoints("\xE2\x80", 1), "\xE2");
}

TEST(Utf8, ExcerptKeepsShortTextsAndCutsLongOnesAtACodePoint) {
  const std::string ellipsis = "\xE2\x80\xA6";
  EXPECT_EQ(Excerpt(""), "");
  EXPECT_EQ(Excerpt(std::string(2000, 'a')), std::string(2000, 'a'));
  EXPECT_EQ(Excerpt(std::string(2001, 'a')), std::string(2000, 'a') + ellipsis);
  // 2,000 euro signs are 6,000 bytes but within the limit; one more is cut after a whole sign.
  std::string euros;
  for (int i = 0; i < 2001; ++i) euros += "\xE2\x82\xAC";
  EXPECT_EQ(Excerpt(euros.substr(0, 6000)), euros.substr(0, 6000));
  EXPECT_EQ(Excerpt(euros), euros.substr(0, 6000) + ellipsis);
  EXPECT_EQ(Excerpt("ab\xF0\x9F\x98\x80" "cd", 3), "ab\xF0\x9F\x98\x80" + ellipsis);
  // A stray byte counts as one, so 20 MB of garbage still ends after 2,000 units.
  EXPECT_EQ(Excerpt(std::string(20'000'000, '\xFF')).size(), 2000 + ellipsis.size());
}

TEST(Strings, TrimAndLower) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim(" \n "), "");
  EXPECT_EQ(ToLower("MiXeD 42 \xC3\x89"), "mixed 42 \xC3\x89");  // bytes above ASCII untouched
}

TEST(Strings, ReplaceAll) {
  EXPECT_EQ(ReplaceAll("a.b.c", ".", "::"), "a::b::c");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("aa", "a", "aa"), "aaaa");  // replaced text is not scanned again
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(Strings, SplitKeepsEmptyParts) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(Split("a,,b,", ','), (Parts{"a", "", "b", ""}));
  EXPECT_EQ(Split("", ','), (Parts{""}));
  EXPECT_EQ(Split("one", ','), (Parts{"one"}));
}

}  // namespace

TEST(Guid, RandomVersionFourInLowerCase) {
  const std::string a = engine::NewGuid(), b = engine::NewGuid();
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-') << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  }
}
