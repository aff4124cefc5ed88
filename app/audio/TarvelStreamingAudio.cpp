#include "app/audio/TarvelStreamingAudio.h"

#include <filesystem>
#include <system_error>

#include "platform/audio/Resources.h"
#include "platform/audio/WavFile.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/storage/AtomicFile.h"
#include "platform/text/Format.h"

namespace Tarvel::Audio {

namespace {

namespace fs = std::filesystem;
using engine::Debug::Log;
using engine::Debug::LogWarning;
using engine::fmt::Format;

constexpr std::uintmax_t kMinCopyBytes = 1024;
constexpr float kMinLength = 0.25f;

std::uintmax_t SizeOf(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return 0;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

bool Usable(const std::shared_ptr<engine::AudioClip>& clip) { return clip && clip->length() >= kMinLength; }

// Copy and decode; the steps that touch files. Never throws.
std::shared_ptr<engine::AudioClip> CopyAndDecode(const std::string& name) {
  const std::string file = name + ".wav";
  const fs::path dest = engine::Player::Current().dataDir() / "TarvelAudio" / file;
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) LogWarning("[Tarvel Audio] mkdir failed: " + ec.message());

  // The package's clip is read every time: a cached copy that does not match it (damaged, cut
  // short, or from an older package) is copied again rather than kept for good.
  engine::StreamingAssetRead read = engine::StreamingAssets::Read("Tarvel/" + file);
  const bool fromPackage = read.succeeded && read.bytes.size() > kMinCopyBytes;
  const std::uintmax_t cached = SizeOf(dest);
  const bool stale = cached < kMinCopyBytes ||
                     (fromPackage && (cached != read.bytes.size() || engine::ReadFileBytes(dest) != read.bytes));
  if (stale) {
    if (fromPackage) {
      // Written beside the target and renamed, so an interrupted copy never sticks as the cache;
      // no disk sync, as the next load checks the copy against the package anyway.
      std::string error;
      if (engine::WriteFileAtomic(dest, read.bytes, &error, /*ownerOnly=*/false, /*durable=*/false)) {
        Log(Format("[Tarvel Audio] copied {0} → persistent ({1} bytes)", file, read.bytes.size()));
      } else {
        LogWarning("[Tarvel Audio] write persistent failed: " + error);
      }
    } else {
      LogWarning("[Tarvel Audio] StreamingAssets GET failed " + name + ": " + read.error);
    }
  }

  std::shared_ptr<engine::AudioClip> clip;
  if (SizeOf(dest) > kMinCopyBytes) {
    std::string error;
    clip = engine::LoadWavFile(dest, &error);
    if (clip) {
      clip->name = name;
    } else {
      LogWarning("[Tarvel Audio] file:// load failed " + name + ": " + error);
    }
  }
  return clip;
}

}  // namespace

engine::Routine TarvelStreamingAudio::LoadAsync(std::string resourceName, OnReady onReady) {
  std::shared_ptr<engine::AudioClip> clip;
  bool failed = false;
  // A name that would leave the cache folder is never a file name of ours.
  if (engine::SafeRelativePath(resourceName + ".wav") && resourceName.find('/') == std::string::npos) {
    try {
      clip = CopyAndDecode(resourceName);
    } catch (const std::exception& e) {
      LogWarning("[Tarvel Audio] load failed " + resourceName + ": " + e.what());
      failed = true;
    }
    // The package read and the decode are requests that finish on a later frame.
    co_await engine::NextFrame{};
  }
  if (!failed && !Usable(clip)) {
    auto fallback = engine::Resources::LoadAudioClip(resourceName);
    if (fallback) {
      clip = fallback;
      Log("[Tarvel Audio] Resources fallback " + resourceName);
    }
  }
  if (failed || !Usable(clip)) {
    LogWarning("[Tarvel Audio] clip missing or empty: " + resourceName);
    if (onReady) onReady(nullptr);
    co_return;
  }
  if (clip->loadState() != engine::AudioDataLoadState::Loaded) {
    clip->LoadAudioData();
    const double until = engine::Time::realtimeSinceStartup() + 8.0;
    while (clip->loadState() == engine::AudioDataLoadState::Loading && engine::Time::realtimeSinceStartup() < until)
      co_await engine::NextFrame{};
  }
  if (clip->loadState() == engine::AudioDataLoadState::Loaded) {
    Log(Format("[Tarvel Audio] ready {0} len={1:F2}s ch={2} freq={3}", resourceName, clip->length(),
               clip->channels(), clip->frequency()));
    if (onReady) onReady(clip);
  } else {
    static const char* kStates[] = {"Unloaded", "Loading", "Loaded", "Failed"};
    Log(Format("[Tarvel Audio] clip not loaded: {0} state={1}", resourceName,
               kStates[static_cast<int>(clip->loadState())]));
    if (onReady) onReady(nullptr);
  }
}

}  // namespace Tarvel::Audio
