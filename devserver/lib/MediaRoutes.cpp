/*
 * Answers requests under "/media/" from three sources: bytes held in memory, a scenario folder on
 * disk, and a live playlist computed from the clock. The handler tries the in-memory names first,
 * so they work even when the folder cannot be made. MediaFolder prepares the folder once, on
 * whichever thread asks first, and keeps either the result or the failure for later calls. The
 * request threads and the preparing thread share that state under mutex_, so it is read only with
 * the lock held.
 */
#include "devserver/lib/MediaRoutes.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "devserver/lib/Png.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"
#include "devserver/lib/ScenarioMedia.h"
#include "devserver/lib/WorkplaceModel.h"

namespace devserver {
namespace {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const char* ContentType(const std::string& name) {
  auto ends = [&](const char* suffix) {
    std::string s(suffix);
    // The size test comes first because the subtraction would wrap round for a name shorter than
    // the suffix.
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  if (ends(".jpg")) return "image/jpeg";
  if (ends(".mp4")) return "video/mp4";
  if (ends(".m3u8")) return "application/vnd.apple.mpegurl";
  if (ends(".ts")) return "video/mp2t";
  if (ends(".glb")) return "model/gltf-binary";
  return "application/octet-stream";
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::string MediaRoutes::PhotoPng() {
  return EncodePng(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
}

MediaRoutes::MediaRoutes(const Options& options) : configured_(options.mediaDir), extraMedia_(options.extraMedia) {}

MediaRoutes::~MediaRoutes() {
  // The thread works in folder_ and uses this object, so it must end before the folder is removed
  // and the members go. A folder taken from the options stays on disk.
  if (preparing_.joinable()) preparing_.join();
  if (!ownFolder_) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string MediaRoutes::LivePlaylist(double seconds) {
  // Negative times count as 0. With one-second segments, 5.4 seconds gives newest 5 and first 3,
  // so 3, 4 and 5 are listed; at 0.5 only segment 0 is.
  const long long newest = static_cast<long long>(std::floor(std::max(0.0, seconds) / kLiveSegmentSeconds));
  const long long first = std::max(0LL, newest - 2);
  std::ostringstream out;
  out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" << static_cast<int>(std::ceil(kLiveSegmentSeconds))
      << "\n#EXT-X-MEDIA-SEQUENCE:" << first << "\n";
  for (long long k = first; k <= newest; ++k) {
    // The sequence number keeps growing while the file names wrap round to seg0. The tag tells the
    // player that the timestamps start again there; k = 0 is the true beginning and needs none.
    if (k > 0 && k % kLiveSegments == 0) out << "#EXT-X-DISCONTINUITY\n";
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.6f", kLiveSegmentSeconds);
    out << "#EXTINF:" << duration << ",\nseg" << (k % kLiveSegments) << ".ts\n";
  }
  // No end tag is written, which is what makes a player keep reloading the list.
  return out.str();
}

void MediaRoutes::PrepareInBackground() {
  if (preparing_.joinable()) return;
  preparing_ = std::thread([this] { MediaFolder(nullptr); });
}

std::optional<std::filesystem::path> MediaRoutes::MediaFolder(std::string* error) {
  std::lock_guard lock(mutex_);
  if (!made_) {
    // Set before the work, so a failed attempt is not repeated: later calls return the stored
    // failure_. The lock is held throughout, which makes early requests wait.
    made_ = true;
    folder_ = configured_;
    if (folder_.empty()) {
      // The process id and object address keep apart the folders of servers that run at the same
      // time.
      folder_ = std::filesystem::temp_directory_path() / ("tarvel-devserver-media-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(reinterpret_cast<std::uintptr_t>(this)));
      ownFolder_ = true;
    }
    if (HasScenarioMedia(folder_) || MakeScenarioMedia(folder_, &failure_)) {
      for (const std::string& file : ScenarioMediaFiles(folder_)) files_.insert(file);
      liveStart_ = SteadySeconds();
    }
  }
  if (!failure_.empty()) {
    if (error) *error = failure_;
    return std::nullopt;
  }
  return folder_;
}

void MediaRoutes::Register(Router& router) {
  router.AddSignedIn("GET", "/media/(.+)", [this](const httplib::Request&, httplib::Response& response, const Router::Match& match) {
    const std::string name = match[1].str();
    response.status = 200;
    if (name == "photo.png") return response.set_content(PhotoPng(), "image/png");
    if (name == "broken.jpg") return response.set_content("this is not a picture", "image/jpeg");
    if (name == WorkplaceModelName || name == SiteModelName) return response.set_content(WorkplaceModel(), "model/gltf-binary");
    // Looked up before the made set, so an extra file replaces a made one of the same name.
    if (auto extra = extraMedia_.find(name); extra != extraMedia_.end())
      return response.set_content(extra->second, ContentType(name));
    static const std::set<std::string> kMade = {"plate360.jpg",  "plate360-b.jpg", "poster.jpg", "recording360.mp4",
                                                "phone180.mp4", "recording/index.m3u8", "live/index.m3u8"};
    // Tests only the shape of the name. Whether the segment exists is settled by files_ below,
    // once the set is made.
    bool segment = (name.rfind("recording/seg", 0) == 0 || name.rfind("live/seg", 0) == 0) &&
                   name.size() > 3 && name.compare(name.size() - 3, 3, ".ts") == 0;
    // Refused before MediaFolder is called, so an unknown name does not start the making of the
    // set.
    if (!kMade.count(name) && !segment) return ReplyJson(response, 404, {{"success", false}, {"error", "not found"}});
    std::string failure;
    std::optional<std::filesystem::path> folder = MediaFolder(&failure);
    if (!folder) return ReplyJson(response, 500, {{"success", false}, {"error", "media could not be made: " + failure}});
    if (name == "live/index.m3u8") {
      double started;
      {
        std::lock_guard lock(mutex_);
        started = liveStart_;
      }
      return response.set_content(LivePlaylist(SteadySeconds() - started), ContentType(name));
    }
    bool known;
    {
      std::lock_guard lock(mutex_);
      known = files_.count(name) > 0;
    }
    if (!known) return ReplyJson(response, 404, {{"success", false}, {"error", "not found"}});
    response.set_content(ReadFile(*folder / name), ContentType(name));
  });
}

}  // namespace devserver
