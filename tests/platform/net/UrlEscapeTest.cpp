/*
 * Checks the percent-encoding of text for URLs, and the lookup of this machine's own IPv4 address
 * as seen towards a given probe address.
 */
#include "platform/net/UrlEscape.h"

#include <gtest/gtest.h>

#include "platform/net/LocalAddress.h"

namespace engine {
namespace {

// Encoding works byte by byte with uppercase hex, so an accented letter of two UTF-8 bytes becomes
// two escapes. A space becomes %20, not a plus sign.
TEST(UrlEscape, EncodesAllButUnreservedBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"two words", "two%20words"},
      {"a+b=c&d", "a%2Bb%3Dc%26d"},
      {"path/seg?x#y", "path%2Fseg%3Fx%23y"},
      {"100%", "100%25"},
      {"line\r\nbreak", "line%0D%0Abreak"},
      {std::string("nul\0", 4), "nul%00"},
      {"caf\u00e9", "caf%C3%A9"},
      {"\xff", "%FF"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(UrlEscape(text), escaped);
  }
}

}  // namespace
}  // namespace engine

TEST(LocalAddress, TheAddressTowardsAProbeOrTheReason) {
  std::string error;
  EXPECT_EQ(engine::net::LocalIPv4Address("127.0.0.1", error), std::optional<std::string>("127.0.0.1"));
  // A probe that cannot be parsed gives no address, and the reason quotes the input.
  EXPECT_FALSE(engine::net::LocalIPv4Address("not-an-address", error));
  EXPECT_EQ(error, "not an IPv4 address: not-an-address");
}
