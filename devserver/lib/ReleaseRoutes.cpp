/*
 * Answers two GET routes per app: the latest release as JSON, and the package that JSON links to.
 * The package is never stored; Payload makes the same bytes for the same size, so the checksums
 * worked out in the constructor match what ServePackage sends later. The handlers that Register
 * adds refer to this object's members, so it must outlive the router's use of them.
 */
#include "devserver/lib/ReleaseRoutes.h"

#include <algorithm>
#include <memory>

#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"
#include "devserver/lib/Sha256.h"

namespace devserver {
namespace {

struct Channel {
  const char* slug;          // "vr" or "workplace"
  const char* name;
  const char* packageName;
  const char* fileName;
};

constexpr Channel kVr{"vr", "Tarvel VR", "com.tarvel.vr", "tarvel-vr.apk"};
constexpr Channel kWorkplace{"workplace", "Tarvel Workplace", "com.tarvel.workplace", "tarvel-workplace.apk"};

nlohmann::ordered_json Latest(const Channel& channel, const ReleaseOptions& release, const std::string& sha256,
                              const std::string& hostUrl) {
  nlohmann::ordered_json reply{{"success", release.success}};
  if (release.version.empty()) return reply;
  // The same path that Register builds for the download route; change both together or the link
  // leads nowhere.
  const std::string base = "/api/v1/qep/" + std::string(channel.slug);
  const std::string link = hostUrl + base + "/download/" + channel.fileName;
  nlohmann::ordered_json info{{"name", channel.name},
                              {"slug", channel.slug},
                              {"version", release.version},
                              {"version_code", release.versionCode},
                              {"build_number", release.buildNumber},
                              {"package_name", channel.packageName},
                              {"platform", "android"},
                              {"download_url", ""},
                              {"apk_url", ""},
                              {"latest_url", ""},
                              {"install_page", hostUrl + "/qep/tarvel/" + channel.slug}};
  // All three address keys are present but empty, and one of them gets the link. A key of another
  // name would be added to the reply.
  if (!release.addressKey.empty()) info[release.addressKey] = link;
  if (release.sendChecksum) {
    // The full size, even when `truncateAt` cuts the download short.
    info["size_bytes"] = release.packageBytes;
    info["sha256"] = release.sha256Override.empty() ? sha256 : release.sha256Override;
  }
  reply["release"] = std::move(info);
  return reply;
}

// The provider runs after this function has returned, so the lambda shares ownership of the
// payload.
void ServePackage(const ReleaseOptions& release, httplib::Response& response) {
  auto payload = std::make_shared<std::string>(ReleaseRoutes::Payload(release.packageBytes));
  const std::size_t cut = release.truncateAt > 0 ? std::min(release.truncateAt, payload->size()) : payload->size();
  response.status = 200;
  // A cut download still promises the whole length, then the connection ends early.
  response.set_content_provider(
      payload->size(), "application/vnd.android.package-archive",
      [payload, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // With 1000000 bytes and `truncateAt` 1000, at most 1000 bytes are written; the call at
        // offset 1000 returns false, which ends the transfer.
        if (offset >= cut) return false;
        std::size_t n = std::min(length, cut - offset);
        sink.write(payload->data() + offset, n);
        return true;
      });
}

}  // namespace

// The packages never change while the server runs: each checksum is worked out once, not on
// every release check.
ReleaseRoutes::ReleaseRoutes(Options options)
    : options_(std::move(options)),
      vrSha256_(Sha256Hex(Payload(options_.vrRelease.packageBytes))),
      workplaceSha256_(Sha256Hex(Payload(options_.workplaceRelease.packageBytes))) {}

std::string ReleaseRoutes::Payload(std::size_t bytes) {
  std::string out(bytes, '\0');
  // An archive's signature first, then a pattern that is not all one byte.
  const char head[] = {'P', 'K', 3, 4};
  // `i * 131` alone would repeat every 256 bytes; `i / 251` shifts the pattern as it goes. Byte 4
  // is 524 & 0xff = 12, byte 251 is 32882 & 0xff = 114.
  for (std::size_t i = 0; i < bytes; ++i) out[i] = i < 4 ? head[i] : static_cast<char>((i * 131 + i / 251) & 0xff);
  return out;
}

void ReleaseRoutes::Register(Router& router, std::function<std::string()> hostUrl) {
  for (const Channel* channel : {&kVr, &kWorkplace}) {
    // These references name members, not locals, so the handlers may keep them after the loop.
    // `hostUrl` is copied and called anew for each release check.
    const ReleaseOptions& release = channel == &kVr ? options_.vrRelease : options_.workplaceRelease;
    const std::string base = "/api/v1/qep/" + std::string(channel->slug);
    const std::string& sha256 = channel == &kVr ? vrSha256_ : workplaceSha256_;
    router.Add("GET", base + "/latest", [channel, &release, &sha256, hostUrl](const auto&, auto& response, const auto&) {
      ReplyJson(response, 200, Latest(*channel, release, sha256, hostUrl()));
    });
    router.Add("GET", base + "/download/" + channel->fileName,
               [&release](const auto&, auto& response, const auto&) { ServePackage(release, response); });
  }
}

}  // namespace devserver
