#pragma once
// The VR app updater: a scene component that checks the back end's latest VR release, downloads
// a newer package into the data folder and hands it to the package installer, with a banner that
// floats in front of the head.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/android/Android.h"
#include "platform/android/PackageManager.h"
#include "platform/json/Json.h"

namespace Tarvel::Update {

class TarvelVrUpdater : public engine::Behaviour {
 public:
  struct ReleaseInfo {
    std::string name;
    std::string slug;
    std::string version;
    int version_code = 0;
    std::string package_name;
    std::string platform;
    std::string download_url;
    std::string apk_url;
    std::string latest_url;
    std::string install_page;
    // Checked before the hand-over when the back end sends them.
    std::int64_t size_bytes = 0;
    std::string sha256;
    TARVEL_JSON_RECORD(ReleaseInfo, name, slug, version, version_code, package_name, platform, download_url, apk_url,
                       latest_url, install_page, size_bytes, sha256)
  };
  struct LatestResponse {
    bool success = false;
    std::optional<ReleaseInfo> release;
    TARVEL_JSON_RECORD(LatestResponse, success, release)
  };

  TarvelVrUpdater();

  // Scene settings.
  std::string latestApiUrl;
  float checkIntervalHours = 6;
  bool checkOnStart = true;
  int networkRetries = 4;

  // Never fails; ends at once while a check runs. The flag changes nothing.
  engine::Task<void> CheckAndUpdateAsync(bool userInitiated);
  void CheckNow();
  bool busy() const { return _busy->value; }
  float nextCheckAt() const { return _nextCheckAt; }

  engine::Task<LatestResponse> FetchLatestAsync();
  // The saved file's path, or none when the download failed or the file is too small.
  // `expectedBytes`: the release's size_bytes (0 when it gives none), which bounds the download.
  static engine::Task<std::optional<std::string>> DownloadApkAsync(std::string url, std::int64_t expectedBytes = 0);
  static int ParseCodeFromVersion(const std::string& version);
  static std::optional<std::string> FirstNonEmpty(std::initializer_list<std::string> texts);

  // The hand-over to the package installer; never fails.
  static void InstallApk(const std::string& apkPath);
  // Its steps: grants to the three installer packages, then the explicit installer activities and
  // the VIEW intent bound to the system installer; each start reports whether it started.
  static void GrantUriToInstallers(engine::android::Activity& activity, const engine::android::Uri& uri);
  static bool TryStartExplicitInstaller(engine::android::Activity& activity, const engine::android::Uri& uri);
  static bool TryStartViewInstaller(engine::android::Activity& activity, const engine::android::Uri& uri);
  // The world-space banner; never fails.
  static void ShowUpdateBanner(const std::string& message);

  // Its after-load start-up hook: the updater exists only where a scene places one.
  static void Boot() {}

 protected:
  void Start() override;
  void Update() override;

 private:
  // Outlives the component: a running check ends on it after the scene has gone.
  struct Busy {
    bool value = false;
  };
  struct Settings {
    std::string latestApiUrl;
    int networkRetries = 4;
  };
  static engine::Task<LatestResponse> FetchLatest(std::string url);
  static engine::Task<void> RunCheck(std::shared_ptr<Busy> busy, Settings settings);
  engine::Routine StartupCheck();
  float IntervalSeconds() const;

  std::shared_ptr<Busy> _busy = std::make_shared<Busy>();
  float _nextCheckAt = 0;
};

}  // namespace Tarvel::Update
