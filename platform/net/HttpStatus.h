#pragma once
#include <string>

namespace engine {

// The error text of a reply with an HTTP error status: "HTTP/1.1 404 Not Found". It names the
// status with a fixed reason phrase, whatever protocol version or phrase the server used, so that
// texts built on it stay the same from server to server; an unlisted status reads "HTTP/1.1 499".
std::string HttpErrorText(long status);

}  // namespace engine
