#pragma once
#include <httplib.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace devserver {

inline void ReplyJson(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

inline void ReplyError(httplib::Response& response, int status, const char* error) {
  ReplyJson(response, status, {{"success", false}, {"error", error}});
}

// Appends `text` (UTF-8) as a JSON string, escaped as the JSON library's dump escapes it, for
// replies written as text where building a JSON value would cost more than the reply.
inline void AppendJsonText(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of characters that need no escape
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Eight bytes at a time while none of them needs an escape (most texts need none).
    while (text.size() - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, 8);
      constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
      const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;  // a byte below 0x20
      if (control | hasZero(word ^ (kOnes * '"')) | hasZero(word ^ (kOnes * '\\'))) break;
      at += 8;
    }
    if (at == text.size()) break;
    const char c = text[at];
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
    out.append(text, plain, at - plain);
    plain = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
        out.append(escape, 6);
      }
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

// A body that is a JSON object, or a 400 reply and false.
inline bool ReadBody(const httplib::Request& request, httplib::Response& response, nlohmann::json& body) {
  body = nlohmann::json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
  if (body.is_object()) return true;
  ReplyError(response, 400, "invalid_json");
  return false;
}

}  // namespace devserver
