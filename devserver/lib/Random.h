#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace devserver {

inline constexpr std::string_view kAlphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Upper case without the look-alikes 0/O, 1/I/L, so a code read off a board is typed right.
inline constexpr std::string_view kUnambiguous = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// `length` characters drawn uniformly from `alphabet` (at most 256 characters) by the system's
// secure generator, through a buffer of the calling thread's own.
std::string RandomText(std::size_t length, std::string_view alphabet);
// The same, written to `out[0..length)`.
void RandomText(char* out, std::size_t length, std::string_view alphabet);
// `length` bytes from the same generator and buffer (keys and secrets).
std::string RandomBytes(std::size_t length);
void RandomBytes(char* out, std::size_t length);

}  // namespace devserver
