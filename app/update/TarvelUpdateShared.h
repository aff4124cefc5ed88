#pragma once
// What both updaters share: the plain GET of release checks and package downloads, the package
// check before a hand-over, and small text helpers.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Task.h"

namespace engine {
class WebRequest;
}

namespace Tarvel::Update {

// Release checks and downloads are the only requests with time-outs. Per player, so a test can
// shorten them for a server that never answers.
struct TarvelUpdateTimeouts {
  double checkSeconds = 20;
  double downloadSeconds = 600;
};
TarvelUpdateTimeouts& UpdateTimeouts();

// The "updates" folder of the persistent data folder and a file in it.
std::string UpdatesFolder();
std::string UpdateFilePath(const std::string& fileName);

// GET with no token and no extra header; with `downloadPath` the body goes into that file.
engine::Task<std::shared_ptr<engine::WebRequest>> GetAsync(std::string url, double timeoutSeconds,
                                                            std::string downloadPath = {});

// Only web addresses are fetched as packages: a file or other scheme would copy a local file into
// the installer's hands.
bool IsWebAddress(const std::string& url);

// Before a package goes to the installer: it lies inside the updates folder and matches the size
// and the SHA-256 that the release information carries (each when given). "" when it passes,
// else the reason.
std::string CheckPackage(const std::string& path, std::int64_t expectedBytes, const std::string& expectedSha256);

std::optional<std::string> FirstNonEmptyOf(std::initializer_list<std::string> texts);

// The back-end host without its scheme, e.g. "host:8443".
std::string HostWithoutScheme();

}  // namespace Tarvel::Update
