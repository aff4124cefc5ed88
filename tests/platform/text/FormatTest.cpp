/*
 * Pins down the exact text that the number, vector and pattern formatters produce. Tables of
 * inputs and expected strings cover rounding, exponents, signs and malformed placeholders, and a
 * seeded random run checks that the shortest form of a number loses nothing. The pattern tests
 * build on the same rules, since placeholders print numbers the way F and Num do.
 */
#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace engine;

struct Place {
  float x, y;
};
// Sits in the same namespace as Place so that argument-dependent lookup finds it from inside the
// Format template.
std::string ToString(const Place& place) { return "<" + fmt::Num(place.x) + "|" + fmt::Num(place.y) + ">"; }

TEST(Format, Bool) {
  EXPECT_EQ(fmt::Bool(true), "True");
  EXPECT_EQ(fmt::Bool(false), "False");
}

// Rounding works on the shortest decimal text, not on the stored binary value. 2.675 is held as
// slightly less than that, yet gives 2.68. A result that rounds to zero loses its minus sign
// (-0.004 gives 0.00), while -0.005 still reaches -0.01. A carry may add a digit, as in -999.96 to
// -1000.0.
TEST(Format, FixedDecimalsRoundHalfAwayFromZeroOnTheWrittenValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int decimals;
    const char* want;
  } cases[] = {
      {0.5, 2, "0.50"},      {0.125, 2, "0.13"},   {-0.125, 2, "-0.13"},     {1.005, 2, "1.01"},
      {2.675, 2, "2.68"},    {0.5, 0, "1"},        {2.5, 0, "3"},            {-2.5, 0, "-3"},
      {9.995, 2, "10.00"},   {99.5, 0, "100"},     {-999.96, 1, "-1000.0"},  {123.456, 1, "123.5"},
      {0.0005, 3, "0.001"},  {0.0004, 3, "0.000"}, {1e-7, 2, "0.00"},        {0.0, 2, "0.00"},
      {-0.0, 2, "0.00"},     {-0.004, 2, "0.00"},  {-0.005, 2, "-0.01"},     {-1e-9, 0, "0"},
      {1e20, 2, "100000000000000000000.00"},       {12.0, -1, "12"},         {nan, 2, "NaN"},
      {inf, 2, "Infinity"},  {-inf, 1, "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt::F(c.value, c.decimals), c.want) << c.value << " F" << c.decimals;
}

TEST(Format, FixedDecimalsOfFloatsAndIntegers) {
  // 1.005f is stored as 1.00499999523…; as a double it would round down.
  EXPECT_EQ(fmt::F(1.005f, 2), "1.01");
  EXPECT_EQ(fmt::F(0.1f, 3), "0.100");
  EXPECT_EQ(fmt::F(-0.001f, 2), "0.00");
  EXPECT_EQ(fmt::F(3, 2), "3.00");
  EXPECT_EQ(fmt::F(-7L, 0), "-7");
}

// Doubles switch to an exponent below 1e-4 and from 1e15 upwards: 0.0001 and 100000000000000 stay
// plain, 1E-05 and 1E+15 do not. The exponent carries a sign and at least two digits.
TEST(Format, ShortestNumbers) {
  struct Case {
    double value;
    const char* want;
  } cases[] = {
      {1.0, "1"},
      {0.85, "0.85"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-4, "0.0001"},
      {1e-5, "1E-05"},
      {-1.5e-5, "-1.5E-05"},
      {1e14, "100000000000000"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1E+15"},
      {1.2345e20, "1.2345E+20"},
      {1e-300, "1E-300"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt::Num(c.value), c.want);
  // Floats print their own shortest text, not that of the widened double.
  EXPECT_EQ(fmt::Num(0.85f), "0.85");
  EXPECT_EQ(fmt::Num(16777216.0f), "16777216");
  EXPECT_EQ(fmt::Num(3.4028235e38f), "3.4028235E+38");
  EXPECT_EQ(fmt::Num(42), "42");
}

TEST(Format, ShortestNumbersReadBackExactly) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits reach the whole range of exponents, including denormals, which evenly spread
    // values would hardly touch. The fixed seed makes a failure repeatable.
    const std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    float f;
    const auto low = static_cast<std::uint32_t>(bits);
    std::memcpy(&f, &low, sizeof f);
    // NaN and infinity are left out, as NaN would fail the comparison even when read back
    // correctly.
    if (std::isfinite(d)) {
      const std::string text = fmt::Num(d);
      double back = 0;
      std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(back, d) << text;
    }
    if (std::isfinite(f)) {
      const std::string text = fmt::Num(f);
      // Read back as a float, because the short text identifies the value only among floats, not
      // among doubles.
      float back = 0;
      std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(back, f) << text;
    }
  }
}

TEST(Format, Vec) {
  EXPECT_EQ(fmt::Vec(1, 2.5f, -3), "(1.00, 2.50, -3.00)");
  EXPECT_EQ(fmt::Vec(-0.001f, 0.005f, 1.005f), "(0.00, 0.01, 1.01)");
}

// A bare F means two decimals, and a number format is ignored for text and bools. Placeholders
// without an argument or with a format that is not understood stay as typed, so {1} survives when
// only one argument is given. Doubled braces become single ones: {{0}} prints {0} and takes no
// argument.
TEST(Format, Patterns) {
  const std::string name = "Ada";
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {fmt::Format("{0} has {1} seats", name, 8), "Ada has 8 seats"},
      {fmt::Format("{1}{0}{1}", "a", std::string_view("b")), "bab"},
      {fmt::Format("ready={0} ratio={1}", true, 0.85f), "ready=True ratio=0.85"},
      {fmt::Format("{0:F2} {0:F0} {0:F}", 2.675), "2.68 3 2.68"},
      {fmt::Format("{0:F2}", 3), "3.00"},
      {fmt::Format("{0:F2} {1:F2}", "text", false), "text False"},
      {fmt::Format("{0} {1}", 'x', 4000000000u), "x 4000000000"},
      {fmt::Format("{0} {1}", -12L, 1e15), "-12 1E+15"},
      {fmt::Format("at {0}", Place{1, 0.5f}), "at <1|0.5>"},
      {fmt::Format("{0} {1} {2}", 1), "1 {1} {2}"},
      {fmt::Format("{0:X} {0:F-1} {a} { 0} {}", 5), "{0:X} {0:F-1} {a} { 0} {}"},
      {fmt::Format("{{0}} {0} }} {", 7), "{0} 7 } {"},
      {fmt::Format("no braces"), "no braces"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
