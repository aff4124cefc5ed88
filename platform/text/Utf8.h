#pragma once
// UTF-8 checks for texts that cross a size limit or come from outside.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The longest prefix of at most maxBytes bytes that does not split a code point.
// Bytes that do not form a valid sequence count as one unit each.
std::string TruncateUtf8(std::string_view text, std::size_t maxBytes);

// Characters of a text: code points, with each byte outside a valid sequence as one.
std::size_t CodePointCount(std::string_view text);
// The first `count` characters, never ending inside a sequence.
std::string FirstCodePoints(std::string_view text, std::size_t count);

}  // namespace engine
