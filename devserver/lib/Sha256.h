#pragma once
// SHA-256 of a byte string, as lower-case hex: the checksum the release information carries.
#include <cstddef>
#include <string>
#include <string_view>

namespace devserver {

std::string Sha256Hex(std::string_view data);
// How many checksums this process has worked out, so a test can tell a kept one from a new one.
std::size_t Sha256HexCount();

}  // namespace devserver
