/*
 * Resolves names and relative paths to files below the current player's assets folder and loads
 * them. Names pass through SafeRelativePath before the disk is touched, then become either a
 * decoded clip, kept in a cache owned by the player, or a web-style result with a status and raw
 * bytes.
 */
#include "platform/audio/Resources.h"

#include <map>

#include "platform/audio/WavFile.h"
#include "platform/core/Player.h"
#include "platform/storage/AtomicFile.h"

namespace engine {

namespace {
struct AudioResourceCache {
  std::map<std::string, std::shared_ptr<AudioClip>, std::less<>> clips;
};
}  // namespace

std::optional<std::filesystem::path> SafeRelativePath(std::string_view relativePath) {
  std::string text(relativePath);
  // Backslashes are converted first so that "a\..\b" splits into parts and its ".." is seen below.
  for (char& c : text)
    if (c == '\\') c = '/';
  std::filesystem::path p(text);
  if (text.empty() || p.is_absolute() || p.has_root_name() || p.has_root_directory()) return std::nullopt;
  // Whole parts are compared, so "a..b" passes while "a/../b" is refused.
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> Resources::Find(std::string_view name,
                                                     std::initializer_list<std::string_view> extensions) {
  auto rel = SafeRelativePath(name);
  if (!rel) return std::nullopt;
  const auto base = Player::Current().assetsDir() / "Resources" / *rel;
  for (std::string_view ext : extensions) {
    auto candidate = base;
    // Appends to the file name without a separator: "ui/click" with ".wav" gives "ui/click.wav".
    // The first extension that matches wins.
    candidate += std::string(ext);
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::shared_ptr<AudioClip> Resources::LoadAudioClip(std::string_view name) {
  auto& cache = Player::Current().Statics<AudioResourceCache>().clips;
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::shared_ptr<AudioClip> clip;
  if (auto file = Find(name, {".wav"})) {
    clip = LoadWavFile(*file);
    if (clip) clip->name = std::string(name);
  }
  // Only successes are cached, so a name that failed is looked up again on the next call.
  if (clip) cache.emplace(std::string(name), clip);
  return clip;
}

std::filesystem::path StreamingAssets::Path() { return Player::Current().assetsDir() / "StreamingAssets"; }

StreamingAssetRead StreamingAssets::Read(std::string_view relativePath) {
  StreamingAssetRead out;
  auto rel = SafeRelativePath(relativePath);
  // A refused path and a failed read both leave this empty and end in the same 404.
  std::optional<std::string> bytes;
  if (rel) bytes = ReadFileBytes(Path() / *rel);
  if (!bytes) {
    out.status = 404;
    out.error = "HTTP/1.1 404 Not Found";
    return out;
  }
  out.succeeded = true;
  out.status = 200;
  out.bytes = std::move(*bytes);
  return out;
}

}  // namespace engine
