#pragma once
// Protected media files under "/media/", served only to a request that carries a sync token the
// server gave out (the "X-Tarvel-Token" header or the "sync_token" query parameter):
//   /media/photo.png   a 2 x 2 PNG: red, green / blue, white
//   /media/broken.jpg  bytes that are no picture
//   /media/workplace-sim.glb  the modelled depot workplace (WorkplaceModel.h); /media/site-model.glb
//                      the same file under a name that does not mark a modelled workplace
//   the extra files of the options, by name
//   the scenario media set (ScenarioMedia.h), made with the ffmpeg program when first asked for:
//   /media/plate360.jpg, /media/plate360-b.jpg, /media/poster.jpg, /media/recording360.mp4,
//   /media/phone180.mp4, /media/recording/index.m3u8 with its segments, and
//   /media/live/index.m3u8, a live playlist of three segments that moves on one segment a second
//   and never ends
// Any other name under the prefix is 404; a name is looked up in the set, never made into a path.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "devserver/lib/Options.h"

namespace devserver {

class Router;

class MediaRoutes {
 public:
  explicit MediaRoutes(const Options& options);
  ~MediaRoutes();  // removes a media folder of its own
  MediaRoutes(const MediaRoutes&) = delete;
  MediaRoutes& operator=(const MediaRoutes&) = delete;

  void Register(Router& router);
  // Makes the media set now, on a thread of its own, so that the first request finds it ready;
  // requests that come sooner wait for it. The destructor waits for the thread.
  void PrepareInBackground();

  // The bytes of /media/photo.png.
  static std::string PhotoPng();
  // The live playlist at `seconds` after the stream began.
  static std::string LivePlaylist(double seconds);

 private:
  // The folder with the media set, made on the first call; nullopt with the reason on failure.
  std::optional<std::filesystem::path> MediaFolder(std::string* error);

  std::filesystem::path configured_;
  std::thread preparing_;
  const std::map<std::string, std::string> extraMedia_;
  std::mutex mutex_;  // guards what follows
  bool made_ = false;
  std::string failure_;
  std::filesystem::path folder_;
  bool ownFolder_ = false;
  std::set<std::string> files_;
  double liveStart_ = 0;
};

}  // namespace devserver
