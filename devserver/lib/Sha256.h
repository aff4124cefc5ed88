#pragma once
// SHA-256 of a byte string, as lower-case hex: the checksum the release information carries.
#include <string>
#include <string_view>

namespace devserver {

std::string Sha256Hex(std::string_view data);

}  // namespace devserver
