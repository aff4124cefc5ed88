/*
 * Runs the VR app's update check as one coroutine: fetch the latest release, compare versions,
 * download, verify, then call the installer. The timer in Update, the start-up routine and
 * CheckNow all go through CheckAndUpdateAsync, where a shared busy flag lets one check run at a
 * time. The check works on copies of the settings and a shared hold on the flag, so it does not
 * depend on the component staying alive. Failures inside it end in a log line or a banner, not in
 * an exception for the caller.
 */
#include "app/update/TarvelVrUpdater.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "app/shared/TarvelConfig.h"
#include "app/update/TarvelUpdateShared.h"
#include "app/update/TarvelVrAppInfo.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/net/WebRequest.h"
#include "platform/text/Format.h"

namespace Tarvel::Update {

namespace {

constexpr const char* kTag = "[Tarvel Update] ";

void Info(const std::string& text) { engine::Debug::Log(kTag + text); }
void Warn(const std::string& text) { engine::Debug::LogWarning(kTag + text); }
void Error(const std::string& text) { engine::Debug::LogError(kTag + text); }

float Now() { return static_cast<float>(engine::Time::realtimeSinceStartup()); }

// A decimal 32-bit number with blanks around it, else 0.
int ReadPart(const std::string& part) {
  // The cast matters because isspace is undefined for negative char values, which bytes of
  // non-ASCII text can be.
  std::size_t begin = 0, end = part.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(part[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(part[end - 1]))) --end;
  const char* first = part.data() + begin;
  const char* last = part.data() + end;
  // from_chars accepts a minus sign but not a plus, so a leading plus is stepped over by hand.
  if (first != last && *first == '+') ++first;
  int value = 0;
  auto [stop, error] = std::from_chars(first, last, value);
  // The whole part must be a number: "94" gives 94, while "94-beta", an empty part or a value
  // beyond 32 bits gives 0.
  if (first == last || error != std::errc() || stop != last) return 0;
  return value;
}

}  // namespace

std::string TarvelVrAppInfo::LatestApiUrl() { return Config::BackendHost() + "/api/v1/qep/vr/latest"; }

TarvelVrUpdater::TarvelVrUpdater() : latestApiUrl(TarvelVrAppInfo::LatestApiUrl()) {}

// Intervals below one hour are raised to it, so 0.25 gives 3600 seconds and the default 6 gives
// 21600.
float TarvelVrUpdater::IntervalSeconds() const { return std::max(1.0f, checkIntervalHours) * 3600.0f; }

void TarvelVrUpdater::Start() {
  // This timer is the first check when checkOnStart is off. Otherwise the routine fires at about 6
  // seconds and moves the time a full interval on, before the 8 seconds are up.
  _nextCheckAt = Now() + 8;
  if (checkOnStart) StartRoutine(StartupCheck());
}

engine::Routine TarvelVrUpdater::StartupCheck() {
  co_await engine::WaitRealtime{6};
  CheckAndUpdateAsync(false).Forget();
  // Forget does not wait for the result, so the interval counts from the start of the check, not
  // from its end.
  _nextCheckAt = Now() + IntervalSeconds();
}

void TarvelVrUpdater::Update() {
  // A check that falls due while another runs is not lost: the time stays in the past, and the
  // first frame after the flag clears starts it.
  if (_busy->value || Now() < _nextCheckAt) return;
  _nextCheckAt = Now() + IntervalSeconds();
  CheckAndUpdateAsync(false).Forget();
}

void TarvelVrUpdater::CheckNow() { CheckAndUpdateAsync(false).Forget(); }

engine::Task<void> TarvelVrUpdater::CheckAndUpdateAsync(bool /*userInitiated*/) {
  // Hands back a task that does nothing, so callers can await or forget the result in either case.
  // The lambda captures nothing, so no capture can dangle once this function returns.
  if (_busy->value) return [] () -> engine::Task<void> { co_return; }();
  return RunCheck(_busy, Settings{latestApiUrl, networkRetries});
}

engine::Task<TarvelVrUpdater::LatestResponse> TarvelVrUpdater::FetchLatestAsync() { return FetchLatest(latestApiUrl); }

// The address is taken by value so that the coroutine owns it across its suspension. Every failure
// is thrown, which is what makes RunCheck count and retry it.
engine::Task<TarvelVrUpdater::LatestResponse> TarvelVrUpdater::FetchLatest(std::string url) {
  std::shared_ptr<engine::WebRequest> request = co_await GetAsync(std::move(url), UpdateTimeouts().checkSeconds);
  if (!request->succeeded()) {
    throw std::runtime_error(engine::fmt::Format("latest HTTP {0}: {1}", request->status(), request->error()));
  }
  Info("latest payload: " + ReplyForLog(request->body()));
  std::optional<LatestResponse> reply = engine::json::Parse<LatestResponse>(request->body());
  if (!reply) throw std::runtime_error("latest payload is not a JSON object");
  co_return std::move(*reply);
}

// Static on purpose: with no access to the component, nothing here can touch it after it is
// destroyed during a wait.
engine::Task<void> TarvelVrUpdater::RunCheck(std::shared_ptr<Busy> busy, Settings settings) {
  busy->value = true;
  // Clears the flag however the check ends, a player torn down mid-check included.
  struct Clear {
    std::shared_ptr<Busy> busy;
    ~Clear() { busy->value = false; }
  } clear{busy};

  std::optional<LatestResponse> last;
  std::string lastError;
  for (int attempt = 1; attempt <= settings.networkRetries; ++attempt) {
    // co_await is not allowed inside a catch block, so the exception is kept here and the waiting
    // happens after the block.
    std::exception_ptr failure;
    try {
      last = co_await FetchLatest(settings.latestApiUrl);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      lastError = engine::ErrorMessage(failure);
      Warn(engine::fmt::Format("attempt {0}/{1}: {2}", attempt, settings.networkRetries, lastError));
      // The wait grows with each failure: 1.5 seconds after the first, 3 after the second, 4.5
      // after the third.
      co_await engine::Delay{attempt * 1.5};
      continue;
    }
    // A failed attempt leaves a reply from an earlier one in place, so the test after the loop
    // looks at the last reply that parsed.
    if (last->success && last->release) break;
  }

  try {
    if (!last || !last->release) {
      Warn("latest API unavailable: " + lastError);
      co_return;
    }
    const ReleaseInfo& release = *last->release;
    // A release without a code is compared by its version text with the built-in version text,
    // so both sides are read the same way (0.1.94 gives 194 on each).
    const bool hasCode = release.version_code >= 1;
    // Mixing the two scales would mislead: a remote "0.1.94" without a code reads as 194, which
    // would seem newer than the built-in code 104 although it is the same version.
    int remote = hasCode ? release.version_code : ParseCodeFromVersion(release.version);
    int local = hasCode ? TarvelVrAppInfo::VersionCode : ParseCodeFromVersion(TarvelVrAppInfo::VersionName);
    Info(engine::fmt::Format("local={0}/{1} remote={2}/{3}", TarvelVrAppInfo::VersionName, TarvelVrAppInfo::VersionCode,
                             release.version, remote));
    if (remote <= local) {
      Info(engine::fmt::Format("Up to date ({0} / {1})", TarvelVrAppInfo::VersionName, TarvelVrAppInfo::VersionCode));
      co_return;
    }
    // The order is the preference: the first link that is not empty is used, and the others are
    // not tried if its download fails.
    std::optional<std::string> url = FirstNonEmpty({release.download_url, release.apk_url, release.latest_url});
    if (!url) {
      Error("No APK URL in latest payload");
      co_return;
    }
    ShowUpdateBanner("Updating Tarvel VR to " + release.version + "…");
    Info(engine::fmt::Format("New release {0} (code {1}) — downloading…", release.version, remote));

    std::optional<std::string> path = co_await DownloadApkAsync(*url, release.size_bytes);
    if (path) {
      // CheckPackage has already deleted a file it rejects, so the path is dropped too and the
      // failure banner below serves both cases.
      std::string problem = CheckPackage(*path, release.size_bytes, release.sha256);
      if (!problem.empty()) {
        Error("package check failed: " + problem);
        path.reset();
      }
    }
    if (!path) {
      ShowUpdateBanner("Update download failed — use " + HostWithoutScheme() + "/qep/tarvel/vr");
      co_return;
    }
    ShowUpdateBanner("Update downloaded. Confirm Install on the headset card. That confirm is the same step the phone apps use.");
    InstallApk(*path);
  } catch (const std::exception& e) {
    Warn(e.what());
  }
}

// The file name is fixed, so a new download replaces the previous one instead of piling up
// packages. Each unsuccessful outcome is logged here, and the caller only sees that there is no
// path.
engine::Task<std::optional<std::string>> TarvelVrUpdater::DownloadApkAsync(std::string url, std::int64_t expectedBytes) {
  PackageDownload download = co_await DownloadPackageAsync(std::move(url), "tarvel-vr-update.apk", expectedBytes);
  switch (download.outcome) {
    case PackageDownload::Outcome::Saved:
      Info(engine::fmt::Format("downloaded {0} bytes → {1}", download.bytes, download.path));
      co_return download.path;
    case PackageDownload::Outcome::Refused: Error("download refused: not an https address"); break;
    case PackageDownload::Outcome::TooSmall:
      Error(engine::fmt::Format("download too small ({0} bytes)", download.bytes));
      break;
    case PackageDownload::Outcome::Failed:
      Error(engine::fmt::Format("download failed: {0} {1}", download.status, download.error));
      break;
  }
  co_return std::nullopt;
}

// Weighs the first three dot-separated parts by 10000, 100 and 1, so "1.2.3" gives 10203. Missing
// or unreadable parts count as 0, and parts after the third are ignored. The order holds only
// while the second and third parts stay below 100: "0.1.100" and "0.2.0" both give 200.
int TarvelVrUpdater::ParseCodeFromVersion(const std::string& version) {
  if (version.empty()) return 0;
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    std::size_t dot = version.find('.', begin);
    parts.push_back(version.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
    if (dot == std::string::npos) break;
    begin = dot + 1;
  }
  auto part = [&](std::size_t i) -> std::int64_t { return i < parts.size() ? ReadPart(parts[i]) : 0; };
  // The 64-bit sum cannot overflow; only the cast below narrows it, so a first part of 300000
  // gives 3000000000 and comes out as -1294967296.
  std::int64_t code = part(0) * 10000 + part(1) * 100 + part(2);
  return static_cast<int>(static_cast<std::uint32_t>(code));  // wraps like the 32-bit sum it stands for
}

std::optional<std::string> TarvelVrUpdater::FirstNonEmpty(std::initializer_list<std::string> texts) {
  return FirstNonEmptyOf(texts);
}

}  // namespace Tarvel::Update
