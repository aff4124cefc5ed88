#pragma once
// The one place where log and status texts turn values into text, so every text follows
// the same conventions: "True"/"False", fixed decimals rounded half away from zero, other
// floats as the shortest text that reads back the same value.
#include <array>
#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace engine::fmt {

std::string Bool(bool value);

// Fixed decimals ("{0:F2}"). Rounds the value's shortest decimal text half away from zero,
// so F(1.005, 2) is "1.01" and F(-0.125, 2) is "-0.13", as written, not as stored in
// binary. A result that rounds to zero never carries a minus sign. decimals is clamped
// to 0..100. Not-a-number is "NaN", infinities "Infinity" and "-Infinity".
std::string F(double value, int decimals);
std::string F(float value, int decimals);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string F(T value, int decimals) {
  std::string text = std::to_string(value);
  if (decimals > 0) text += "." + std::string(static_cast<std::size_t>(decimals > 100 ? 100 : decimals), '0');
  return text;
}

// Shortest text that reads back as the same value: "1", "0.85", "-2.5". Plain notation
// for 1E-04 <= |x| < 1E+15, otherwise "1E+15", "1.5E-05". Negative zero prints "0".
std::string Num(double value);
std::string Num(float value);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string Num(T value) {
  return std::to_string(value);
}

// "(x, y, z)" with two decimals each.
std::string Vec(float x, float y, float z);

// A value passed to Format. Types of their own take part through a ToString(const T&)
// found beside them.
class Arg {
 public:
  Arg(bool value) : value_(value) {}
  Arg(char value) : value_(std::string(1, value)) {}
  Arg(float value) : value_(value) {}
  Arg(double value) : value_(value) {}
  template <std::signed_integral T>
  Arg(T value) : value_(static_cast<long long>(value)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Arg(T value) : value_(static_cast<unsigned long long>(value)) {}
  Arg(const char* value) : value_(std::string(value ? value : "")) {}
  Arg(std::string_view value) : value_(std::string(value)) {}
  Arg(const std::string& value) : value_(value) {}
  template <class T>
    requires(!std::convertible_to<const T&, std::string_view> && !std::is_arithmetic_v<T> &&
             requires(const T& v) {
               { ToString(v) } -> std::convertible_to<std::string>;
             })
  Arg(const T& value) : value_(std::string(ToString(value))) {}

  std::string Text() const;                      // "{0}"
  std::string Fixed(int decimals) const;         // "{0:F2}"; texts and flags ignore the decimals

 private:
  std::variant<std::string, bool, long long, unsigned long long, float, double> value_;
};

std::string FormatList(std::string_view pattern, std::span<const Arg> args);

// Replaces "{0}", "{1}", … with the arguments and "{0:F2}" (or "{0:F}", two decimals)
// with fixed decimals; "{{" and "}}" are literal braces. A placeholder without an
// argument, or with a format this helper does not know, stays in the text as written.
template <class... Args>
std::string Format(std::string_view pattern, const Args&... args) {
  const std::array<Arg, sizeof...(Args)> list{Arg(args)...};
  return FormatList(pattern, list);
}

}  // namespace engine::fmt
