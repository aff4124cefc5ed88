/*
 * Checks a forgiving JSON reader: what tree it builds from good, sloppy and broken text, where
 * each reading step stops, and how lookups fall back. Most parsing tests go through ExpectTrees,
 * which parses a text, turns the tree into a string with Show and compares it with the expected
 * one. The number and step tests call the reader's parts with a position that the call moves
 * forward. The last tests cover value ranges, nesting depth and hostile input.
 */
#include "app/workplace/TarvelMiniJson.h"

#include <bit>
#include <charconv>
#include <random>
#include <climits>
#include <cmath>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

namespace Tarvel::XR {
namespace {

// A compact picture of a tree, so one expected string states a whole result: "~" for an empty value,
// numbers in their shortest form, texts quoted as read (no escaping), members in key order.
std::string Show(const J& value) {
  // Calls itself for each child, so its own depth is that of the tree, which the parser caps.
  switch (value.kind) {
    case J::Kind::Empty:
      // true, false and null all end up here, so a tree does not tell them apart.
      return "~";
    case J::Kind::Text:
      return "\"" + std::string(value.text()) + "\"";
    case J::Kind::Number: {
      char buffer[64];
      // Without a format, to_chars writes the shortest text that reads back as the same double, so
      // 2.5e3 shows as 2500. The buffer is ample for that form.
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.number).ptr;
      return std::string(buffer, end);
    }
    case J::Kind::List: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.list().size(); ++i) out += (i ? "," : "") + Show(value.list()[i]);
      return out + "]";
    }
    case J::Kind::Map: {
      std::string out = "{";
      for (std::size_t i = 0; i < value.map().size(); ++i)
        out += (i ? "," : "") + ("\"" + std::string(value.map()[i].key) + "\":") + Show(value.map()[i].value);
      return out + "}";
    }
  }
  return "?";
}

struct ReadCase {
  const char* name;
  std::string text;
  std::string tree;
};

// The parsed document is a temporary that lives until the whole comparison is done, so Show may
// walk its views. A failed case does not stop the ones after it.
void ExpectTrees(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(Show(MiniJson::Parse(c.text)), c.tree) << c.name << ": " << c.text;
}

TEST(MiniJson, ReadsWellFormedDocuments) {
  // Members come out sorted by key, hence children before name. The white space case uses a
  // no-break space, an ideographic space and a line separator. Its literal is split before the 2
  // because a hex escape takes in every hex digit that follows.
  ExpectTrees({
      {"numbers", "[1, 2.5e3, -0.25]", "[1,2500,-0.25]"},
      {"empty containers", R"({"a":[],"b":{}})", R"({"a":[],"b":{}})"},
      {"nested", R"({"nodes":[{"name":"TQ_Station_1","children":[1,2]}],"scene":0})",
       R"({"nodes":[{"children":[1,2],"name":"TQ_Station_1"}],"scene":0})"},
      {"words read as empty", R"([true, false, null])", "[~,~,~]"},
      {"duplicate key keeps the last", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {"white space of every kind", "\xC2\xA0[\t1\r\n,\xE3\x80\x80" "2\xE2\x80\xA8]", "[1,2]"},
      {"text outside ASCII passes through", R"(["Küche 東"])", R"(["Küche 東"])"},
      {"nothing", "   ", "~"},
  });
}

TEST(MiniJson, ToleratesWhatIsNotQuiteJson) {
  // After a comma the reader expects another value. At the closing bracket it finds no digits and
  // gets 0, and in an object the missing key reads as an empty text. An unquoted key is also read
  // as empty, and its letters are then skipped as strays.
  ExpectTrees({
      {"trailing comma in an array reads a 0", "[1,]", "[1,0]"},
      {"trailing comma in an object reads an empty key", R"({"a":1,})", R"({"":0,"a":1})"},
      {"minus inside an array starts a number", "[1-2]", "[1,-2]"},
      {"missing colon", R"({"a" 1})", R"({"a":1})"},
      {"missing comma", R"({"a":1 "b":2})", R"({"a":1,"b":2})"},
      {"any word starting f, n or t", "[nope, trueish]", "[~,~]"},
      {"unquoted key", R"({a:1})", R"({"":1})"},
  });
}

TEST(MiniJson, MalformedInputEndsAndKeepsWhatItRead) {
  // The end of the text closes everything still open. A comma right before the end adds no 0,
  // unlike one before a bracket. A stray character is skipped and reading goes on in the same
  // container.
  ExpectTrees({
      {"unterminated string", R"("abc)", R"("abc")"},
      {"unterminated string in an object", R"({"a":"x)", R"({"a":"x"})"},
      {"unterminated array", "[1, 2", "[1,2]"},
      {"unterminated object", R"({"a": [1)", R"({"a":[1]})"},
      {"dangling comma at the end", "[1,", "[1]"},
      {"dangling key", R"({"a")", R"({"a":~})"},
      {"stray bracket in an object", R"({"a":1 ] "b":2})", R"({"a":1,"b":2})"},
      {"stray brace in an array", "[1 } 2]", "[1,2]"},
      {"stray character", "[1 x 2]", "[1,2]"},
      {"only a stray", "{]", "{}"},
      {"stray before the close reads a 0, as after a comma", "[}]", "[0]"},
      {"close at the top level", "]", "0"},
      {"lone quote", "\"", "\"\""},
      {"backslash ending the text stays", "\"ab\\", "\"ab\\\""},
      {"invalid UTF-8 in a string", "[\"\xFF\xFE\"]", "[\"\xFF\xFE\"]"},
      {"invalid UTF-8 between values", "[1 \xFF\xC3 2]", "[1,2]"},
  });
}

// An overlong form spells a blank or a digit with more bytes than it needs; read as one it would let
// other bytes pass for white space or inside a number.
TEST(MiniJson, OverlongUtf8IsNeitherBlankNorDigit) {
  // Decoded carelessly, C0 A0 would give 0x20, a space, and C0 B0 would give 0x30, the digit 0. As
  // a leading blank the first would let [1] be read. Instead the reader finds no value at the
  // start and gives 0.
  ExpectTrees({
      {"C0 A0 before a value", "\xC0\xA0[1]", "0"},
      {"C1 lead", "[1\xC1\xA0 2]", "[1,2]"},
      {"E0 80 A0 before a value", "\xE0\x80\xA0[1]", "0"},
      {"E0 9F BF", "\xE0\x9F\xBF[1]", "0"},
      {"F0 80 80 A0 before a value", "\xF0\x80\x80\xA0[1]", "0"},
      {"C0 B0 after a digit ends the number", "[1\xC0\xB0 2]", "[1,2]"},
      {"E0 80 B0 after a digit ends the number", "[1\xE0\x80\xB0 2]", "[1,2]"},
      {"shortest forms still count", "\xC2\xA0\xE2\x80\x83[1]", "[1]"},
      {"E0 A0 80 is a letter, not a blank", "\xE0\xA4\x85[1]", "0"},
  });
  std::size_t pos = 0;
  // The digit belongs to the number as far as its extent goes, so the position moves over 1 + 3 =
  // 4 bytes. Its value cannot be converted, and the whole number becomes 0.
  EXPECT_EQ(MiniJson::ReadNumber("7\xE0\xA5\xA7", pos).number, 0);  // DEVANAGARI ONE: a digit, 3 bytes
  EXPECT_EQ(pos, 4u);
}

// Values are views into their document's storage; copying one out would let it outlive the document.
static_assert(!std::is_copy_constructible_v<J>);
static_assert(!std::is_copy_constructible_v<JDocument> && std::is_move_constructible_v<JDocument>);

TEST(MiniJson, EscapesGiveOnlyLineFeedAndTab) {
  EXPECT_EQ(MiniJson::Parse(R"("a\nb\tc\"d\\e\/f\rg\bh\u0041")").text(), "a\nb\tc\"d\\e/frgbhu0041");
}

TEST(MiniJson, NumbersAndWhereTheyEnd) {
  struct Case {
    std::string text;
    double number;
    std::size_t end;  // position after ReadNumber
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The extent is found first and converted afterwards, so 1.2.3 is consumed whole and gives 0. A
  // second sign or a letter ends the number, as in 1-2 and 0x10. Size is judged with the exponent
  // applied: 0.001e312 is 1e309 and too large for a double, while 1000e-330 is 1e-327 and too
  // small.
  const Case cases[] = {
      {"0", 0, 1},
      {"-0.25", -0.25, 5},
      {"2.5e3", 2500, 5},
      {"1E-2", 0.01, 4},
      {"1e+2", 100, 4},
      {"+5", 5, 2},
      {"1.", 1, 2},
      {".5", 0.5, 2},
      {"1.2.3", 0, 5},
      {"1e", 0, 2},
      {"-", 0, 1},
      {"--1", 0, 1},
      {"+-1", 0, 1},
      {"1-2", 1, 1},
      {"0x10", 0, 1},
      {"abc", 0, 0},
      {"1e400", inf, 5},
      {"-1e400", -inf, 6},
      {"1" + std::string(400, '0'), inf, 401},
      {"0.001e312", inf, 9},
      {"1e-400", 0, 6},
      {"1000e-330", 0, 9},
      {"0." + std::string(400, '0') + "1", 0, 403},
      {"\xD9\xA1\xD9\xA2", 0, 4},  // Arabic-Indic digits are digits, but not parsed
      {"7\xD9\xA1", 0, 3},
  };
  for (const auto& c : cases) {
    std::size_t pos = 0;
    const JDocument value = MiniJson::ReadNumber(c.text, pos);
    EXPECT_TRUE(value.isNumber()) << c.text;
    EXPECT_EQ(value.number, c.number) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
}

// Short decimals take a quicker road than the general parse; both must give the correctly rounded
// double, bit for bit.
TEST(MiniJson, DecimalsReadAsTheCorrectlyRoundedDouble) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 4 == 0 ? "-" : "";
    const int whole = static_cast<int>(random() % 10), fraction = static_cast<int>(random() % 12);
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + random() % 10);
    // With no whole digits a point and at least one decimal are written, so the text never lacks a
    // digit: 0 and 0 give something like .7, while 3 and 0 give 482 without a point.
    if (fraction > 0 || whole == 0) text += '.';
    for (int d = 0; d < std::max(fraction, whole == 0 ? 1 : 0); ++d) text += static_cast<char>('0' + random() % 10);
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    std::size_t pos = 0;
    // The added comma makes the number end before the text does, as it would inside an array. The
    // position must stop in front of it.
    const JDocument value = MiniJson::ReadNumber(text + ",", pos);
    // Comparing bits also catches a lost sign on zero, which == would accept because -0.0 equals
    // 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value.number), std::bit_cast<std::uint64_t>(expected)) << text;
    ASSERT_EQ(pos, text.size()) << text;
  }
}

TEST(MiniJson, LookupsFallBack) {
  const JDocument doc = MiniJson::Parse(
      R"({"list":[1,"x",3],"obj":{"k":"v"},"text":"t","num":7.9,"neg":-7.9,"flag":true,"nil":null})");
  EXPECT_EQ(doc.Arr("list").size(), 3u);
  EXPECT_TRUE(doc.Arr("obj").empty());
  EXPECT_TRUE(doc.Arr("missing").empty());
  EXPECT_EQ(doc.Obj("obj").Str("k"), "v");
  // A missing member or one of another kind gives an empty object, so lookups can be chained
  // without a check at each step.
  EXPECT_TRUE(doc.Obj("list").isMap());
  EXPECT_TRUE(doc.Obj("missing").isMap());
  EXPECT_TRUE(doc.Obj("missing").map().empty());
  EXPECT_EQ(doc.Str("text"), "t");
  EXPECT_EQ(doc.Str("num"), "");
  EXPECT_EQ(doc.Str("flag"), "");
  // Fractions are cut towards zero, so 7.9 gives 7 and -7.9 gives -7. A value that is no number
  // gives the fallback, and that includes true.
  EXPECT_EQ(doc.Int("num", -1), 7);
  EXPECT_EQ(doc.Int("neg", -1), -7);
  EXPECT_EQ(doc.Int("flag", -1), -1);
  EXPECT_EQ(doc.Int("nil", -1), -1);
  EXPECT_EQ(doc.Int("text", -1), -1);
  // The text between the numbers becomes 0 and is not dropped, so later elements keep their
  // positions. Without a list the answer is nullopt, which differs from an empty list.
  EXPECT_EQ(doc.Floats("list"), (std::vector<float>{1, 0, 3}));
  EXPECT_EQ(doc.Floats("obj"), std::nullopt);
  EXPECT_EQ(doc.Floats("missing"), std::nullopt);

  // A value that is not an object answers every lookup as for a missing key.
  const JDocument list = MiniJson::Parse("[1]");
  EXPECT_EQ(list.Find("0"), nullptr);
  EXPECT_EQ(list.Int("0", 5), 5);
  EXPECT_TRUE(list.Obj("0").map().empty());
}

TEST(MiniJson, IntKeepsToTheIntRange) {
  struct Case {
    const char* number;
    int expected;
  };
  // The fraction is cut off before the range is checked, so 2147483647.9 still fits while
  // 2147483648 gives the fallback of -1. Infinite values are out of range as well.
  const Case cases[] = {
      {"2147483647", INT_MAX},       {"2147483647.9", INT_MAX}, {"2147483648", -1},
      {"-2147483648", INT_MIN},      {"-2147483648.9", INT_MIN}, {"-2147483649", -1},
      {"1e10", -1},                  {"1e400", -1},             {"-1e400", -1},
      {"-0.5", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MiniJson::Parse(std::string(R"({"v":)") + c.number + "}").Int("v", -1), c.expected) << c.number;
}

TEST(MiniJson, FloatsSaturateBeyondTheFloatRange) {
  // 1e300 is a finite double but beyond the float range and becomes infinite, while 1e-300 is too
  // small and becomes 0. 1e400 is infinite as soon as it is read.
  const auto floats = MiniJson::Parse(R"({"v":[1e300,-1e300,1e400,1e-300]})").Floats("v");
  ASSERT_TRUE(floats);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(*floats, (std::vector<float>{inf, -inf, inf, 0}));
}

// Depth of the chain of first elements.
int DepthOf(const J& value) {
  // Counts containers in a loop, without recursion. Both [[1]] and [[]] give 2: an empty container
  // counts itself before returning, and a plain or empty value ends the chain uncounted.
  int depth = 0;
  for (const J* v = &value; v->isList() || v->isMap(); ++depth) {
    if (v->isList()) {
      if (v->list().empty()) return depth + 1;
      v = &v->list().front();
    } else {
      if (v->map().empty()) return depth + 1;
      v = &v->map().front().value;
    }
  }
  return depth;
}

TEST(MiniJson, NestingIsCappedAndDeeperTextSteppedOver) {
  const int cap = MiniJson::MaxDepth;
  const auto nested = [](int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };

  // At the cap everything is read; one level more reads as empty.
  EXPECT_EQ(DepthOf(MiniJson::Parse(nested(cap, "1"))), cap);
  const JDocument atCap = MiniJson::Parse(nested(cap, "1"));
  const J* innermost = &atCap;
  // Walks down to the last list whose first element is not a list. That it holds the 1 shows that
  // the content at the cap is kept.
  while (innermost->isList() && !innermost->list().empty() && innermost->list().front().isList())
    innermost = &innermost->list().front();
  EXPECT_EQ(Show(*innermost), "[1]");

  // Past the cap the deeper container, strings with brackets included, is stepped over as a unit, and
  // what follows it is read again.
  const JDocument past = MiniJson::Parse("[" + nested(cap, R"(["]}", 1])") + R"(, "after"])");
  ASSERT_EQ(past.list().size(), 2u);
  EXPECT_EQ(past.list()[1].text(), "after");
  EXPECT_EQ(DepthOf(past), cap);

  // Hostile depth ends without exhausting the stack.
  const int hostile = 100'000;
  // The three inputs differ in how they end: never closed, fully closed, and objects left open in
  // the middle of a member. All must stop at the cap.
  EXPECT_EQ(DepthOf(MiniJson::Parse(std::string(hostile, '['))), cap);
  EXPECT_EQ(DepthOf(MiniJson::Parse(nested(hostile, ""))), cap);
  std::string objects;
  for (int i = 0; i < hostile; ++i) objects += R"({"a":)";
  EXPECT_EQ(DepthOf(MiniJson::Parse(objects)), cap);
}

TEST(MiniJson, StepsAdvanceFromTheGivenPosition) {
  const std::string text = R"(  {"k": "v"} [2])";
  std::size_t pos = 0;
  // Two blanks and the ten characters of the object bring the position to 12, right behind the
  // brace. The next call skips the blank before [2] by itself, so values can be read one after
  // another.
  EXPECT_EQ(Show(MiniJson::Read(text, pos)), R"({"k":"v"})");
  EXPECT_EQ(pos, 12u);
  EXPECT_EQ(Show(MiniJson::Read(text, pos)), "[2]");
  EXPECT_EQ(pos, text.size());

  pos = 0;
  EXPECT_EQ(MiniJson::ReadString("abc", pos), "");  // not at a quote: nothing read
  EXPECT_EQ(pos, 0u);
}

}  // namespace
}  // namespace Tarvel::XR
