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

// Time-outs of release checks and package downloads. Per player, so a test can shorten them for
// a server that never answers.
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

// A package download into the updates folder: the file replaces any earlier one, and a failed or
// too small download leaves no file behind.
struct PackageDownload {
  enum class Outcome { Saved, NotAWebAddress, Failed, TooSmall };
  Outcome outcome = Outcome::Failed;
  long status = 0;
  std::string error;        // the transport's text of a failed download
  std::uintmax_t bytes = 0;
  std::string path;         // where the package is (or would have been)
};
// A file this size or smaller is no package.
constexpr std::uintmax_t kSmallestPackage = 999'999;
engine::Task<PackageDownload> DownloadPackageAsync(std::string url, std::string fileName);

// A release reply as the logs show it: at most 2,000 characters, then "…".
std::string ReplyForLog(const std::string& body);

// Only web addresses are fetched as packages: a file or other scheme would copy a local file into
// the installer's hands.
bool IsWebAddress(const std::string& url);

// Before a package goes to the installer: it lies inside the updates folder and matches the size
// and the SHA-256 that the release information carries (each when given). "" when it passes,
// else the reason, and then the file is deleted: a package that is not the one the release
// names never reaches the installer.
std::string CheckPackage(const std::string& path, std::int64_t expectedBytes, const std::string& expectedSha256);

std::optional<std::string> FirstNonEmptyOf(std::initializer_list<std::string> texts);

// The back-end host without its scheme, e.g. "host:8443".
std::string HostWithoutScheme();

}  // namespace Tarvel::Update
