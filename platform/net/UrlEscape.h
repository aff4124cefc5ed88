#pragma once
#include <string>
#include <string_view>

namespace engine {

// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~), so the result is safe
// as one path segment or query value. A space becomes "%20", never "+".
std::string UrlEscape(std::string_view text);

}  // namespace engine
