#include "platform/text/Excerpt.h"

#include "platform/text/Utf8.h"

namespace engine {

std::string Excerpt(std::string_view text, std::size_t maxCodePoints) {
  // Bytes bound code points from above, so a short text needs no walk.
  if (text.size() <= maxCodePoints) return std::string(text);
  std::string head = FirstCodePoints(text, maxCodePoints);
  if (head.size() == text.size()) return head;
  return head + "\xE2\x80\xA6";
}

}  // namespace engine
