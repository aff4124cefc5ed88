/*
 * Reads the back-end host from the player's settings, or takes the default when there is no
 * player, and derives the API base and the bare host name from it.
 */
#include "app/shared/TarvelConfig.h"

#include "platform/core/Player.h"

namespace Tarvel {

// A reserved name: a build without a configured host reaches nothing.
static constexpr const char* kDefaultHost = "https://backend.tarvel.invalid";

std::string Config::BackendHost() {
  engine::Player* p = engine::Player::CurrentOrNull();
  std::string host = p ? p->setting("backend_host", kDefaultHost) : kDefaultHost;
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

std::string Config::ApiBase() { return BackendHost() + "/xr"; }

std::string Config::HostNameOf(const std::string& url) {
  std::string rest = url;
  auto scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  auto end = rest.find_first_of("/?#");
  if (end != std::string::npos) rest = rest.substr(0, end);
  // The last '@' ends any user part; this runs before the port search because "user:x@host:1" has
  // a colon in the user part too.
  auto at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  // A bracketed IPv6 host keeps its inner colons: "[::1]:80" gives "::1".
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    return close == std::string::npos ? rest : rest.substr(1, close - 1);
  }
  auto colon = rest.find(':');
  return colon == std::string::npos ? rest : rest.substr(0, colon);
}

std::string Config::BackendHostName() { return HostNameOf(BackendHost()); }

}  // namespace Tarvel
