// The one-pass member reader against the JSON library it stands in for: over a table of bodies,
// good and bad, and every small damage to a few of them, it takes and refuses the same bodies and
// reads the same text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "devserver/lib/JsonMember.h"

namespace devserver {
namespace {

using namespace std::string_literals;

// What a route read before: the library's parse of the body ("{}" when empty), the member's text.
bool LibraryRead(const std::string& body, std::string& value) {
  // With exceptions turned off, a body that is not JSON comes back as a discarded value instead of
  // throwing, and the object check below refuses it just as it refuses an array or a number.
  const nlohmann::json parsed = nlohmann::json::parse(body.empty() ? "{}"s : body, nullptr, false);
  // Cleared before either return, so a refused body, an absent member and a member that is not
  // text all leave an empty string.
  value.clear();
  if (!parsed.is_object()) return false;
  // Looks at the outermost object only, so a room_code nested under another key is not found. Of
  // duplicate keys the library keeps the last: "x" then 5 leaves 5, which reads as empty, while 5
  // then "z" reads as "z".
  auto found = parsed.find("room_code");
  // The type check must come first, since get on a number, null or array would throw.
  if (found != parsed.end() && found->is_string()) value = found->get<std::string>();
  return true;
}

void ExpectSame(const std::string& body) {
  // The reader's output starts non-empty, so a reader that returns without clearing it fails the
  // text comparison, even on bodies both sides refuse.
  std::string expected, got = "left over";
  const bool library = LibraryRead(body, expected);
  const bool ours = ReadTextMember(body, "room_code", got);
  // PrintToString escapes control bytes and embedded nulls, which keeps a failing body readable.
  EXPECT_EQ(ours, library) << "body: " << testing::PrintToString(body);
  EXPECT_EQ(got, expected) << "body: " << testing::PrintToString(body);
}

// The group headings inside are for the reader only: no expected result is stored, because
// LibraryRead supplies it for each body. Entries with a null byte need the s suffix or an explicit
// length, or the string would end at that byte.
const std::vector<std::string>& Bodies() {
  static const std::vector<std::string> bodies = {
      // Taken
      "", "{}", " \t\r\n{ } \n", R"({"room_code":"abc123"})", R"({"room_code":"x","room_code":"y"})",
      R"({"room_code":"x","room_code":5})", R"({"room_code":5,"room_code":"z"})", R"({"room_code":null})",
      R"({"room_code":["a"]})", R"({"other":{"room_code":"inner"},"room_code":"outer"})",
      R"({"other":{"room_code":"inner"}})", R"({"r\u006fom_code":"escaped key"})", R"({"room_code ":"near"})",
      R"({"room_code":"a\"b\\c\/d\b\f\n\r\t"})", R"({"room_code":"\u00e9\u20AC\ud83d\ude00\u0000"})",
      "{\"room_code\":\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F\"}",
      R"({"n":[0,-0,1.5,-2e10,3E+2,4e-2,12345678901234567890,123456789012345678901234567890]})",
      R"({"n":1e-400,"m":-1e308,"big":1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781715404589535143824642343213268894641827684675467035375169860499105765512820762454900903893289440758685084551339423045832369032229481658085593321233482747978262041447231687381771809192998812504040261841248583680})",
      R"({"t":true,"f":false,"z":null,"a":[[],[{}],[1,[2,[3]]]],"o":{"p":{"q":{}}}})",
      "\xEF\xBB\xBF{\"room_code\":\"bom\"}", "{\"room_code\":\"nul after\"}\0junk"s, "{}\n\0"s,
      std::string(2000, '[') + std::string(2000, ']'),
      "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"room_code\":\"deep\"}",
      // Refused: not an object
      "[]", "1", "\"room_code\"", "null", "true",
      // Refused: not JSON
      "{", "}", "{\"room_code\"}", "{\"room_code\":}", "{\"room_code\" \"x\"}", "{\"a\":1,}", "{,}", "[1,]",
      "{\"a\":[1 2]}", "{'room_code':'x'}", "{room_code:\"x\"}", "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}",
      "{\"a\":-}", "{\"a\":+1}", "{\"a\":1e}", "{\"a\":1e+}", "{\"a\":0x10}", "{\"a\":NaN}", "{\"a\":Infinity}",
      "{\"a\":1e400}", "{\"a\":-1e309}", "{\"a\":" + std::string(400, '9') + "}", "{\"a\":tru}", "{\"a\":nulll}",
      "{\"a\":True}", "{} {}", "{}x", "{}}", "{\"room_code\":\"x\"", "{\"room_code\":\"x",
      "{\"room_code\":\"tab\there\"}", "{\"room_code\":\"nl\nhere\"}", "{\"room_code\":\"nul\0here\"}"s,
      "{\0}"s, "\0{}"s, "{\"a\":1\0}"s, R"({"room_code":"\x"})", R"({"room_code":"\u12"})", R"({"room_code":"\u12G4"})",
      R"({"room_code":"\ud83d"})", R"({"room_code":"\ud83dx"})", R"({"room_code":"\ud83d\u0041"})",
      R"({"room_code":"\ude00"})", R"({"room_code":"\U00e9"})", "{\"room_code\":\"\xC3\"}", "{\"room_code\":\"\xC0\xAF\"}",
      "{\"room_code\":\"\xE0\x80\xAF\"}", "{\"room_code\":\"\xED\xA0\x80\"}", "{\"room_code\":\"\xF4\x90\x80\x80\"}",
      "{\"room_code\":\"\xF5\x80\x80\x80\"}", "{\"room_code\":\"\x80\"}", "{\"room_code\":\"\xFF\"}",
      "\xEF\xBB{}", "\xEF{}", " \xEF\xBB\xBF{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "{\"a\":1}\v", "\v{}", "{\"a\"\f:1}",
      "/* c */{}", "{}//", std::string(3000, '[') + std::string(2999, ']'), "{\"a\":[}", "{\"a\":{]}", "{\"a\":[1}]}",
  };
  return bodies;
}

TEST(JsonMemberTest, TakesAndRefusesWhatTheLibraryDoes) {
  for (const std::string& body : Bodies()) ExpectSame(body);
}

// Every body that one byte replaced, dropped or put in makes of a few sound ones, and every cut.
TEST(JsonMemberTest, AgreesOnEverySmallDamage) {
  // Between them the seeds hold escapes with a surrogate pair, numbers, literals and nesting, then
  // a byte order mark and raw UTF-8 of two, three and four bytes, so damage lands inside each of
  // these.
  const std::vector<std::string> seeds = {
      R"({"room_code":"AB12CD","n":[1,-2.5e3,true,null],"o":{"k":"\u00e9\ud83d\ude00"}})",
      "\xEF\xBB\xBF{\"room_code\":\"caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"x\":false}",
  };
  // JSON punctuation, whitespace, number and escape letters, and bytes that start, continue or
  // break UTF-8. The s suffix keeps the null in the middle and everything after it.
  const std::string bytes = "{}[]:,\"\\/ \t\n\r\0-+.0123456789eEuUabfnrtlsxdD\x7F\x80\xBF\xC2\xC3\xE0\xED\xEF\xBB\xF0\xF4\xFF"s;
  for (const std::string& seed : seeds) {
    // Runs one past the last byte so that the whole seed and insertions at its end are tried too.
    // For "{}" at 1, the bodies are "{", "{", "{c}" and "{c".
    for (std::size_t at = 0; at <= seed.size(); ++at) {
      ExpectSame(seed.substr(0, at));
      // Nothing is left to drop or replace at the end, and substr(at + 1) would throw there.
      if (at < seed.size()) ExpectSame(seed.substr(0, at) + seed.substr(at + 1));
      for (char c : bytes) {
        ExpectSame(seed.substr(0, at) + c + seed.substr(at));
        if (at < seed.size()) ExpectSame(seed.substr(0, at) + c + seed.substr(at + 1));
      }
    }
  }
}

}  // namespace
}  // namespace devserver
