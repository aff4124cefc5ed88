#pragma once
// Outside text quoted in a status line, a failure text or a log line (a reply body, an error a
// server chose) is cut, so a back end that answers with megabytes cannot grow the log with them.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

inline constexpr std::size_t kExcerptCodePoints = 2000;

// The text itself when it holds at most `maxCodePoints` code points; otherwise its first
// `maxCodePoints` code points followed by "…". Never ends inside a sequence.
std::string Excerpt(std::string_view text, std::size_t maxCodePoints = kExcerptCodePoints);

}  // namespace engine
