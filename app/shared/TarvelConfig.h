#pragma once
// App configuration that the platform hands in as player settings.
#include <string>

namespace Tarvel {

struct Config {
  // The back-end host, e.g. "https://host" (setting "backend_host").
  static std::string BackendHost();
  // The web API base: the back-end host followed by "/xr".
  static std::string ApiBase();
  // The host's name alone, e.g. "host" of "https://host:8443/x".
  static std::string BackendHostName();
  static std::string HostNameOf(const std::string& url);
};

}  // namespace Tarvel
