/*
 * Pins how raw failure texts turn into the short lines a user reads. Describe takes a string, an
 * exception pointer or an exception_ptr, and matches by the HTTP status or by words in the text.
 * What matches nothing comes back as it is, cut when too long. StatusOf, tested by itself at the
 * end, reads the status from texts shaped like a request error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/session/TarvelFriendlyErrors.h"
#include "app/session/TarvelSessionTexts.h"

using Tarvel::Session::TarvelFriendlyErrors;
namespace Texts = Tarvel::Session::Texts;

TEST(FriendlyErrors, KnownFailuresGiveTheirLines) {
  using F = TarvelFriendlyErrors;
  // The HTTP rows are built as method, path, colon, status, status line and body. The table mixes
  // them with plain texts, which have no status field and can match by their words alone.
  struct Case {
    std::string raw, text;
  } cases[] = {
      {"", "Unknown error"},
      {"POST /api/v1/xr/sessions/join: 404 HTTP/1.1 404 Not Found {\"error\":\"unknown_session\"}", F::NoOpenWorkplace},
      {"POST /api/v1/xr/sessions/join: 410 HTTP/1.1 410 Gone {}", F::SessionEnded},
      {"GET /api/v1/xr/sessions/ABCDEF: 403 HTTP/1.1 403 Forbidden {}", F::RoomFull},
      {"GET /api/rooms: 401 HTTP/1.1 401 Unauthorized {}", F::SignInRequired},
      // The status is read from its own field only: digits in the path or body say nothing.
      {"GET /api/v1/xr/sessions/X404AB: 500 HTTP/1.1 500 Internal Server Error {}",
       "GET /api/v1/xr/sessions/X404AB: 500 HTTP/1.1 500 Internal Server Error {}"},
      {"GET /api/v1/xr/sessions/A410BC: 502 HTTP/1.1 502 Bad Gateway {\"id\":\"x401\"}",
       "GET /api/v1/xr/sessions/A410BC: 502 HTTP/1.1 502 Bad Gateway {\"id\":\"x401\"}"},
      {"Multiplayer error 404 in relay", F::RelayJoinFailed},
      // Error words still match anywhere, status or not.
      {"POST /api/v1/xr/sessions/join: 500 HTTP/1.1 500 x {\"error\":\"session_full\"}", F::RoomFull},
      {"POST /api/v1/xr/sessions/join: 409 HTTP/1.1 409 x {\"error\":\"SESSION_ENDED\"}", F::SessionEnded},
      // An earlier row wins.
      {"GET /x: 401 HTTP/1.1 401 relay", F::SignInRequired},
      {std::string(Texts::SignInTimeout) + " after 20 s", F::SignInTimedOut},
      {Texts::HostNotPublished, F::WaitingForHost},
      {Texts::CreateTimeout, F::RelayJoinFailed},
      {Texts::JoinTimeout, F::RelayJoinFailed},
      {Texts::JoinByCodeFailed, F::RelayJoinFailed},
      {Texts::CreateSessionFailed, F::CreateFailed},
      {"LiveKit connect refused", F::VoiceFailed},
      {"Texture decode", F::MediaFailed},
      // The bridge's own texts that no row knows are shown whole.
      {Texts::CreateFailed, Texts::CreateFailed},
      {Texts::NoJoinCode, Texts::NoJoinCode},
      {Texts::ManagerMissing, Texts::ManagerMissing},
      {"POST /api/v1/xr/sessions/join: 0 Timeout was reached ", "POST /api/v1/xr/sessions/join: 0 Timeout was reached "},
  };
  // The raw text is printed on a failure because the rows have no names.
  for (auto& c : cases) EXPECT_EQ(TarvelFriendlyErrors::Describe(c.raw), c.text) << c.raw;
}

TEST(FriendlyErrors, LongTextsAreCutAndErrorsReadTheirMessage) {
  // 120 characters is the longest text kept whole. One more and it is cut to 117 characters plus
  // an ellipsis: here the first letter and 116 of the 120 that follow. The two-byte first letter
  // shows that characters are counted, not bytes.
  std::string exact(120, 'a');
  EXPECT_EQ(TarvelFriendlyErrors::Describe(exact), exact);
  std::string longer = "Ä" + std::string(120, 'b');  // 121 characters, 122 bytes
  EXPECT_EQ(TarvelFriendlyErrors::Describe(longer), "Ä" + std::string(116, 'b') + "…");
  // The cast selects the exception pointer overload. Null there and an empty exception_ptr give
  // the same line as an empty string.
  EXPECT_EQ(TarvelFriendlyErrors::Describe(static_cast<const std::exception*>(nullptr)), "Unknown error");
  EXPECT_EQ(TarvelFriendlyErrors::Describe(std::exception_ptr()), "Unknown error");
  std::runtime_error e("Upper Case Kept");
  EXPECT_EQ(TarvelFriendlyErrors::Describe(&e), "Upper Case Kept");
  // A message held in an exception_ptr goes through the same matching as a plain string.
  EXPECT_EQ(TarvelFriendlyErrors::Describe(std::make_exception_ptr(std::runtime_error("x: session_ended"))),
            TarvelFriendlyErrors::SessionEnded);
}

TEST(FriendlyErrors, StatusField) {
  // 0 is a real status, the one a request without an answer carries, so "no status" has to be -1.
  // A number before the colon, another method, or a fourth digit makes the text unreadable as a
  // status: 4040 is not taken for 404.
  EXPECT_EQ(TarvelFriendlyErrors::StatusOf("GET /a/b: 404 x"), 404);
  EXPECT_EQ(TarvelFriendlyErrors::StatusOf("POST /a: 0 Timeout"), 0);
  EXPECT_EQ(TarvelFriendlyErrors::StatusOf("GET /a 404: x"), -1);
  EXPECT_EQ(TarvelFriendlyErrors::StatusOf("PUT /a: 404 x"), -1);
  EXPECT_EQ(TarvelFriendlyErrors::StatusOf("GET /a: 4040 x"), -1);
  EXPECT_EQ(TarvelFriendlyErrors::StatusOf("oops 404"), -1);
}
