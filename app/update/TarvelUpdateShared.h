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

// No package is larger than this.
inline constexpr std::uint64_t kLargestPackageBytes = std::uint64_t{2} << 30;

// The "updates" folder of the persistent data folder and a file in it.
std::string UpdatesFolder();
std::string UpdateFilePath(const std::string& fileName);

// GET with no token and no extra header; with `downloadPath` the body goes into that file, never
// past `maxDownloadBytes`. Redirects are followed only to https or to plain http on this device.
engine::Task<std::shared_ptr<engine::WebRequest>> GetAsync(
    std::string url, double timeoutSeconds, std::string downloadPath = {},
    std::uint64_t maxDownloadBytes = kLargestPackageBytes);

// The most a package download may write: the release's own size when it gives one (a reply
// longer than promised is cut there), else the hard limit.
std::uint64_t PackageDownloadLimit(std::int64_t releaseSizeBytes);

// A package download into the updates folder, never past PackageDownloadLimit(releaseSizeBytes):
// the file replaces any earlier one, and a failed or too small download leaves no file behind.
struct PackageDownload {
  enum class Outcome { Saved, Refused, Failed, TooSmall };
  Outcome outcome = Outcome::Failed;
  long status = 0;
  std::string error;        // the transport's text of a failed download
  std::uintmax_t bytes = 0;
  std::string path;         // where the package is (or would have been)
};
// A file this size or smaller is no package.
constexpr std::uintmax_t kSmallestPackage = 999'999;
engine::Task<PackageDownload> DownloadPackageAsync(std::string url, std::string fileName, std::int64_t releaseSizeBytes = 0);

// A release reply as the logs show it: at most 2,000 characters, then "…".
std::string ReplyForLog(const std::string& body);

// Packages are fetched only over https, or over plain http from this device itself (a dev back
// end): a file or other scheme would copy a local file into the installer's hands (Refused), and
// plain http across the network lets anyone on the way swap the package.
bool IsPackageAddress(const std::string& url);

// Before a package goes to the installer: it lies inside the updates folder, is a package archive
// (it begins with the archive signature "PK\x03\x04", whatever the release carries), and matches
// the size and the SHA-256 that the release information carries (each when given). "" when it
// passes, else the reason, and then the file is deleted: a package that is not the one the release
// names never reaches the installer.
std::string CheckPackage(const std::string& path, std::int64_t expectedBytes, const std::string& expectedSha256);

std::optional<std::string> FirstNonEmptyOf(std::initializer_list<std::string> texts);

// The back-end host without its scheme, e.g. "host:8443".
std::string HostWithoutScheme();

}  // namespace Tarvel::Update
