/*
 * Works on links as plain text, without decoding escapes or opening anything. CarryQuery compares
 * the origins of two links, splits both, and appends to the nested one the parameters it lacks.
 * The other two functions cut a link before its query, for logging and for telling which links
 * cannot be played.
 */
#include "platform/video/VideoLink.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace engine::video {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "scheme://authority" in lower case, or "" for a link without one (a file path).
std::string Origin(std::string_view link) {
  std::size_t colon = link.find("://");
  if (colon == std::string_view::npos) return {};
  std::size_t end = link.find_first_of("/?#", colon + 3);
  return Lower(link.substr(0, end == std::string_view::npos ? link.size() : end));
}

struct Parts {
  std::string beforeQuery;
  std::string query;     // without "?"
  std::string fragment;  // with "#", or ""
};

Parts Split(const std::string& link) {
  Parts p;
  // The fragment comes off first, so a "?" inside it is not taken for a query: "a?x=1#b?c" splits
  // into "a", "x=1" and "#b?c".
  std::size_t hash = link.find('#');
  std::string rest = link.substr(0, hash);
  if (hash != std::string::npos) p.fragment = link.substr(hash);
  std::size_t mark = rest.find('?');
  p.beforeQuery = rest.substr(0, mark);
  if (mark != std::string::npos) p.query = rest.substr(mark + 1);
  return p;
}

std::vector<std::string> Params(const std::string& query) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // Empty items are dropped: "a=1&&b=2&" gives just "a=1" and "b=2".
    if (!item.empty()) out.push_back(item);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

std::string NameOf(const std::string& param) { return param.substr(0, param.find('=')); }

}  // namespace

std::string CarryQuery(const std::string& opened, const std::string& nested) {
  std::string origin = Origin(opened);
  if (origin.empty() || origin != Origin(nested)) return nested;
  Parts from = Split(opened);
  Parts to = Split(nested);
  std::vector<std::string> have = Params(to.query);
  std::string query = to.query;
  for (const std::string& param : Params(from.query)) {
    std::string name = NameOf(param);
    // Names decide, not values, so the nested link's own value wins: "a=1&b=2" carried onto "a=9"
    // gives "a=9&b=2".
    bool present = std::any_of(have.begin(), have.end(), [&](const std::string& p) { return NameOf(p) == name; });
    if (present) continue;
    query += (query.empty() ? "" : "&") + param;
    have.push_back(param);
  }
  if (query == to.query) return nested;
  return to.beforeQuery + "?" + query + to.fragment;
}

std::string WithoutQuery(const std::string& link) { return link.substr(0, link.find_first_of("?#")); }

bool IsRealtimeLink(const std::string& link) {
  std::string lower = Lower(WithoutQuery(link));
  if (lower.rfind("webrtc://", 0) == 0 || lower.rfind("webrtcs://", 0) == 0) return true;
  while (!lower.empty() && lower.back() == '/') lower.pop_back();
  // The size test comes first because the subtraction would wrap around for a shorter link.
  return lower.size() >= 5 && lower.compare(lower.size() - 5, 5, "/whep") == 0;
}

}  // namespace engine::video
