/*
 * Builds a complete PNG in memory from raw RGBA pixels. EncodePng puts a filter byte before each
 * row, wraps the rows in a zlib stream of stored blocks, and frames header, data and end marker as
 * chunks with the helpers above it.
 */
#include "devserver/lib/Png.h"

#include <algorithm>

namespace devserver {
namespace {

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial goes in
    // without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xffffffffu;
}

std::uint32_t Adler32(const std::string& bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// The length counts the data alone, while the checksum covers the type too.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBigEndian(out, Crc32(typed));
}

}  // namespace

std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    const auto* row = rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    raw.append(reinterpret_cast<const char*>(row), static_cast<std::size_t>(width) * 4);
  }
  std::string zlib{"\x78\x01", 2};
  // A stored block's length has 16 bits: 200 x 200 pixels make 160200 raw bytes, split 65535,
  // 65535 and 29130. `at == 0` still lets one final block out when there are no rows.
  for (std::size_t at = 0; at < raw.size() || at == 0;) {
    const std::size_t length = std::min<std::size_t>(raw.size() - at, 65535);
    const bool last = at + length >= raw.size();
    zlib.push_back(last ? '\x01' : '\x00');
    zlib.push_back(static_cast<char>(length & 0xff));
    zlib.push_back(static_cast<char>(length >> 8));
    zlib.push_back(static_cast<char>(~length & 0xff));
    zlib.push_back(static_cast<char>((~length >> 8) & 0xff));
    zlib.append(raw, at, length);
    at += length;
    if (last) break;
  }
  PutBigEndian(zlib, Adler32(raw));

  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header += std::string{"\x08\x06\x00\x00\x00", 5};  // 8-bit RGBA, no interlace

  std::string png{"\x89PNG\r\n\x1a\n", 8};
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", "");
  return png;
}

}  // namespace devserver
