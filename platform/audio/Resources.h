#pragma once
// The package's content as the player ships it: built-in resources by name (assets/Resources) and
// streaming assets by relative path (assets/StreamingAssets).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/AudioClip.h"

namespace engine {

class Player;

// The outcome of reading one streaming-assets file, worded as a web read of it would be.
struct StreamingAssetRead {
  bool done = true;
  bool succeeded = false;
  long status = 0;        // 200, or 404 when the file is missing
  std::string error;      // "" on success
  std::string bytes;
};

struct Resources {
  // The built-in audio clip of that name (loaded, shared per player), or null.
  static std::shared_ptr<AudioClip> LoadAudioClip(std::string_view name);
  // The file of a built-in resource with one of the given extensions, or nothing.
  static std::optional<std::filesystem::path> Find(std::string_view name,
                                                   std::initializer_list<std::string_view> extensions);
};

struct StreamingAssets {
  // assets/StreamingAssets of the current player.
  static std::filesystem::path Path();
  // A path that leaves the folder ("..", absolute) is refused as not found.
  static StreamingAssetRead Read(std::string_view relativePath);
};

// A relative path that stays inside its folder (no "..", no root), or nothing.
std::optional<std::filesystem::path> SafeRelativePath(std::string_view relativePath);

}  // namespace engine
