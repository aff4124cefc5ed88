#include "devserver/lib/MediaRoutes.h"

#include <array>
#include <cstdint>

#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"

namespace devserver {
namespace {

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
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

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  out += typed;
  PutBigEndian(out, Crc32(typed));
}

bool HasToken(const httplib::Request& request) {
  return !request.get_header_value("X-Tarvel-Token").empty() || !request.get_param_value("sync_token").empty();
}

}  // namespace

std::string MediaRoutes::PhotoPng() {
  constexpr std::array<std::array<std::uint8_t, 8>, 2> rows{{{255, 0, 0, 255, 0, 255, 0, 255},
                                                              {0, 0, 255, 255, 255, 255, 255, 255}}};
  std::string raw;
  for (const auto& row : rows) {
    raw.push_back('\0');  // no filter
    raw.append(row.begin(), row.end());
  }
  // A zlib stream of one stored (uncompressed) block keeps the encoder trivial.
  std::string zlib{"\x78\x01", 2};
  zlib.push_back('\x01');
  const auto length = static_cast<std::uint16_t>(raw.size());
  zlib.push_back(static_cast<char>(length & 0xff));
  zlib.push_back(static_cast<char>(length >> 8));
  zlib.push_back(static_cast<char>(~length & 0xff));
  zlib.push_back(static_cast<char>((~length >> 8) & 0xff));
  zlib += raw;
  PutBigEndian(zlib, Adler32(raw));

  std::string header;
  PutBigEndian(header, 2);  // width
  PutBigEndian(header, 2);  // height
  header += std::string{"\x08\x06\x00\x00\x00", 5};  // 8-bit RGBA, no interlace

  std::string png{"\x89PNG\r\n\x1a\n", 8};
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", "");
  return png;
}

void MediaRoutes::Register(Router& router) {
  router.Add("GET", "/media/(.+)", [](const httplib::Request& request, httplib::Response& response, const std::smatch& match) {
    if (!HasToken(request)) return ReplyJson(response, 401, {{"success", false}, {"error", "sync token required"}});
    const std::string name = match[1].str();
    response.status = 200;
    if (name == "photo.png") return response.set_content(PhotoPng(), "image/png");
    if (name == "broken.jpg") return response.set_content("this is not a picture", "image/jpeg");
    ReplyJson(response, 404, {{"success", false}, {"error", "not found"}});
  });
}

}  // namespace devserver
