#include "app/workplace/TarvelMiniJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Tarvel::XR {
namespace {

// Decodes the UTF-8 sequence at pos, up to three bytes: every white space and digit that the reader
// steps over lies in the Basic Multilingual Plane. Gives 0 with length 1 for a byte that starts no
// such sequence.
char32_t CodePointAt(std::string_view text, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  if ((lead & 0xE0) == 0xC0 && continuation(pos + 1)) {
    length = 2;
    return static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(pos + 1) & 0x3F));
  }
  if ((lead & 0xF0) == 0xE0 && continuation(pos + 1) && continuation(pos + 2)) {
    length = 3;
    return static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(pos + 1) & 0x3F) << 6) | (byte(pos + 2) & 0x3F));
  }
  return 0;
}

// The Unicode White_Space property.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decimal digits (general category Nd) of the Basic Multilingual Plane beyond ASCII, by the code
// point of each script's zero; every script's digits are ten consecutive code points.
constexpr char32_t DigitZeros[] = {
    0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66,
    0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90,
    0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10};

bool IsDigit(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  if (c < 0x80) return false;
  const auto* after = std::upper_bound(std::begin(DigitZeros), std::end(DigitZeros), c);
  return after != std::begin(DigitZeros) && c - *(after - 1) < 10;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Steps over a container too deep to read: brackets of either kind are counted, strings are skipped
// with their escapes, and the end of the text ends it. Iterative, so depth costs no stack.
void SkipContainer(std::string_view text, std::size_t& pos) {
  std::size_t open = 0;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '"') {
      while (pos < text.size() && text[pos] != '"') pos += text[pos] == '\\' ? 2 : 1;
      pos = std::min(pos + 1, text.size());
    } else if (c == '[' || c == '{') {
      ++open;
    } else if ((c == ']' || c == '}') && --open == 0) {
      return;
    }
  }
}

// The number grammar the reader accepts: an optional sign, digits with at most one decimal point
// (at least one digit in all), then an optional exponent with its own sign and digits.
bool IsNumberText(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == s.size();
}

// For a well-formed number text that does not fit a double: whether it is too large (rather than
// too small), from the decimal place of its first significant digit plus its exponent.
bool Overflows(std::string_view s) {
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  long long integerDigits = 0;    // from the first significant digit up to the point
  long long zerosAfterPoint = 0;  // before the first significant digit
  bool point = false, significant = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      point = true;
    } else if (s[i] != '0' || significant) {
      significant = true;
      if (!point) ++integerDigits;
    } else if (point) {
      ++zerosAfterPoint;
    }
  }
  const long long place = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterPoint + 1);
  long long exponent = 0;
  if (i < s.size()) {
    ++i;
    const bool negative = s[i] == '-';
    if (s[i] == '+' || s[i] == '-') ++i;
    for (; i < s.size(); ++i) exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return place + exponent > 0;
}

// Integers (most numbers of a model document) of up to 15 digits are exact in a double and need no
// general parse.
bool ParseSmallInteger(std::string_view s, double& value) {
  const bool negative = !s.empty() && s[0] == '-';
  const std::string_view digits = s.substr(negative ? 1 : 0);
  if (digits.empty() || digits.size() > 15) return false;
  std::int64_t accumulated = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    accumulated = accumulated * 10 + (c - '0');
  }
  value = negative ? -static_cast<double>(accumulated) : static_cast<double>(accumulated);
  return true;
}

double ParseNumber(std::string_view s) {
  double small = 0;
  if (ParseSmallInteger(s, small)) return small;
  if (!IsNumberText(s)) return 0;
  const bool negative = s[0] == '-';
  if (s[0] == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error == std::errc::result_out_of_range) {
    value = Overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
  }
  return error == std::errc{} && end == s.data() + s.size() ? value : 0;
}

float ToFloat(double value) {
  // Narrowing a finite double beyond the float range is undefined; it saturates to infinity instead.
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Sorts the members by key and keeps the last of each repeated key.
void Index(std::vector<J::Member>& members) {
  const auto byKey = [](const J::Member& a, const J::Member& b) { return a.key < b.key; };
  if (!std::is_sorted(members.begin(), members.end(), byKey) ||
      std::adjacent_find(members.begin(), members.end(), [](const J::Member& a, const J::Member& b) {
        return a.key == b.key;
      }) != members.end()) {
    std::stable_sort(members.begin(), members.end(), byKey);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.resize(kept);
  }
}

J EmptyValue(J::Kind kind) {
  J value;
  value.kind = kind;
  return value;
}

}  // namespace

const J* J::Find(std::string_view key) const {
  if (kind != Kind::Map) return nullptr;
  const auto it = std::lower_bound(map.begin(), map.end(), key,
                                   [](const Member& m, std::string_view k) { return m.key < k; });
  return it != map.end() && it->key == key ? &it->value : nullptr;
}

const std::vector<J>& J::Arr(std::string_view key) const {
  static const std::vector<J> none;
  const J* value = Find(key);
  return value && value->kind == Kind::List ? value->list : none;
}

const J& J::Obj(std::string_view key) const {
  static const J none = EmptyValue(Kind::Map);
  const J* value = Find(key);
  return value && value->kind == Kind::Map ? *value : none;
}

std::string J::Str(std::string_view key) const {
  const J* value = Find(key);
  return value && value->kind == Kind::Text ? value->text : std::string();
}

int J::Int(std::string_view key, int fallback) const {
  const J* value = Find(key);
  return value ? value->AsInt(fallback) : fallback;
}

std::optional<std::vector<float>> J::Floats(std::string_view key) const {
  const J* value = Find(key);
  return value ? value->AsFloats() : std::nullopt;
}

int J::AsInt(int fallback) const {
  if (kind != Kind::Number || !std::isfinite(number)) return fallback;
  const double truncated = std::trunc(number);
  if (truncated < std::numeric_limits<int>::min() || truncated > std::numeric_limits<int>::max()) return fallback;
  return static_cast<int>(truncated);
}

std::optional<std::vector<float>> J::AsFloats() const {
  if (kind != Kind::List) return std::nullopt;
  std::vector<float> floats;
  floats.reserve(list.size());
  for (const J& element : list) floats.push_back(element.kind == Kind::Number ? ToFloat(element.number) : 0.0f);
  return floats;
}

J MiniJson::Parse(std::string_view text) {
  std::size_t pos = 0;
  return Read(text, pos, 0);
}

J MiniJson::Read(std::string_view text, std::size_t& pos, int depth) {
  Skip(text, pos);
  if (pos >= text.size()) return {};
  switch (text[pos]) {
    case '"': {
      J value = EmptyValue(J::Kind::Text);
      value.text = ReadString(text, pos);
      return value;
    }
    case '[':
    case '{':
      if (depth >= MaxDepth) {
        SkipContainer(text, pos);
        return {};
      }
      return text[pos] == '[' ? ReadArray(text, pos, depth + 1) : ReadObject(text, pos, depth + 1);
    case 'f':
    case 'n':
    case 't':
      while (pos < text.size() && IsAsciiLetter(text[pos])) ++pos;
      return {};
    default:
      return ReadNumber(text, pos);
  }
}

J MiniJson::ReadObject(std::string_view text, std::size_t& pos, int depth) {
  J object = EmptyValue(J::Kind::Map);
  ++pos;
  Skip(text, pos);
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
    return object;
  }
  while (pos < text.size()) {
    const std::size_t passStart = pos;
    Skip(text, pos);
    std::string key = ReadString(text, pos);
    Skip(text, pos);
    if (pos < text.size() && text[pos] == ':') ++pos;
    J value = Read(text, pos, depth);
    Skip(text, pos);
    const bool more = pos < text.size() && text[pos] == ',';
    const bool closed = pos < text.size() && text[pos] == '}';
    if (more || closed) ++pos;
    if (pos == passStart) {
      // A character that starts nothing here (a stray "]", an unquoted key): drop it and go on.
      ++pos;
      continue;
    }
    object.map.push_back({std::move(key), std::move(value)});
    if (closed) break;
  }
  Index(object.map);
  return object;
}

J MiniJson::ReadArray(std::string_view text, std::size_t& pos, int depth) {
  J array = EmptyValue(J::Kind::List);
  array.list.reserve(4);  // most arrays of a model document are short number lists
  ++pos;
  Skip(text, pos);
  if (pos < text.size() && text[pos] == ']') {
    ++pos;
    return array;
  }
  while (pos < text.size()) {
    const std::size_t passStart = pos;
    J value = Read(text, pos, depth);
    Skip(text, pos);
    const bool more = pos < text.size() && text[pos] == ',';
    const bool closed = pos < text.size() && text[pos] == ']';
    if (more || closed) ++pos;
    if (pos == passStart) {
      ++pos;  // a stray character, as in objects
      continue;
    }
    array.list.push_back(std::move(value));
    if (closed) break;
  }
  return array;
}

std::string MiniJson::ReadString(std::string_view text, std::size_t& pos) {
  std::string result;
  if (pos >= text.size() || text[pos] != '"') return result;
  ++pos;
  while (pos < text.size()) {
    // Plain runs are copied whole; only quotes and backslashes need a look. A plain loop: the
    // library's find_first_of calls memchr over the two stop characters once per byte.
    std::size_t runEnd = pos;
    while (runEnd < text.size() && text[runEnd] != '"' && text[runEnd] != '\\') ++runEnd;
    result.append(text.substr(pos, runEnd - pos));
    pos = runEnd;
    if (pos >= text.size()) break;
    if (text[pos] == '"') {
      ++pos;
      break;
    }
    if (pos + 1 >= text.size()) {  // a backslash that ends the text stays
      result.push_back('\\');
      ++pos;
      break;
    }
    const char escaped = text[pos + 1];
    result.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped);
    pos += 2;
  }
  return result;
}

J MiniJson::ReadNumber(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  if (pos < text.size() && text[pos] == '-') ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E') {
      ++pos;
    } else if (c == '+' || c == '-') {
      const bool afterExponent = pos > start && (text[pos - 1] == 'e' || text[pos - 1] == 'E');
      if (!afterExponent && pos != start) break;
      ++pos;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t length = 0;
      if (!IsDigit(CodePointAt(text, pos, length))) break;
      pos += length;
    } else {
      break;
    }
  }
  J value = EmptyValue(J::Kind::Number);
  value.number = ParseNumber(text.substr(start, pos - start));
  return value;
}

void MiniJson::Skip(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++pos;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) return;
    std::size_t length = 0;
    if (!IsWhiteSpace(CodePointAt(text, pos, length))) return;
    pos += length;
  }
}

}  // namespace Tarvel::XR
