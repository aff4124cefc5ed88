/*
 * Gives the updaters their shared steps: fetching over the web, saving a package in the updates
 * folder and checking it. DownloadPackageAsync removes any earlier file of that name, refuses
 * unsuitable addresses and discards results too small to be a package. CheckPackage compares a
 * saved file with the release's size and checksum and deletes it on failure. Problems come back as
 * an outcome or a text.
 */
#include "app/update/TarvelUpdateShared.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/shared/TarvelConfig.h"
#include "platform/core/Player.h"
#include "platform/net/UrlRules.h"
#include "platform/net/WebClient.h"
#include "platform/text/Excerpt.h"

namespace Tarvel::Update {
namespace fs = std::filesystem;

TarvelUpdateTimeouts& UpdateTimeouts() { return engine::Player::Current().Statics<TarvelUpdateTimeouts>(); }

std::string UpdatesFolder() { return (engine::Player::Current().dataDir() / "updates").string(); }

std::string UpdateFilePath(const std::string& fileName) { return (fs::path(UpdatesFolder()) / fileName).string(); }

engine::Task<std::shared_ptr<engine::WebRequest>> GetAsync(std::string url, double timeoutSeconds, std::string downloadPath,
                                                            std::uint64_t maxDownloadBytes) {
  engine::WebRequestSpec spec;
  spec.method = "GET";
  spec.url = std::move(url);
  spec.timeoutSeconds = timeoutSeconds;
  spec.downloadPath = std::move(downloadPath);
  spec.maxDownloadBytes = maxDownloadBytes;
  spec.followRedirects = true;
  // A redirect could otherwise leave the kind of address that was checked before sending.
  spec.redirectsStaySecure = true;
  std::shared_ptr<engine::WebRequest> request = engine::Player::Current().web().Send(std::move(spec));
  co_return co_await request;
}

// The smaller of the release size and the fixed cap wins; zero or a negative size means unknown
// and gives the cap. The sign is tested before the cast, since -1 would turn into a huge unsigned
// number.
std::uint64_t PackageDownloadLimit(std::int64_t releaseSizeBytes) {
  if (releaseSizeBytes <= 0) return kLargestPackageBytes;
  return std::min(static_cast<std::uint64_t>(releaseSizeBytes), kLargestPackageBytes);
}

engine::Task<PackageDownload> DownloadPackageAsync(std::string url, std::string fileName, std::int64_t releaseSizeBytes) {
  fs::create_directories(UpdatesFolder());
  PackageDownload result;
  result.path = UpdateFilePath(fileName);
  {
    std::error_code ignored;
    // Done before the address check, so even a refused download leaves no older package under this
    // name.
    if (fs::exists(result.path, ignored)) fs::remove(result.path, ignored);
  }
  if (!IsPackageAddress(url)) {
    result.outcome = PackageDownload::Outcome::Refused;
    co_return result;
  }
  std::shared_ptr<engine::WebRequest> request =
      co_await GetAsync(std::move(url), UpdateTimeouts().downloadSeconds, result.path,
                       PackageDownloadLimit(releaseSizeBytes));
  result.status = request->status();
  // A failed request leaves the outcome at its default; status and error tell what happened.
  if (!request->succeeded()) {
    result.error = request->error();
    co_return result;
  }
  std::error_code error;
  result.bytes = fs::file_size(result.path, error);
  // On error file_size returns the largest possible value, which would pass the minimum below;
  // zero makes it count as too small.
  if (error) result.bytes = 0;
  if (result.bytes <= kSmallestPackage) {
    std::error_code ignored;
    fs::remove(result.path, ignored);  // no package: nothing is left for a later hand-over
    result.outcome = PackageDownload::Outcome::TooSmall;
    co_return result;
  }
  result.outcome = PackageDownload::Outcome::Saved;
  co_return result;
}

std::string ReplyForLog(const std::string& body) { return engine::Excerpt(body); }

bool IsPackageAddress(const std::string& url) { return engine::IsSecureOrLoopback(url); }

namespace {

// Hashes in 64 KiB pieces, so memory use does not grow with the package. An unreadable file gives
// an empty text, which cannot match a non-empty checksum.
std::string Sha256OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  if (sodium_init() < 0) return {};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last piece is usually short: 100,000 bytes arrive as 65,536 and then 34,464.
    std::streamsize n = in.gcount();
    if (n > 0) crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer), static_cast<unsigned long long>(n));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    // High half first: byte 0xA7 becomes "a7".
    hex += digits[b >> 4];
    hex += digits[b & 0xf];
  }
  return hex;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

namespace {
// Returns the first problem found, or an empty text. The location is checked before the file is
// opened, and the quick size comparison before the hash that reads it all.
std::string PackageProblem(const std::string& path, std::int64_t expectedBytes, const std::string& expectedSha256) {
  std::error_code error;
  fs::path root = fs::weakly_canonical(UpdatesFolder(), error);
  fs::path file = fs::weakly_canonical(path, error);
  // Both paths are resolved first, so ".." or a link cannot disguise the location. Only a direct
  // child of the folder passes.
  if (error || file.parent_path() != root) return "package outside the updates folder";
  if (!fs::is_regular_file(file, error)) return "package is not a file";
  auto bytes = static_cast<std::int64_t>(fs::file_size(file, error));
  if (error) return "package size unreadable";
  // A release size of zero or less skips this check, as an empty checksum skips the next.
  if (expectedBytes > 0 && bytes != expectedBytes) {
    return "size " + std::to_string(bytes) + " bytes, release says " + std::to_string(expectedBytes);
  }
  if (!expectedSha256.empty() && Sha256OfFile(file.string()) != Lower(expectedSha256)) return "checksum mismatch";
  // An installer takes only an archive; anything else (a page, a program) never reaches it.
  char head[4] = {};
  // A file under four bytes leaves zeros in the buffer, so the comparison fails.
  std::ifstream(file, std::ios::binary).read(head, sizeof head);
  if (std::string_view(head, sizeof head) != std::string_view("PK\x03\x04", 4)) return "package is not an archive";
  return {};
}
}  // namespace

std::string CheckPackage(const std::string& path, std::int64_t expectedBytes, const std::string& expectedSha256) {
  std::string problem = PackageProblem(path, expectedBytes, expectedSha256);
  std::error_code error;
  const bool ours = fs::weakly_canonical(path, error).parent_path() == fs::weakly_canonical(UpdatesFolder(), error);
  // The problem is returned even if the removal fails.
  if (!problem.empty() && ours && !error) fs::remove(path, error);  // nothing outside the folder is touched
  return problem;
}

std::optional<std::string> FirstNonEmptyOf(std::initializer_list<std::string> texts) {
  for (const std::string& text : texts) {
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

std::string HostWithoutScheme() {
  std::string host = Config::BackendHost();
  auto scheme = host.find("://");
  // Skips the three characters of "://"; a host without them is returned whole.
  return scheme == std::string::npos ? host : host.substr(scheme + 3);
}

}  // namespace Tarvel::Update
