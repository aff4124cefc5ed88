#pragma once
// One text member of a JSON object body, read in a single pass without building a JSON value:
// for a hot route that needs a field or two of a small body. It takes and refuses exactly the
// bodies the JSON library's parse takes and refuses (with ReadBody's rule that an empty body is
// "{}"), so a route that moves to it answers every body as before.
#include <string>
#include <string_view>

namespace devserver {

// True when `body` is a JSON object, with `value` set to its member `key` when that is a string
// ("" when it is missing or of another type; the last one when the object names it twice, as
// the library keeps it). False for any other body: not JSON at all, or JSON but not an object.
bool ReadTextMember(std::string_view body, std::string_view key, std::string& value);

}  // namespace devserver
