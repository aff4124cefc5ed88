#pragma once
// A plain PNG encoder for the dev back end's generated pictures: 8-bit RGBA, stored (uncompressed)
// deflate blocks, so it needs no library.
#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

// `rgba` holds width x height pixels, top row first.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba);

}  // namespace devserver
