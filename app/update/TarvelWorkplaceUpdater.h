#pragma once
// The workplace app updater: one per process, made by its start-up hook on an object kept across
// scene loads. Offers newer releases of the sibling workplace app through the package installer,
// with a flat screen banner. Quieter than the VR updater: one fetch per check, no retries.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/json/Json.h"

namespace Tarvel::Update {

class TarvelWorkplaceUpdater : public engine::Behaviour {
 public:
  struct ReleaseInfo {
    std::string version;
    int version_code = 0;
    int build_number = 0;
    std::string download_url;
    std::string apk_url;
    std::string latest_url;
    // Checked before the hand-over when the back end sends them.
    std::int64_t size_bytes = 0;
    std::string sha256;
    TARVEL_JSON_RECORD(ReleaseInfo, version, version_code, build_number, download_url, apk_url, latest_url, size_bytes,
                       sha256)
  };
  struct LatestResponse {
    bool success = false;
    std::optional<ReleaseInfo> release;
    TARVEL_JSON_RECORD(LatestResponse, success, release)
  };

  static constexpr double CheckIntervalSeconds = 21600;
  // The back-end host followed by "/api/v1/qep/workplace/latest".
  static std::string LatestApiUrl();
  static std::string FileProviderAuthority();

  // After the first scene has loaded: one updater per process.
  static void Boot();

  engine::Task<void> CheckAndUpdateAsync();
  bool busy() const { return _busy->value; }
  float nextCheckAt() const { return _nextCheckAt; }

  // The running application's own version code; 0 when it cannot be read.
  static int LocalVersionCode();
  static engine::Task<LatestResponse> FetchLatestAsync();
  // `expectedBytes`: the release's size_bytes (0 when it gives none), which bounds the download.
  static engine::Task<std::optional<std::string>> DownloadApkAsync(std::string url, std::int64_t expectedBytes = 0);
  static std::optional<std::string> FirstNonEmpty(std::initializer_list<std::string> texts);

  static void InstallApk(const std::string& apkPath);
  static void ShowBanner(const std::string& message);

 protected:
  void Start() override;
  void Update() override;

 private:
  struct Busy {
    bool value = false;
  };
  static engine::Task<void> RunCheck(std::shared_ptr<Busy> busy);
  engine::Routine StartupCheck();

  std::shared_ptr<Busy> _busy = std::make_shared<Busy>();
  float _nextCheckAt = 0;
};

}  // namespace Tarvel::Update
