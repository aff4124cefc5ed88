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

// Characters (code points) of a text; a byte that starts no valid sequence counts as one.
std::size_t CharacterCount(std::string_view text);
// The first `count` characters, counted as above.
std::string LeadingCharacters(std::string_view text, std::size_t count);

}  // namespace engine
