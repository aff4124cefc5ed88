/*
 * Reduces a raw failure text to one short line for the user. Exceptions are first reduced to their
 * message, then the text is tested against an ordered table of key words and HTTP statuses, and
 * the first row that fits gives the answer. The status comes only from the fixed place StatusOf
 * reads, while words may match anywhere. Text that fits no row is shown as it is, cut to a bounded
 * length.
 */
#include "app/session/TarvelFriendlyErrors.h"

#include <initializer_list>

#include "app/session/TarvelSessionTexts.h"
#include "platform/text/Strings.h"

namespace Tarvel::Session {
namespace {

struct Row {
  std::initializer_list<const char*> words;  // matched anywhere in the lower-cased text
  int status;                                // matched against the failure text's status only; 0 = none
  const char* text;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "…", three bytes long,
// counts as one.
std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The first `count` code points.
std::string_view HeadCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // The cut falls on the first byte of the next code point, so a multi-byte character is never
      // split.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

}  // namespace

int TarvelFriendlyErrors::StatusOf(std::string_view raw) {
  std::string_view rest;
  if (engine::StartsWith(raw, "GET ")) {
    rest = raw.substr(4);
  } else if (engine::StartsWith(raw, "POST ")) {
    rest = raw.substr(5);
  } else {
    return -1;
  }
  // The path is URL-escaped, so it holds no blank; the status follows its ": ".
  std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos) return -1;
  std::string_view path = rest.substr(0, blank);
  if (path.empty() || path.back() != ':') return -1;
  std::string_view after = rest.substr(blank + 1);
  std::size_t digits = 0;
  while (digits < after.size() && digits < 4 && IsDigit(after[digits])) ++digits;
  // The digit scan runs to four so that an over-long number is seen and refused: "404 x" passes,
  // "4040" and "404x" do not.
  if (digits == 0 || digits > 3 || (digits < after.size() && after[digits] != ' ')) return -1;
  int status = 0;
  for (std::size_t i = 0; i < digits; ++i) status = status * 10 + (after[i] - '0');
  return status;
}

std::string TarvelFriendlyErrors::Describe(const std::exception* error) {
  return error ? Describe(std::string_view(error->what())) : "Unknown error";
}

std::string TarvelFriendlyErrors::Describe(const std::exception_ptr& error) {
  if (!error) return "Unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return Describe(std::string_view(e.what()));
  } catch (...) {
    return "Unknown error";
  }
}

std::string TarvelFriendlyErrors::Describe(std::string_view raw) {
  if (raw.empty()) return "Unknown error";
  static const std::string signInKey = engine::ToLower(Texts::SignInTimeout);
  static const std::string joinByCodeKey = engine::ToLower(Texts::JoinByCodeFailed);
  const Row rows[] = {
      {{signInKey.c_str()}, 0, SignInTimedOut},
      {{"authentication", "sign in"}, 401, SignInRequired},
      {{"host has not published", "waiting for host"}, 0, WaitingForHost},
      {{"session_full"}, 403, RoomFull},
      {{"session_ended"}, 410, SessionEnded},
      {{"unknown_session"}, 404, NoOpenWorkplace},
      {{joinByCodeKey.c_str(), "relay"}, 0, RelayJoinFailed},
      {{"livekit connect"}, 0, VoiceFailed},
      {{"video_prepare", "texture"}, 0, MediaFailed},
      {{"create session"}, 0, CreateFailed},
  };
  std::string lower = engine::ToLower(raw);
  // Digits in a path or body (a code like "X404AB") must not read as a status.
  int status = StatusOf(raw);
  for (const Row& row : rows) {
    // A status of 0, as a timed-out request reports, must not match the rows that use 0 for none.
    if (row.status != 0 && row.status == status) return row.text;
    for (const char* word : row.words)
      if (lower.find(word) != std::string::npos) return row.text;
  }
  if (CodePoints(raw) <= 120) return std::string(raw);
  // A text of 121 code points comes out as 118: the first 117 and the ellipsis.
  return std::string(HeadCodePoints(raw, 117)) + "…";
}

}  // namespace Tarvel::Session
