#pragma once
// What an address may be before something from it is trusted: a package from plain http is
// taken only from this device itself.
#include <string>

namespace engine {

// The address's host is this device (127.0.0.0/8, ::1 or "localhost").
bool IsLoopbackAddress(const std::string& url);
// https to any host, or plain http to this device; anything else (other schemes, plain http
// across the network, text that is no address) is false.
bool IsSecureOrLoopback(const std::string& url);

}  // namespace engine
