/*
 * Keeps the workplace app current: a single persistent component checks at start-up and then every
 * six hours, and a newer release is downloaded, verified and passed to the installer. Boot creates
 * the component, and both the start-up routine and Update start checks through
 * CheckAndUpdateAsync, which the shared busy flag limits to one at a time. RunCheck holds the
 * whole sequence and leaves early wherever there is nothing to offer. A failed fetch ends the
 * check, and the next one comes with the timer.
 */
#include "app/update/TarvelWorkplaceUpdater.h"

#include <stdexcept>

#include "app/shared/TarvelConfig.h"
#include "app/update/TarvelUpdateShared.h"
#include "app/update/TarvelVrAppInfo.h"
#include "platform/android/PackageManager.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/net/WebRequest.h"

namespace Tarvel::Update {

namespace {

constexpr const char* kTag = "[Tarvel Workplace Update] ";

float Now() { return static_cast<float>(engine::Time::realtimeSinceStartup()); }

}  // namespace

std::string TarvelWorkplaceUpdater::LatestApiUrl() { return Config::BackendHost() + "/api/v1/qep/workplace/latest"; }

// The same provider authority as the VR app's, taken from one constant so that the two cannot
// drift apart.
std::string TarvelWorkplaceUpdater::FileProviderAuthority() { return TarvelVrAppInfo::FileProviderAuthority; }

// Safe to call repeatedly: an updater that already exists, placed or created, ends the call. The
// object is marked to survive scene loads, since otherwise the timer and the updater would go with
// the first scene change.
void TarvelWorkplaceUpdater::Boot() {
  engine::Player& player = engine::Player::Current();
  if (player.FindObjectOfType<TarvelWorkplaceUpdater>(true)) return;
  engine::GameObject* go = player.CreateGameObject("TarvelWorkplaceUpdater");
  player.DontDestroyOnLoad(go);
  go->AddComponent<TarvelWorkplaceUpdater>();
}

void TarvelWorkplaceUpdater::Start() {
  // A fallback time: the routine below starts its check at about 8 seconds and moves this on by
  // six hours before the 12 seconds are reached.
  _nextCheckAt = Now() + 12;
  StartRoutine(StartupCheck());
}

engine::Routine TarvelWorkplaceUpdater::StartupCheck() {
  co_await engine::WaitRealtime{8};
  CheckAndUpdateAsync().Forget();
  _nextCheckAt = Now() + static_cast<float>(CheckIntervalSeconds);
}

void TarvelWorkplaceUpdater::Update() {
  if (_busy->value || Now() < _nextCheckAt) return;
  // Set before the check starts, so a check that fails quickly is not started again on the next
  // frame.
  _nextCheckAt = Now() + static_cast<float>(CheckIntervalSeconds);
  CheckAndUpdateAsync().Forget();
}

// The test runs at the call itself, since this function is not a coroutine; a call during a
// running check gets a task that does nothing.
engine::Task<void> TarvelWorkplaceUpdater::CheckAndUpdateAsync() {
  if (_busy->value) return []() -> engine::Task<void> { co_return; }();
  return RunCheck(_busy);
}

// Takes its own share of the flag, so the Clear guard can still reset it when the component is
// already gone.
engine::Task<void> TarvelWorkplaceUpdater::RunCheck(std::shared_ptr<Busy> busy) {
  busy->value = true;
  struct Clear {
    std::shared_ptr<Busy> busy;
    ~Clear() { busy->value = false; }
  } clear{busy};
  try {
    LatestResponse reply = co_await FetchLatestAsync();
    if (!reply.release) co_return;
    const ReleaseInfo& release = *reply.release;
    // build_number stands in when no version code of at least 1 was sent. If both are absent,
    // remote is 0 and the comparison below ends the check.
    int remote = release.version_code >= 1 ? release.version_code : release.build_number;
    int local = LocalVersionCode();
    engine::Debug::Log(std::string(kTag) + "local=" + std::to_string(local) + " remote=" + std::to_string(remote));
    // A local code of 0 means that it could not be read. Without this test every release with a
    // positive code would look newer and be downloaded.
    if (local < 1 || remote <= local) co_return;
    std::optional<std::string> url = FirstNonEmpty({release.download_url, release.apk_url, release.latest_url});
    if (!url) co_return;
    ShowBanner("Updating Tarvel Workplace to " + release.version + "…");
    std::optional<std::string> path = co_await DownloadApkAsync(*url, release.size_bytes);
    if (path) {
      // Verification comes before the installer call, and a rejected file is treated like a failed
      // download, so InstallApk is reached only with a package that passed.
      std::string problem = CheckPackage(*path, release.size_bytes, release.sha256);
      if (!problem.empty()) {
        engine::Debug::LogError(std::string(kTag) + "package check failed: " + problem);
        path.reset();
      }
    }
    if (!path) {
      ShowBanner("Workplace update did not download. Open Tarvel and try Join a workplace again.");
      co_return;
    }
    ShowBanner("Update downloaded. Confirm Install. Then open Tarvel Workplace again.");
    InstallApk(*path);
  } catch (const std::exception& e) {
    // Ends a failed fetch or any other standard exception as a warning, since the callers here
    // forget the task and would not see it.
    engine::Debug::LogWarning(std::string(kTag) + e.what());
  }
}

int TarvelWorkplaceUpdater::LocalVersionCode() {
  try {
    const std::string packageName = engine::android::GetPackageName();
    // The inner try covers only the long version code: if that call throws, the older field is
    // read instead. A failure there, or of the package name, reaches the outer catch and gives 0.
    try {
      // Android keeps the major version code in the upper 32 bits, and the mask leaves the
      // ordinary one: 4294967400 (2^32 + 104) gives 104.
      return static_cast<int>(static_cast<std::uint32_t>(engine::android::GetLongVersionCode(packageName) & 0xffffffffLL));
    } catch (const std::exception&) {
      return engine::android::GetVersionCodeField(packageName);
    }
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string(kTag) + "version read: " + e.what());
    return 0;
  }
}

engine::Task<TarvelWorkplaceUpdater::LatestResponse> TarvelWorkplaceUpdater::FetchLatestAsync() {
  std::shared_ptr<engine::WebRequest> request = co_await GetAsync(LatestApiUrl(), UpdateTimeouts().checkSeconds);
  if (!request->succeeded()) {
    throw std::runtime_error("latest HTTP " + std::to_string(request->status()) + ": " + request->error());
  }
  std::optional<LatestResponse> reply = engine::json::Parse<LatestResponse>(request->body());
  if (!reply) throw std::runtime_error("latest payload is not a JSON object");
  co_return std::move(*reply);
}

// Uses a file name of its own, so a VR package in the same folder is not overwritten. Any outcome
// but Saved becomes an empty result, which RunCheck turns into the failure banner.
engine::Task<std::optional<std::string>> TarvelWorkplaceUpdater::DownloadApkAsync(std::string url, std::int64_t expectedBytes) {
  PackageDownload download = co_await DownloadPackageAsync(std::move(url), "tarvel-workplace-update.apk", expectedBytes);
  switch (download.outcome) {
    case PackageDownload::Outcome::Saved: co_return download.path;
    case PackageDownload::Outcome::Refused:
      engine::Debug::LogError(std::string(kTag) + "download refused: not an https address");
      break;
    case PackageDownload::Outcome::TooSmall: break;  // quietly, as every stop of this updater
    case PackageDownload::Outcome::Failed:
      engine::Debug::LogError(std::string(kTag) + "download failed: " + std::to_string(download.status) + " " +
                              download.error);
      break;
  }
  co_return std::nullopt;
}

std::optional<std::string> TarvelWorkplaceUpdater::FirstNonEmpty(std::initializer_list<std::string> texts) {
  return FirstNonEmptyOf(texts);
}

}  // namespace Tarvel::Update
