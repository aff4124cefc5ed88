/*
 * Walks text one UTF-8 sequence at a time. One helper measures the sequence at an offset and
 * answers 0 for malformed bytes; the validator stops there, while the truncating and counting
 * functions take that byte as one unit and go on, so they accept arbitrary bytes and still
 * advance.
 */
#include "platform/text/Utf8.h"

#include <algorithm>

namespace engine {
namespace {

// Length of the well-formed sequence starting at text[at], or 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only start overlong two-byte forms, so they end in the final branch with stray
  // continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Checked before any further byte is read, so a sequence cut off by the end of the text counts
  // as malformed.
  if (at + length > text.size()) return 0;
  const unsigned char second = byte(at + 1);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string TruncateUtf8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t length = SequenceLength(text, end);
    if (length == 0) length = 1;
    // With maxBytes 3, two 2-byte characters end at 2, because 2 + 2 exceeds 3.
    if (end + length > maxBytes) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

std::size_t CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += std::max<std::size_t>(1, SequenceLength(text, at));
  return count;
}

std::string FirstCodePoints(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size() && taken < count; ++taken)
    end += std::max<std::size_t>(1, SequenceLength(text, end));
  return std::string(text.substr(0, end));
}

}  // namespace engine
