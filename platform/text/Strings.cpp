/*
 * Builds new strings from views and leaves the input untouched; replacing and splitting walk the
 * text once, with a cursor that marks where the unhandled rest begins.
 */
#include "platform/text/Strings.h"

namespace engine {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  // The range is half-open: for all-white input begin reaches end, the second loop stops at once
  // and the result is empty.
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string ToLower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool EndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern is found again at the same position without moving the cursor, so the loop
  // would never end.
  if (from.empty()) return std::string(text);
  std::string result;
  std::size_t at = 0;
  // Resuming past the match means "aaa" with "aa" replaced by "b" gives "ba".
  for (std::size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    result.append(text.substr(at, hit - at));
    result.append(to);
  }
  result.append(text.substr(at));
  return result;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(separator, at)) != std::string_view::npos; at = hit + 1)
    parts.emplace_back(text.substr(at, hit - at));
  parts.emplace_back(text.substr(at));
  return parts;
}

}  // namespace engine
