#include "devserver/lib/JsonMember.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

namespace devserver {
namespace {

// Where the JSON library's reader differs from the grammar alone, it is followed: a NUL byte
// outside a string ends the input (so "{}\0…" is taken), a UTF-8 byte-order mark may open it,
// strings must be well-formed UTF-8 with paired surrogate escapes, and a number whose value
// overflows a double is refused.
class Reader {
 public:
  explicit Reader(std::string_view text)
      : at_(reinterpret_cast<const unsigned char*>(text.data())), end_(at_ + text.size()) {}

  bool Read(std::string_view key, std::string& value) {
    if (at_ < end_ && *at_ == 0xEF) {
      if (end_ - at_ < 3 || at_[1] != 0xBB || at_[2] != 0xBF) return false;
      at_ += 3;
    }
    SkipSpace();
    if (Peek() != '{') return false;  // JSON or not, anything else is no object
    ++at_;
    // The kinds of the open containers, the body's own object first; deeper ones only in
    // nested bodies. A loop, not recursion, so no nesting depth can exhaust the stack.
    std::string open = "{";
    bool first = true;  // nothing read yet in the innermost container
    value.clear();
    for (;;) {
      const bool inObject = open.back() == '{';
      SkipSpace();
      if (first && Peek() == (inObject ? '}' : ']')) {
        ++at_;
        open.pop_back();
        if (!AfterValue(open, first)) return false;
        if (open.empty()) return true;
        continue;
      }
      // One member (its key, then its value) or one element.
      bool wanted = false;
      if (inObject) {
        if (Peek() != '"') return false;
        ++at_;
        if (open.size() == 1) {
          if (!String(&key_)) return false;
          wanted = key_ == key;
        } else if (!String(nullptr)) {
          return false;
        }
        SkipSpace();
        if (Peek() != ':') return false;
        ++at_;
        SkipSpace();
      }
      if (wanted) value.clear();  // a later member of the name replaces an earlier one
      const int c = Peek();
      if (c == '{' || c == '[') {
        ++at_;
        open.push_back(static_cast<char>(c));
        first = true;
        continue;
      }
      if (c == '"') {
        ++at_;
        if (!String(wanted ? &value : nullptr)) return false;
      } else if (c == 't') {
        if (!Literal("true")) return false;
      } else if (c == 'f') {
        if (!Literal("false")) return false;
      } else if (c == 'n') {
        if (!Literal("null")) return false;
      } else if (!Number()) {
        return false;
      }
      if (!AfterValue(open, first)) return false;
      if (open.empty()) return true;
    }
  }

 private:
  // -1 at the end of the input, which a NUL byte outside a string also is.
  int Peek() const { return at_ < end_ && *at_ != 0 ? *at_ : -1; }

  void SkipSpace() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // After a value: the next member or element, or the end of its container (and of those it
  // closes); after the body's own object, nothing but the end.
  bool AfterValue(std::string& open, bool& first) {
    for (;;) {
      SkipSpace();
      if (open.empty()) return Peek() == -1;
      const int c = Peek();
      if (c == ',') {
        ++at_;
        first = false;
        return true;
      }
      if (c != (open.back() == '{' ? '}' : ']')) return false;
      ++at_;
      open.pop_back();
    }
  }

  bool Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size()) return false;
    for (char c : word)
      if (*at_++ != static_cast<unsigned char>(c)) return false;
    return true;
  }

  bool Digits() {
    const unsigned char* start = at_;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return at_ > start;
  }

  bool Number() {
    const unsigned char* start = at_;
    if (at_ < end_ && *at_ == '-') ++at_;
    if (at_ < end_ && *at_ == '0') {
      ++at_;
    } else if (at_ < end_ && *at_ >= '1' && *at_ <= '9') {
      Digits();
    } else {
      return false;
    }
    bool integer = true;
    if (at_ < end_ && *at_ == '.') {
      ++at_;
      integer = false;
      if (!Digits()) return false;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      integer = false;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!Digits()) return false;
    }
    // An integer that fits 64 bits is taken as it is; anything else is read as a double, and
    // one that overflows is refused. The text is read as the library reads it, with the
    // locale's decimal point.
    const auto size = static_cast<std::size_t>(at_ - start);
    if (integer && size <= 18) return true;
    number_.assign(reinterpret_cast<const char*>(start), size);
    const char point = *std::localeconv()->decimal_point;
    if (point != '.')
      for (char& c : number_)
        if (c == '.') c = point;
    return std::isfinite(std::strtod(number_.c_str(), nullptr));
  }

  // 0-15, or -1 for a byte that is no hex digit.
  static int Hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u", or -1.
  long CodeUnit() {
    if (end_ - at_ < 4) return -1;
    long unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = Hex(*at_++);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  static void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool InRange(std::size_t offset, unsigned char low, unsigned char high) const {
    return at_ + offset < end_ && at_[offset] >= low && at_[offset] <= high;
  }

  // The bytes of one well-formed UTF-8 sequence of two or more bytes at `at_`, or 0.
  std::size_t Sequence() const {
    const unsigned char lead = *at_;
    if (lead >= 0xC2 && lead <= 0xDF) return InRange(1, 0x80, 0xBF) ? 2 : 0;
    if (lead == 0xE0) return InRange(1, 0xA0, 0xBF) && InRange(2, 0x80, 0xBF) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
      return InRange(1, 0x80, 0xBF) && InRange(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xED) return InRange(1, 0x80, 0x9F) && InRange(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xF0) return InRange(1, 0x90, 0xBF) && InRange(2, 0x80, 0xBF) && InRange(3, 0x80, 0xBF) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3)
      return InRange(1, 0x80, 0xBF) && InRange(2, 0x80, 0xBF) && InRange(3, 0x80, 0xBF) ? 4 : 0;
    if (lead == 0xF4) return InRange(1, 0x80, 0x8F) && InRange(2, 0x80, 0xBF) && InRange(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
  }

  // The rest of a string after its opening quote, decoded into `out` when it is given.
  bool String(std::string* out) {
    if (out) out->clear();
    for (;;) {
      const unsigned char* plain = at_;
      while (at_ < end_ && *at_ >= 0x20 && *at_ < 0x80 && *at_ != '"' && *at_ != '\\') ++at_;
      if (out) out->append(reinterpret_cast<const char*>(plain), static_cast<std::size_t>(at_ - plain));
      if (at_ == end_) return false;
      const unsigned char c = *at_;
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;  // control characters must be escaped, NUL included
      if (c >= 0x80) {
        const std::size_t n = Sequence();
        if (n == 0) return false;
        if (out) out->append(reinterpret_cast<const char*>(at_), n);
        at_ += n;
        continue;
      }
      ++at_;  // a backslash
      if (at_ == end_) return false;
      const unsigned char escape = *at_++;
      char plainEscape = 0;
      switch (escape) {
        case '"': plainEscape = '"'; break;
        case '\\': plainEscape = '\\'; break;
        case '/': plainEscape = '/'; break;
        case 'b': plainEscape = '\b'; break;
        case 'f': plainEscape = '\f'; break;
        case 'n': plainEscape = '\n'; break;
        case 'r': plainEscape = '\r'; break;
        case 't': plainEscape = '\t'; break;
        case 'u': {
          long code = CodeUnit();
          if (code < 0) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            const long low = CodeUnit();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out) AppendUtf8(*out, static_cast<unsigned long>(code));
          continue;
        }
        default: return false;
      }
      if (out) *out += plainEscape;
    }
  }

  const unsigned char* at_;
  const unsigned char* const end_;
  std::string key_;     // the body's own member names, decoded
  std::string number_;  // a number's text, for the few read as a double
};

}  // namespace

bool ReadTextMember(std::string_view body, std::string_view key, std::string& value) {
  value.clear();
  if (body.empty()) return true;  // read as "{}"
  Reader reader(body);
  const bool object = reader.Read(key, value);
  if (!object) value.clear();
  return object;
}

}  // namespace devserver
