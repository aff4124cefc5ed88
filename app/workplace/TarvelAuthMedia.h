#pragma once
// Downloads of the back end's protected media (photos, workplace models, their textures) with the
// signed-in worker's sync token, and photo decoding. Keeps no state: the token is read afresh at
// every call, and it never reaches a log line or a failure text.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Task.h"
#include "platform/render/Texture.h"

namespace Tarvel::Media {

class TarvelAuthMedia {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // A photo is never larger than this: a link that serves more (a whole recording, say) is not read
  // to its end, and the photo fails as one that does not decode.
  static constexpr std::size_t kPhotoLimitBytes = std::size_t{64} << 20;
  // Any other download (workplace models and their files).
  static constexpr std::size_t kDownloadLimitBytes = std::size_t{256} << 20;

  // Raised when a reply goes past the limit: "download {status}: larger than {N} MiB".
  struct TooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // The link with "sync_token=" + the escaped token appended, or the link unchanged when it is
  // empty, no token is stored, or it already carries one.
  static std::string WithToken(const std::string& url);

  // Authenticated GET of the link's body. Follows at most 5 redirects; the token header goes only
  // to the link's own host, so a redirect to another host never carries it. Raises "url required"
  // for an empty link, TooLarge past `maxBytes` and "download {status}: {transport error}" for any
  // other failure (a redirect too many or one without a target included).
  static engine::Task<Bytes> LoadBytesAsync(std::string url, std::size_t maxBytes = kDownloadLimitBytes);

  // Transport limits of every download, as the session client's. Per player, so a test can
  // shorten them for a server that never answers.
  struct Timeouts {
    double connectSeconds = 10;
    double totalSeconds = 30;
  };
  static Timeouts& DownloadTimeouts();
  static constexpr int MaxRedirects = 5;

  // LoadBytesAsync within the photo limit, then DecodePhoto; raises "texture decode failed" when the
  // bytes do not decode or go past the limit.
  static engine::Task<std::shared_ptr<engine::Texture2D>> LoadTextureAsync(std::string url);

  // A JPEG or PNG as a texture without mip levels (clamped, bilinear); null when it does not decode.
  static std::shared_ptr<engine::Texture2D> DecodePhoto(std::span<const std::uint8_t> bytes);

  // Whether the link's path (before any "?") ends in a photo or a video extension, in any case.
  static bool LooksLikeImage(const std::string& url);
  static bool LooksLikeVideo(const std::string& url);
};

}  // namespace Tarvel::Media
