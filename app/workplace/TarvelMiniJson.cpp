#include "app/workplace/TarvelMiniJson.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace Tarvel::XR {
namespace detail {

// Bump allocation in blocks that never move, so views into them stay valid while the store lives.
class Arena {
 public:
  explicit Arena(std::size_t firstBlock) : next_(std::clamp<std::size_t>(firstBlock, 4096, MaxBlock)) {}

  void* Take(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > left_) Grow(bytes);
    void* taken = at_;
    at_ += bytes;
    left_ -= bytes;
    return taken;
  }

 private:
  static constexpr std::size_t MaxBlock = std::size_t{64} << 20;

  void Grow(std::size_t bytes) {
    const std::size_t size = std::max(next_, bytes);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    at_ = blocks_.back().get();
    left_ = size;
    next_ = std::min(next_ * 2, MaxBlock);
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* at_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_;
};

struct JStore {
  explicit JStore(std::string_view source)
      : text(std::make_unique_for_overwrite<char[]>(source.size() + 1)), size(source.size()),
        arena(source.size() * 2) {
    if (!source.empty()) std::memcpy(text.get(), source.data(), source.size());
    text[size] = '\0';
  }
  std::unique_ptr<char[]> text;  // the reader's copy; escaped strings are decoded inside it
  std::size_t size;
  Arena arena;
};

// Where the elements of the containers of one nesting depth go, side by side. At most one container
// of a depth is open at a time, so each one's elements form one run in its depth's lane and never
// need a second copy; a run that outgrows its block moves, alone, to a larger one.
template <class T>
class Lane {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void Begin() { runStart_ = used_; }
  void Push(Arena& arena, const T& value) {
    if (used_ == capacity_) Regrow(arena);
    std::memcpy(static_cast<void*>(block_ + used_), &value, sizeof(T));
    ++used_;
  }
  T* run() { return block_ + runStart_; }
  std::size_t runSize() const { return used_ - runStart_; }
  // Ends the run, keeping its first `kept` elements.
  const T* End(std::size_t kept) {
    const T* first = kept ? block_ + runStart_ : nullptr;
    used_ = runStart_ + kept;
    return first;
  }

 private:
  void Regrow(Arena& arena) {
    const std::size_t run = used_ - runStart_;
    const std::size_t capacity = std::max<std::size_t>({64, run * 2, std::min<std::size_t>(capacity_ * 2, 1 << 16)});
    T* block = static_cast<T*>(arena.Take(capacity * sizeof(T)));
    if (run) std::memcpy(static_cast<void*>(block), static_cast<const void*>(block_ + runStart_), run * sizeof(T));
    block_ = block;
    capacity_ = capacity;
    runStart_ = 0;
    used_ = run;
  }

  T* block_ = nullptr;
  std::size_t used_ = 0, capacity_ = 0, runStart_ = 0;
};

}  // namespace detail

namespace {

// Decodes the UTF-8 sequence at pos, up to three bytes: every white space and digit that the reader
// steps over lies in the Basic Multilingual Plane. Gives 0 with length 1 for a byte that starts no
// such sequence, and for an overlong form (a C0 or C1 lead, E0 followed by 80..9F), which would let
// bytes that are not a blank or a digit pass for one.
char32_t CodePointAt(const char* text, std::size_t size, std::size_t pos, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  if (lead < 0x80) return lead;
  const auto continuation = [&](std::size_t i) { return i < size && (byte(i) & 0xC0) == 0x80; };
  if ((lead & 0xE0) == 0xC0 && lead >= 0xC2 && continuation(pos + 1)) {
    length = 2;
    return static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(pos + 1) & 0x3F));
  }
  if ((lead & 0xF0) == 0xE0 && continuation(pos + 1) && continuation(pos + 2) && (lead != 0xE0 || byte(pos + 1) >= 0xA0)) {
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

void SkipSlow(const char* text, std::size_t size, std::size_t& pos) {
  while (pos < size) {
    const char c = text[pos];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++pos;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) return;
    std::size_t length = 0;
    if (!IsWhiteSpace(CodePointAt(text, size, pos, length))) return;
    pos += length;
  }
}

// Most values are not preceded by white space: one look decides.
inline void SkipText(const char* text, std::size_t size, std::size_t& pos) {
  if (pos < size && static_cast<unsigned char>(text[pos]) > ' ' && static_cast<unsigned char>(text[pos]) < 0x80) return;
  SkipSlow(text, size, pos);
}

// Steps over a container too deep to read: brackets of either kind are counted, strings are skipped
// with their escapes, and the end of the text ends it. Iterative, so depth costs no stack.
void SkipContainer(const char* text, std::size_t size, std::size_t& pos) {
  std::size_t open = 0;
  while (pos < size) {
    const char c = text[pos++];
    if (c == '"') {
      while (pos < size && text[pos] != '"') pos += text[pos] == '\\' ? 2 : 1;
      pos = std::min(pos + 1, size);
    } else if (c == '[' || c == '{') {
      ++open;
    } else if ((c == ']' || c == '}') && --open == 0) {
      return;
    }
  }
}

// Keys are short and mostly differ in their first byte: decided there without a library call.
inline bool KeyLess(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// The first quote or backslash at or after pos (size when none), eight bytes at a time: a byte
// equal to one of them is a zero byte of the word xor that byte repeated.
std::size_t QuoteOrBackslash(const char* text, std::size_t size, std::size_t pos) {
  constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
  constexpr std::uint64_t Quotes = 0x2222222222222222ull, Backslashes = 0x5C5C5C5C5C5C5C5Cull;
  while (pos + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, text + pos, 8);
    const std::uint64_t q = word ^ Quotes, b = word ^ Backslashes;
    // Below the lowest zero byte of either word nothing is flagged, so the lowest flag is exact.
    const std::uint64_t flags = (((q - Ones) & ~q) | ((b - Ones) & ~b)) & Highs;
    if (flags) return pos + static_cast<std::size_t>(std::countr_zero(flags) >> 3);
    pos += 8;
  }
  while (pos < size && text[pos] != '"' && text[pos] != '\\') ++pos;
  return pos;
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

// Decimals whose digits, without the point, form an integer of at most 2^53 and whose power of ten
// is at most 22 either way: the integer and the power are exact doubles, so one multiplication or
// division rounds correctly and gives what the general parse gives. Most numbers of a model
// document are of this kind.
bool ParseShortDecimal(std::string_view s, double& value) {
  static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits, --scale)
      mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
  }
  if (digits == 0 || digits > 19) return false;  // 19 digits cannot wrap 64 bits
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool negativeExponent = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    int exponent = 0, exponentDigits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && exponentDigits < 4; ++i, ++exponentDigits)
      exponent = exponent * 10 + (s[i] - '0');
    if (exponentDigits == 0) return false;
    scale += negativeExponent ? -exponent : exponent;
  }
  if (i != s.size() || mantissa > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return false;
  const double m = static_cast<double>(mantissa);
  value = scale < 0 ? m / Powers[-scale] : m * Powers[scale];
  if (negative) value = -value;
  return true;
}

double ParseNumber(std::string_view s) {
  double small = 0;
  if (ParseSmallInteger(s, small)) return small;
  if (ParseShortDecimal(s, small)) return small;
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

}  // namespace

namespace detail {

// Reads values out of the store's copy of the text. The reader is the one place that makes and
// copies values.
class JReader {
 public:
  explicit JReader(JStore& store) : text_(store.text.get()), size_(store.size), store_(store) {}

  // A document over its own copy of `source`, holding what `step` reads from `pos`.
  template <class Step>
  static JDocument Run(std::string_view source, std::size_t& pos, Step step) {
    // Lengths are kept in 32 bits; no model's JSON chunk comes near that.
    if (source.size() > std::numeric_limits<std::uint32_t>::max())
      source = source.substr(0, std::numeric_limits<std::uint32_t>::max());
    JDocument doc;
    doc.store_ = std::make_unique<JStore>(source);
    JReader reader(*doc.store_);
    static_cast<J&>(doc) = step(reader, pos);
    return doc;
  }

  J Value(std::size_t& pos, int depth) {
    SkipText(text_, size_, pos);
    if (pos >= size_) return {};
    switch (text_[pos]) {
      case '"': {
        J value(J::Kind::Text);
        const std::string_view text = String(pos);
        value.data_ = text.data();
        value.size_ = static_cast<std::uint32_t>(text.size());
        return value;
      }
      case '[':
      case '{':
        if (depth >= MiniJson::MaxDepth) {
          SkipContainer(text_, size_, pos);
          return {};
        }
        return text_[pos] == '[' ? Array(pos, depth + 1) : Object(pos, depth + 1);
      case 'f':
      case 'n':
      case 't':
        while (pos < size_ && IsAsciiLetter(text_[pos])) ++pos;
        return {};
      default:
        return Number(pos);
    }
  }

  J Object(std::size_t& pos, int depth) {
    J object(J::Kind::Map);
    ++pos;
    SkipText(text_, size_, pos);
    if (pos < size_ && text_[pos] == '}') {
      ++pos;
      return object;
    }
    Lane<J::Member>& members = members_[LaneOf(depth)];
    members.Begin();
    while (pos < size_) {
      const std::size_t passStart = pos;
      SkipText(text_, size_, pos);
      const std::string_view key = String(pos);
      SkipText(text_, size_, pos);
      if (pos < size_ && text_[pos] == ':') ++pos;
      const J value = Value(pos, depth);
      SkipText(text_, size_, pos);
      const bool more = pos < size_ && text_[pos] == ',';
      const bool closed = pos < size_ && text_[pos] == '}';
      if (more || closed) ++pos;
      if (pos == passStart) {
        // A character that starts nothing here (a stray "]", an unquoted key): drop it and go on.
        ++pos;
        continue;
      }
      members.Push(store_.arena, J::Member{key, value});
      if (closed) break;
    }
    const std::size_t count = Index(members.run(), members.runSize());
    object.size_ = static_cast<std::uint32_t>(count);
    object.data_ = members.End(count);
    return object;
  }

  J Array(std::size_t& pos, int depth) {
    J array(J::Kind::List);
    ++pos;
    SkipText(text_, size_, pos);
    if (pos < size_ && text_[pos] == ']') {
      ++pos;
      return array;
    }
    Lane<J>& values = values_[LaneOf(depth)];
    values.Begin();
    while (pos < size_) {
      const std::size_t passStart = pos;
      const J value = Value(pos, depth);
      SkipText(text_, size_, pos);
      const bool more = pos < size_ && text_[pos] == ',';
      const bool closed = pos < size_ && text_[pos] == ']';
      if (more || closed) ++pos;
      if (pos == passStart) {
        ++pos;  // a stray character, as in objects
        continue;
      }
      values.Push(store_.arena, value);
      if (closed) break;
    }
    const std::size_t count = values.runSize();
    array.size_ = static_cast<std::uint32_t>(count);
    array.data_ = values.End(count);
    return array;
  }

  // The string at pos, decoded in place: every escape takes two bytes and gives one, so the decoded
  // text never overtakes the bytes still to be read.
  std::string_view String(std::size_t& pos) {
    if (pos >= size_ || text_[pos] != '"') return {};
    ++pos;
    char* const start = text_ + pos;
    char* out = start;
    while (pos < size_) {
      const std::size_t runEnd = QuoteOrBackslash(text_, size_, pos);
      const std::size_t run = runEnd - pos;
      if (out != text_ + pos) std::memmove(out, text_ + pos, run);
      out += run;
      pos = runEnd;
      if (pos >= size_) break;
      if (text_[pos] == '"') {
        ++pos;
        break;
      }
      if (pos + 1 >= size_) {  // a backslash that ends the text stays
        *out++ = '\\';
        ++pos;
        break;
      }
      const char escaped = text_[pos + 1];
      *out++ = escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      pos += 2;
    }
    return {start, static_cast<std::size_t>(out - start)};
  }

  J Number(std::size_t& pos) {
    J value(J::Kind::Number);
    if (ShortNumber(pos, value.number)) return value;
    const std::size_t start = pos;
    if (pos < size_ && text_[pos] == '-') ++pos;
    while (pos < size_) {
      const char c = text_[pos];
      if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E') {
        ++pos;
      } else if (c == '+' || c == '-') {
        const bool afterExponent = pos > start && (text_[pos - 1] == 'e' || text_[pos - 1] == 'E');
        if (!afterExponent && pos != start) break;
        ++pos;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        std::size_t length = 0;
        if (!IsDigit(CodePointAt(text_, size_, pos, length))) break;
        pos += length;
      } else {
        break;
      }
    }
    value.number = ParseNumber(std::string_view(text_ + start, pos - start));
    return value;
  }

  // The common number in one pass: a short decimal (see ParseShortDecimal) followed by a byte that
  // ends every number. Anything else leaves pos alone for the general scan.
  bool ShortNumber(std::size_t& pos, double& value) const {
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const auto digit = [&](std::size_t i) { return i < size_ && text_[i] >= '0' && text_[i] <= '9'; };
    std::size_t i = pos;
    const bool negative = i < size_ && text_[i] == '-';
    if (i < size_ && (text_[i] == '-' || text_[i] == '+')) ++i;
    std::uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    for (; digit(i); ++i, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(text_[i] - '0');
    if (i < size_ && text_[i] == '.')
      for (++i; digit(i); ++i, ++digits, --scale) mantissa = mantissa * 10 + static_cast<unsigned>(text_[i] - '0');
    if (digits == 0 || digits > 19) return false;
    if (i < size_) {
      const char c = text_[i];
      if (c == 'e' || c == 'E' || c == '.' || static_cast<unsigned char>(c) >= 0x80) return false;
    }
    if (mantissa > (std::uint64_t{1} << 53)) return false;
    // Zeros after the point ("12.0") need no division.
    while (scale < 0 && mantissa % 10 == 0 && mantissa != 0) mantissa /= 10, ++scale;
    if (mantissa == 0) scale = 0;
    if (scale < -22) return false;
    const double m = static_cast<double>(mantissa);
    value = scale < 0 ? m / Powers[-scale] : m;
    if (negative) value = -value;
    pos = i;
    return true;
  }

 private:
  // Sorts the members by key and keeps the last of each repeated key; returns how many remain.
  static std::size_t Index(J::Member* members, std::size_t count) {
    bool ordered = true;
    for (std::size_t i = 1; i < count && ordered; ++i) ordered = KeyLess(members[i - 1].key, members[i].key);
    if (ordered) return count;
    std::stable_sort(members, members + count,
                     [](const J::Member& a, const J::Member& b) { return a.key < b.key; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 1 < count && members[i + 1].key == members[i].key) continue;
      if (kept != i) members[kept] = members[i];
      ++kept;
    }
    return kept;
  }

  char* text_;
  std::size_t size_;
  JStore& store_;
  // Callers start at depth 0 or more, and nothing deeper than MaxDepth is read, so each depth has at
  // most one open container.
  static std::size_t LaneOf(int depth) { return static_cast<std::size_t>(std::clamp(depth, 0, MiniJson::MaxDepth)); }

  // By the depth of the container that is filled.
  std::array<Lane<J>, MiniJson::MaxDepth + 1> values_{};
  std::array<Lane<J::Member>, MiniJson::MaxDepth + 1> members_{};
};

}  // namespace detail

JDocument::JDocument() = default;
JDocument::JDocument(JDocument&&) noexcept = default;
JDocument& JDocument::operator=(JDocument&&) noexcept = default;
JDocument::~JDocument() = default;

std::span<const J> J::list() const {
  if (kind != Kind::List) return {};
  return {static_cast<const J*>(data_), size_};
}

std::span<const J::Member> J::map() const {
  if (kind != Kind::Map) return {};
  return {static_cast<const Member*>(data_), size_};
}

const J* J::Find(std::string_view key) const {
  const std::span<const Member> members = map();
  const auto it = std::lower_bound(members.begin(), members.end(), key,
                                   [](const Member& m, std::string_view k) { return m.key < k; });
  return it != members.end() && it->key == key ? &it->value : nullptr;
}

std::span<const J> J::Arr(std::string_view key) const {
  const J* value = Find(key);
  return value ? value->list() : std::span<const J>();
}

const J& J::Obj(std::string_view key) const {
  static const J none(Kind::Map);
  const J* value = Find(key);
  return value && value->kind == Kind::Map ? *value : none;
}

std::string J::Str(std::string_view key) const {
  const J* value = Find(key);
  return value ? std::string(value->text()) : std::string();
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
  floats.reserve(size_);
  for (const J& element : list()) floats.push_back(element.kind == Kind::Number ? ToFloat(element.number) : 0.0f);
  return floats;
}

JDocument MiniJson::Parse(std::string_view text) {
  std::size_t pos = 0;
  return Read(text, pos, 0);
}

JDocument MiniJson::Read(std::string_view text, std::size_t& pos, int depth) {
  depth = std::max(depth, 0);
  return detail::JReader::Run(text, pos, [depth](detail::JReader& r, std::size_t& at) { return r.Value(at, depth); });
}

JDocument MiniJson::ReadObject(std::string_view text, std::size_t& pos, int depth) {
  depth = std::max(depth, 1);
  return detail::JReader::Run(text, pos, [depth](detail::JReader& r, std::size_t& at) { return r.Object(at, depth); });
}

JDocument MiniJson::ReadArray(std::string_view text, std::size_t& pos, int depth) {
  depth = std::max(depth, 1);
  return detail::JReader::Run(text, pos, [depth](detail::JReader& r, std::size_t& at) { return r.Array(at, depth); });
}

std::string MiniJson::ReadString(std::string_view text, std::size_t& pos) {
  std::string result;
  if (pos >= text.size() || text[pos] != '"') return result;
  ++pos;
  while (pos < text.size()) {
    const std::size_t runEnd = QuoteOrBackslash(text.data(), text.size(), pos);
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

JDocument MiniJson::ReadNumber(std::string_view text, std::size_t& pos) {
  return detail::JReader::Run(text, pos, [](detail::JReader& r, std::size_t& at) { return r.Number(at); });
}

void MiniJson::Skip(std::string_view text, std::size_t& pos) { SkipText(text.data(), text.size(), pos); }

}  // namespace Tarvel::XR
