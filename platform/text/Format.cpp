/*
 * Turns numbers, flags and vectors into text and fills placeholders in a pattern with them. Finite
 * floating-point values are first broken into shortest round-trip decimal digits and an exponent,
 * and both the fixed and the shortest notation are then built from those digits by string work,
 * with no further floating-point arithmetic. NaN and infinities are answered before that step. The
 * pattern scanner picks an argument by index and asks it for one of the two notations.
 */
#include "platform/text/Format.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace engine::fmt {
namespace {

// A finite value as its shortest round-trip digits: d0.d1d2… × 10^exponent.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Needs a finite value, because the parsing relies on the "d.ddde+XX" form. T stays float for a
// float: 0.1f gives the single digit 1, while widened to double it would give 0.10000000149011612.
template <class T>
Decimal ToDecimal(T value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Decimal decimal;
  std::size_t at = 0;
  if (text[at] == '-') {
    decimal.negative = true;
    ++at;
  }
  for (; at < text.size() && text[at] != 'e'; ++at)
    if (text[at] != '.') decimal.digits += text[at];
  ++at;  // past 'e'
  const bool negativeExponent = text[at] == '-';
  // to_chars always writes an exponent sign, and from_chars does not accept a '+', so the sign is
  // stepped over and applied by hand.
  ++at;
  int exponent = 0;
  std::from_chars(text.data() + at, text.data() + text.size(), exponent);
  decimal.exponent = negativeExponent ? -exponent : exponent;
  return decimal;
}

template <class T>
bool NotFinite(T value, std::string& text) {
  if (std::isnan(value)) {
    text = "NaN";
    return true;
  }
  if (std::isinf(value)) {
    text = value < 0 ? "-Infinity" : "Infinity";
    return true;
  }
  return false;
}

// Rounds on the decimal digits. For 1.005 with 2 decimals, the digits are "1005" and point is 1,
// so 3 digits are kept; the next one is 5, "100" becomes "101" and the result is "1.01".
std::string Fixed(const Decimal& decimal, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 100) decimals = 100;
  // Lay the digits out with at least one integer digit; point sits after `point` digits.
  std::string all = decimal.digits;
  int point = decimal.exponent + 1;
  // Values below 1 get leading zeros: 0.05 is "5" with exponent -2, so point is -1, two zeros go
  // in front and "005" reads as 0.05.
  if (point <= 0) {
    all.insert(0, static_cast<std::size_t>(1 - point), '0');
    point = 1;
  } else if (static_cast<std::size_t>(point) > all.size()) {
    all.append(static_cast<std::size_t>(point) - all.size(), '0');
  }
  const std::size_t keep = static_cast<std::size_t>(point + decimals);
  if (all.size() > keep) {
    const bool up = all[keep] >= '5';
    all.resize(keep);
    if (up) {
      // Carries through trailing nines. 9.996 with 2 decimals keeps "999", which turns into "000";
      // a 1 goes in front and point moves to 2, giving "10.00".
      std::size_t i = keep;
      while (i > 0 && all[i - 1] == '9') all[--i] = '0';
      if (i == 0) {
        all.insert(all.begin(), '1');
        ++point;
      } else {
        ++all[i - 1];
      }
    }
  } else {
    all.append(keep - all.size(), '0');
  }
  std::size_t lead = 0;
  while (lead + 1 < static_cast<std::size_t>(point) && all[lead] == '0') ++lead;
  std::string text;
  // Tested after rounding, so -0.001 with 2 decimals comes out as "0.00".
  if (decimal.negative && all.find_first_not_of('0') != std::string::npos) text = "-";
  text.append(all, lead, static_cast<std::size_t>(point) - lead);
  if (decimals > 0) {
    text += '.';
    text.append(all, static_cast<std::size_t>(point), std::string::npos);
  }
  return text;
}

std::string Shortest(const Decimal& decimal) {
  if (decimal.digits.find_first_not_of('0') == std::string::npos) return "0";
  const std::string& digits = decimal.digits;
  const int exponent = decimal.exponent;
  std::string text = decimal.negative ? "-" : "";
  // The exponent decides the notation: 0.00012 has -4 and stays plain, 0.000015 has -5 and becomes
  // "1.5E-05".
  if (exponent < -4 || exponent >= 15) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "E-" : "E+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
  } else if (exponent < 0) {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
    // Digits that end before the point are filled up with zeros: 1200 is "12" with exponent 3, so
    // four integer digits are needed and two zeros follow.
    if (digits.size() <= integerDigits) {
      text += digits + std::string(integerDigits - digits.size(), '0');
    } else {
      text += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
    }
  }
  return text;
}

template <class T>
std::string FixedOf(T value, int decimals) {
  std::string text;
  if (NotFinite(value, text)) return text;
  return Fixed(ToDecimal(value), decimals);
}

template <class T>
std::string ShortestOf(T value) {
  std::string text;
  if (NotFinite(value, text)) return text;
  return Shortest(ToDecimal(value));
}

}  // namespace

std::string Bool(bool value) { return value ? "True" : "False"; }

std::string F(double value, int decimals) { return FixedOf(value, decimals); }
std::string F(float value, int decimals) { return FixedOf(value, decimals); }
std::string Num(double value) { return ShortestOf(value); }
std::string Num(float value) { return ShortestOf(value); }

std::string Vec(float x, float y, float z) { return "(" + F(x, 2) + ", " + F(y, 2) + ", " + F(z, 2) + ")"; }

// Flags need a branch of their own because the integral Num overload excludes bool.
std::string Arg::Text() const {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>)
          return value;
        else if constexpr (std::is_same_v<T, bool>)
          return Bool(value);
        else
          return Num(value);
      },
      value_);
}

std::string Arg::Fixed(int decimals) const {
  return std::visit(
      [&](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>)
          return value;
        else if constexpr (std::is_same_v<T, bool>)
          return Bool(value);
        else
          return F(value, decimals);
      },
      value_);
}

// Copies the pattern from left to right and replaces placeholders on the way. Argument text goes
// straight to the output and is not scanned again, so braces inside an argument stay as they are.
std::string FormatList(std::string_view pattern, std::span<const Arg> args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size();) {
    const char c = pattern[at];
    // Doubled braces are tested before placeholders, so "{{0}}" gives "{0}" and takes no argument.
    if ((c == '{' || c == '}') && at + 1 < pattern.size() && pattern[at + 1] == c) {
      out += c;
      at += 2;
      continue;
    }
    if (c != '{') {
      out += c;
      ++at;
      continue;
    }
    const std::size_t close = pattern.find('}', at + 1);
    if (close == std::string_view::npos) {
      out.append(pattern.substr(at));
      break;
    }
    const std::string_view inside = pattern.substr(at + 1, close - at - 1);
    const std::string_view placeholder = pattern.substr(at, close - at + 1);
    // Moved past the placeholder before any check, so each continue below resumes behind it.
    at = close + 1;

    const std::size_t colon = inside.find(':');
    const std::string_view indexText = inside.substr(0, colon);
    std::size_t index = 0;
    const auto parsed = std::from_chars(indexText.data(), indexText.data() + indexText.size(), index);
    // The whole index text has to be a number: "{0x}", "{ 0}" and "{-1}" stay as written.
    if (indexText.empty() || parsed.ec != std::errc{} || parsed.ptr != indexText.data() + indexText.size() ||
        index >= args.size()) {
      out.append(placeholder);
      continue;
    }
    if (colon == std::string_view::npos) {
      out += args[index].Text();
      continue;
    }
    const std::string_view spec = inside.substr(colon + 1);
    if (spec.empty() || (spec[0] != 'F' && spec[0] != 'f')) {
      out.append(placeholder);
      continue;
    }
    int decimals = 2;
    if (spec.size() > 1) {
      const auto digits = std::from_chars(spec.data() + 1, spec.data() + spec.size(), decimals);
      // from_chars accepts a minus sign for an int, so "F-1" parses and has to be turned away by
      // the range test.
      if (digits.ec != std::errc{} || digits.ptr != spec.data() + spec.size() || decimals < 0) {
        out.append(placeholder);
        continue;
      }
    }
    out += args[index].Fixed(decimals);
  }
  return out;
}

}  // namespace engine::fmt
