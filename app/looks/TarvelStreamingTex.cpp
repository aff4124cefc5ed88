/*
 * Loads a picture by file name from the package's streaming assets, and from the built-in
 * resources when that fails. Both sources go through the same decoder, so the texture has the same
 * filter, wrap mode and base name either way. Failures are logged and end in a null result.
 */
#include "app/looks/TarvelStreamingTex.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <span>
#include <thread>

#include "platform/audio/Resources.h"
#include "platform/core/Log.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"
#include "platform/text/Format.h"

namespace Tarvel::UI {

namespace {

using engine::Debug::Log;
using engine::Debug::LogWarning;
using engine::fmt::Format;
using TexturePtr = std::shared_ptr<engine::Texture2D>;

// Fewer bytes than this cannot be a picture of ours (an error page, an empty placeholder).
constexpr std::size_t kMinBytes = 64;
// The two limits multiply to the longest wait, 1200 checks of 5 ms; changing either one changes
// how long the calling thread can be held.
constexpr int kMaxChecks = 1200;
constexpr auto kCheckSleep = std::chrono::milliseconds(5);

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// A view, not a copy: the string has to outlive the span.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Decoded into a fresh texture, or null; decoding gives it the picture's own size and format.
TexturePtr Decode(const std::string& bytes, const std::string& name, engine::TextureWrapMode wrap) {
  auto tex = std::make_shared<engine::Texture2D>(2, 2, engine::TextureFormat::RGB24, false);
  if (!engine::LoadImage(*tex, Bytes(bytes), nullptr, true)) return nullptr;
  tex->name = name;
  tex->wrapMode = wrap;
  tex->filterMode = engine::FilterMode::Bilinear;
  return tex;
}

TexturePtr FromStreamingAssets(const std::string& fileName, engine::TextureWrapMode wrap, const std::string& base) {
  engine::StreamingAssetRead read = engine::StreamingAssets::Read(Slashes("Tarvel/" + fileName));
  // The package read may still be pending; it gets about 6 s, then counts as failed.
  for (int check = 0; !read.done && check < kMaxChecks; ++check) std::this_thread::sleep_for(kCheckSleep);
  // The size has to be above the limit: 64 bytes are refused, 65 go on to the decoder.
  if (read.done && read.succeeded && read.bytes.size() > kMinBytes) {
    if (TexturePtr tex = Decode(read.bytes, base, wrap)) {
      Log(Format("[Tarvel] APK StreamingAssets OK {0} {1}x{2}", fileName, tex->width(), tex->height()));
      return tex;
    }
  }
  // Also reached when the read went well but the bytes were too few or did not decode, so the
  // logged error need not explain the failure.
  LogWarning(Format("[Tarvel] APK StreamingAssets {0}: {1} code={2} done={3}", fileName, read.error, read.status,
                    engine::fmt::Bool(read.done)));
  return nullptr;
}

// Gives null without logging; LoadJpg reports the final miss.
TexturePtr FromResources(const std::string& base, engine::TextureWrapMode wrap) {
  auto file = engine::Resources::Find(base, {".png", ".jpg", ".jpeg"});
  if (!file) return nullptr;
  auto bytes = engine::ReadFileBytes(*file);
  if (!bytes) return nullptr;
  return Decode(*bytes, base, wrap);
}

}  // namespace

// Backslashes are turned first because std::filesystem does not treat them as separators on
// Android. "rooms\hall.jpg" gives "hall"; only the last extension goes, so "hall.v2.jpg" gives
// "hall.v2".
std::string TarvelStreamingTex::BaseName(const std::string& fileName) {
  return std::filesystem::path(Slashes(fileName)).stem().string();
}

// Each source has its own try block, so an exception from the package read still leads on to the
// resource. A package read that never finishes delays the fallback by the whole wait.
TexturePtr TarvelStreamingTex::LoadJpg(const std::string& fileName, engine::TextureWrapMode wrap) {
  const std::string base = BaseName(fileName);
  try {
    if (TexturePtr tex = FromStreamingAssets(fileName, wrap, base)) return tex;
  } catch (const std::exception& e) {
    LogWarning("[Tarvel] StreamingAssets " + fileName + ": " + e.what());
  }
  try {
    if (TexturePtr tex = FromResources(base, wrap)) {
      Log(Format("[Tarvel] Resources fallback {0} {1}x{2}", base, tex->width(), tex->height()));
      return tex;
    }
  } catch (const std::exception&) {
    // An unreadable resource is the same as a missing one.
  }
  LogWarning("[Tarvel] texture missing entirely: " + fileName);
  return nullptr;
}

}  // namespace Tarvel::UI
