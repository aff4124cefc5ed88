/*
 * Judges an address by its scheme and host alone. Both public checks have Parts split the address
 * with libcurl's own parser and then put the lower-cased host to LoopbackHost; an address that
 * does not parse fails both.
 */
#include "platform/net/UrlRules.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace engine {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Scheme and host as the transport itself reads them, so a link cannot look local to us and
// reach another host.
bool Parts(const std::string& url, std::string& scheme, std::string& host) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  // Flags of 0 mean that no scheme is guessed, so "localhost/x" without one is refused.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
  scheme = Lower(part);
  curl_free(part);
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
  host = Lower(part);
  curl_free(part);
  return true;
}

bool LoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts; other spellings are not taken as local.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    std::size_t dot = host.find('.', at);
    std::string piece = host.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // The length and digit tests come before stoi, which would throw on other text or on a number
    // too large for int.
    if (piece.empty() || piece.size() > 3 || piece.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(piece) > 255)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

}  // namespace

bool IsLoopbackAddress(const std::string& url) {
  std::string scheme, host;
  return Parts(url, scheme, host) && LoopbackHost(host);
}

bool IsSecureOrLoopback(const std::string& url) {
  std::string scheme, host;
  if (!Parts(url, scheme, host)) return false;
  return scheme == "https" || (scheme == "http" && LoopbackHost(host));
}

}  // namespace engine
