#pragma once
// The release information of the VR app and of the workplace app, and the package files it
// points to: a generated payload of the configured size, with its checksum.
#include <functional>
#include <string>

#include "devserver/lib/Options.h"

namespace devserver {

class Router;

class ReleaseRoutes {
 public:
  explicit ReleaseRoutes(Options options);

  void Register(Router& router, std::function<std::string()> hostUrl);

  // The package bytes that a release of this size serves.
  static std::string Payload(std::size_t bytes);

 private:
  const Options options_;
  const std::string vrSha256_;  // of each release's payload
  const std::string workplaceSha256_;
};

}  // namespace devserver
