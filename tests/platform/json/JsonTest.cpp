/*
 * Checks how JSON text becomes typed values through Parse and how Write turns them back into text.
 * Records name their fields with TARVEL_JSON_RECORD, and those names serve as the keys in both
 * directions. Reading is lenient about fields that do not fit but strict about syntax: a bad field
 * leaves its default, while malformed text throws JsonError. Between the two lies valid or blank
 * text holding no value of the requested type, which gives an empty optional.
 */
#include "platform/json/Json.h"

#include <functional>

#include <gtest/gtest.h>

namespace engine::json {
namespace {

struct Inner {
  int level = 1;
  std::string label = "x";
  TARVEL_JSON_RECORD(Inner, level, label)
  bool operator==(const Inner&) const = default;
};

// One field for each kind of value the reader handles. Most defaults differ from zero or empty, so
// a field that was wrongly reset instead of left alone shows up in the comparison.
struct Sample {
  bool flag = true;
  int count = 7;
  std::int64_t big = 5;
  float ratio = 0.5f;
  double precise = 0.25;
  std::string name = "default";
  std::vector<int> numbers{1};
  Inner inner;
  std::optional<std::string> note;
  nlohmann::json raw;
  std::map<std::string, int> scores;
  TARVEL_JSON_RECORD(Sample, flag, count, big, ratio, precise, name, numbers, inner, note, raw, scores)
  bool operator==(const Sample&) const = default;
};

// Each case states only how the result differs from a default record, so an empty function means
// that nothing in the text was usable.
struct ReadCase {
  const char* text;
  std::function<void(Sample&)> expect;  // applied to a default Sample
};

// A value is taken only if it fits the field without loss: 3.0 is a whole number and is read as 3,
// but 3.5 is not, and 3000000000 is above the int maximum of 2147483647. The value
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it proves that integers are not
// read by way of one. Lists and maps drop just the entries that do not fit.
TEST(Json, ReadKeepsDefaultsForWhatItCannotUse) {
  const ReadCase cases[] = {
      {R"({})", [](Sample&) {}},
      {R"({"unknown":1,"Flag":false,"inner":{"other":2}})", [](Sample&) {}},
      {R"({"flag":null,"count":null,"name":null,"numbers":null,"inner":null,"note":null,"scores":null})",
       [](Sample&) {}},
      {R"({"flag":"yes","count":"7","big":true,"ratio":"x","precise":[],"name":5,"numbers":{},"inner":3,
           "note":7,"scores":[]})",
       [](Sample&) {}},
      {R"({"flag":false,"count":-2,"name":"Ada","note":"hi"})",
       [](Sample& s) { s.flag = false; s.count = -2; s.name = "Ada"; s.note = "hi"; }},
      {R"({"count":3.0})", [](Sample& s) { s.count = 3; }},
      {R"({"count":3.5})", [](Sample&) {}},
      {R"({"count":3000000000})", [](Sample&) {}},
      {R"({"count":-1e300})", [](Sample&) {}},
      {R"({"big":9007199254740993})", [](Sample& s) { s.big = 9007199254740993LL; }},
      {R"({"big":18446744073709551615})", [](Sample&) {}},
      {R"({"ratio":2,"precise":1e-3})", [](Sample& s) { s.ratio = 2.0f; s.precise = 0.001; }},
      {R"({"ratio":1e300})", [](Sample&) {}},
      {R"({"numbers":[1,"two",3,null,4.0]})", [](Sample& s) { s.numbers = {1, 3, 4}; }},
      {R"({"numbers":[]})", [](Sample& s) { s.numbers.clear(); }},
      {R"({"scores":{"a":1,"b":"x"}})", [](Sample& s) { s.scores = {{"a", 1}}; }},
      {R"({"inner":{"level":4}})", [](Sample& s) { s.inner.level = 4; }},
      {R"({"raw":{"k":[1,"a",null]}})", [](Sample& s) { s.raw = nlohmann::json::parse(R"({"k":[1,"a",null]})"); }},
      // An optional tells a field that is there but empty from one that is absent or null.
      {R"({"note":""})", [](Sample& s) { s.note = ""; }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    Sample expected;
    c.expect(expected);
    std::optional<Sample> parsed = Parse<Sample>(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, expected);
  }
}

TEST(Json, ParseGivesNoRecordForEmptyNullOrOtherKinds) {
  for (const char* text : {"", "  \n\t\r ", "null", " null ", "[1,2]", "42", "\"text\"", "true"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Parse<Sample>(text).has_value());
  }
  // Which kinds are accepted depends on the type asked for: the array refused for a record is fine
  // for a vector.
  EXPECT_EQ(Parse<std::vector<int>>("[1,2]"), (std::vector<int>{1, 2}));
  EXPECT_EQ(Parse<std::string>("\"a\\nb\""), "a\nb");
}

TEST(Json, ParseThrowsForTextThatIsNotJson) {
  // Ten thousand unclosed brackets check that deep nesting also ends in a JsonError.
  const std::string deep(10000, '[');
  for (const std::string& text : {std::string("not json"), std::string("<html>502</html>"),
                                  std::string("{\"a\":"), std::string("{} x"), std::string("{'a':1}"),
                                  std::string("{\"a\":1e999}"), deep}) {
    SCOPED_TRACE(text.substr(0, 20));
    try {
      Parse<Sample>(text);
      // Reached only when Parse returns normally, which fails the case.
      ADD_FAILURE() << "no error";
    } catch (const JsonError& error) {
      EXPECT_NE(std::string(error.what()).find("JSON"), std::string::npos) << error.what();
    }
  }
  try {
    Parse<Sample>("garbage");
  } catch (const JsonError& error) {
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(std::string(error.what()).rfind("JSON parse error at line 1, column 1:", 0), 0u) << error.what();
  }
}

// The field names are deliberately out of alphabetical order, so output sorted by key would not
// match.
struct Ordered {
  int zeta = 1;
  std::string alpha = "a";
  bool mid = true;
  std::optional<int> maybe;
  TARVEL_JSON_RECORD(Ordered, zeta, alpha, mid, maybe)
};

TEST(Json, WriteIsCompactInDeclarationOrderAndOmitsEmptyOptionals) {
  Ordered record;
  EXPECT_EQ(Write(record), R"({"zeta":1,"alpha":"a","mid":true})");
  // Zero is still a value: an optional is left out only when it holds nothing.
  record.maybe = 0;
  EXPECT_EQ(Write(record), R"({"zeta":1,"alpha":"a","mid":true,"maybe":0})");

  Sample sample;
  sample.ratio = 0.85f;
  sample.precise = 0.1;
  sample.name = "Quote \" and \\ and\nbreak";
  sample.note = "";
  // Keys inside a raw value come out sorted, a before b, because nlohmann::json stores objects in
  // an ordered map. The same goes for scores, while the record's own fields keep their declared
  // order.
  sample.raw = nlohmann::json::parse(R"({"b":[1.5,null],"a":"\u0001"})");
  sample.scores = {{"z", 1}, {"a", 2}};
  EXPECT_EQ(Write(sample),
            R"({"flag":true,"count":7,"big":5,"ratio":0.85,"precise":0.1,)"
            R"("name":"Quote \" and \\ and\nbreak","numbers":[1],"inner":{"level":1,"label":"x"},)"
            R"("note":"","raw":{"a":"\u0001","b":[1.5,null]},"scores":{"a":2,"z":1}})");
  EXPECT_EQ(Parse<Sample>(Write(sample)), sample);
}

// Floats are shortened at their own precision: 0.85f gives 0.85, not the longer digits it would
// show once widened to double. JSON has no infinity, so that becomes null.
TEST(Json, WriteNumbersAsTheShortestTextThatReadsBack) {
  EXPECT_EQ(Write(1.0f), "1");
  EXPECT_EQ(Write(0.85f), "0.85");
  EXPECT_EQ(Write(-0.000125), "-0.000125");
  EXPECT_EQ(Write(1e21), "1e+21");
  EXPECT_EQ(Write(3.4028235e38f), "3.4028235e+38");
  EXPECT_EQ(Write(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(Write(std::int64_t{-9007199254740993}), "-9007199254740993");
  EXPECT_EQ(Write("literal"), "\"literal\"");
  EXPECT_EQ(Parse<float>(Write(0.1f)), 0.1f);
}

// Only the quote, the backslash and control bytes below 0x20 change, and no surrounding quotes are
// added. The string with a NUL is built with an explicit length because a plain literal would end
// at that byte.
TEST(Json, EscapeString) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"line\nbreak", "line\\nbreak"},
      {"\r\t\b\f", "\\r\\t\\b\\f"},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"\x7f /", "\x7f /"},
      {"Wi\u2011Fi \u2192 caf\u00e9", "Wi\u2011Fi \u2192 caf\u00e9"},
      {"\xff\xfe", "\xff\xfe"},  // not UTF-8: passed through, never dropped
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(EscapeString(text), escaped);
  }
}

}  // namespace
}  // namespace engine::json
