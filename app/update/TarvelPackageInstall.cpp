// The hand-over of a downloaded package to the system's package installer, in the VR app's and
// the workplace app's variants. The user confirms in the system's dialog; nothing reports back.
#include <exception>
#include <functional>
#include <string>

#include "app/update/TarvelVrAppInfo.h"
#include "app/update/TarvelVrUpdater.h"
#include "app/update/TarvelWorkplaceUpdater.h"
#include "platform/android/Android.h"
#include "platform/android/PackageManager.h"
#include "platform/core/Log.h"

namespace Tarvel::Update {
namespace {

namespace droid = engine::android;

constexpr const char* kArchiveType = "application/vnd.android.package-archive";
constexpr const char* kSettingsAction = "android.settings.MANAGE_UNKNOWN_APP_SOURCES";
constexpr const char* kViewAction = "android.intent.action.VIEW";
constexpr const char* kSystemInstaller = "com.android.packageinstaller";
constexpr const char* kGoogleInstaller = "com.google.android.packageinstaller";
constexpr const char* kSamsungInstaller = "com.samsung.android.packageinstaller";

// One installer activity named in full, so Android starts exactly that one.
struct ExplicitInstaller {
  const char* package;
  const char* activityClass;
};
// The order is the preference: TryStartExplicitInstaller goes from the top and stops at the first
// row that starts.
constexpr ExplicitInstaller kExplicitInstallers[] = {
    {kSystemInstaller, "com.android.packageinstaller.InstallStart"},
    {kSystemInstaller, "com.android.packageinstaller.PackageInstallerActivity"},
    {kGoogleInstaller, "com.android.packageinstaller.InstallStart"},
};

// True when installs may go on; otherwise the settings page where the user allows them is open.
// `settingsPackage` names the package whose settings page opens.
bool MayInstall(const std::function<std::string()>& settingsPackage, const std::string& queryFailedTag) {
  try {
    // The name is fetched inside the try, so a failed lookup is treated like a failed permission
    // query.
    const std::string packageName = settingsPackage();
    if (droid::CanRequestPackageInstalls()) return true;
    droid::Intent settings(kSettingsAction);
    // The package address opens the page for this one app instead of the general list.
    settings.setData(droid::Uri::parse("package:" + packageName));
    settings.addFlags(droid::kFlagActivityNewTask);
    droid::StartActivity(settings);
    return false;
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(queryFailedTag + e.what());
    // A failed query is not a refusal, so the install goes on and the system installer decides.
    // The same happens when the settings page cannot be opened.
    return true;
  }
}

// Address and type are set in one call because on Android setting either one alone clears the
// other.
droid::Intent ViewIntent(const droid::Uri& uri) {
  droid::Intent intent(kViewAction);
  intent.setDataAndType(uri, kArchiveType);
  return intent;
}

}  // namespace

// Gives the known installers read access to the package's address before any of them starts. Each
// grant has its own try, so one that fails does not keep the next from being made.
void TarvelVrUpdater::GrantUriToInstallers(droid::Activity&, const droid::Uri& uri) {
  for (const char* package : {kSystemInstaller, kGoogleInstaller, kSamsungInstaller}) {
    try {
      droid::GrantUriPermission(package, uri, droid::kFlagGrantReadUriPermission);
    } catch (const std::exception&) {
      // A device without this installer.
    }
  }
}

// Tries the table row by row; a start that throws is logged and the next row follows. True means
// an activity was started, not that the package was installed.
bool TarvelVrUpdater::TryStartExplicitInstaller(droid::Activity&, const droid::Uri& uri) {
  for (const ExplicitInstaller& row : kExplicitInstallers) {
    try {
      droid::Intent intent = ViewIntent(uri);
      intent.setClassName(row.package, row.activityClass);
      intent.addFlags(droid::kFlagActivityNewTask);
      intent.addFlags(droid::kFlagGrantReadUriPermission);
      droid::StartActivity(intent);
      engine::Debug::Log(std::string("[Tarvel Update] Started installer ") + row.package + "/" + row.activityClass);
      return true;
    } catch (const std::exception& e) {
      engine::Debug::LogWarning(std::string("[Tarvel Update] installer ") + row.package + " failed: " + e.what());
    }
  }
  return false;
}

// Names the installer package but no class, so Android picks the activity there that can view an
// archive. False tells InstallApk to use its last resort.
bool TarvelVrUpdater::TryStartViewInstaller(droid::Activity&, const droid::Uri& uri) {
  try {
    droid::Intent intent = ViewIntent(uri);
    intent.setPackage(kSystemInstaller);
    intent.addFlags(droid::kFlagActivityNewTask);
    intent.addFlags(droid::kFlagGrantReadUriPermission);
    droid::StartActivity(intent);
    engine::Debug::Log("[Tarvel Update] Started VIEW with packageinstaller package");
    return true;
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("[Tarvel Update] VIEW packageinstaller failed: ") + e.what());
    return false;
  }
}

// Works down from the most specific start to the most general: a named activity, a VIEW within the
// system installer, then INSTALL_PACKAGE. When MayInstall has opened the settings page, nothing is
// installed and the call must be made again later. Errors end in the log, so the caller learns
// nothing of them.
void TarvelVrUpdater::InstallApk(const std::string& apkPath) {
  try {
    droid::Activity& activity = droid::CurrentActivity();
    if (!MayInstall([] { return std::string(TarvelVrAppInfo::PackageName); },
                    "[Tarvel Update] canRequestPackageInstalls check: ")) {
      engine::Debug::LogWarning("[Tarvel Update] Opened unknown-app-sources settings — enable installs, then relaunch");
      return;
    }
    // Other apps cannot open this app's private files by path, so the installer gets a content
    // address from the file provider.
    droid::Uri uri = droid::GetUriForFile(TarvelVrAppInfo::FileProviderAuthority, apkPath);

    // Prepared up front but started only if both other ways fail.
    droid::Intent lastResort("android.intent.action.INSTALL_PACKAGE");
    lastResort.setDataAndType(uri, kArchiveType);
    lastResort.addFlags(droid::kFlagActivityNewTask);
    lastResort.addFlags(droid::kFlagGrantReadUriPermission);
    lastResort.putExtra("android.intent.extra.NOT_UNKNOWN_SOURCE", true);
    lastResort.putExtra("android.intent.extra.RETURN_RESULT", false);

    GrantUriToInstallers(activity, uri);
    // The second attempt runs only when the first returns false. If the last resort throws, the
    // outer catch logs it and the success line below is skipped.
    if (!TryStartExplicitInstaller(activity, uri) && !TryStartViewInstaller(activity, uri)) droid::StartActivity(lastResort);
    engine::Debug::Log("[Tarvel Update] Installer launched — confirm Install on headset");
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("[Tarvel Update] install intent failed: ") + e.what());
  }
}

// Uses a single VIEW intent with no package set, so Android chooses the handler. The permission
// page opens for the running app's own package name, while the VR variant passes a fixed one.
void TarvelWorkplaceUpdater::InstallApk(const std::string& apkPath) {
  try {
    if (!MayInstall(droid::GetPackageName, "[Tarvel Workplace Update] install permission: ")) return;
    droid::Uri uri = droid::GetUriForFile(FileProviderAuthority(), apkPath);
    droid::Intent intent = ViewIntent(uri);
    intent.addFlags(droid::kFlagActivityNewTask);
    intent.addFlags(droid::kFlagGrantReadUriPermission);
    // The grants come before the start, so the installer can read the file as soon as it opens.
    for (const char* package : {kSystemInstaller, kGoogleInstaller}) {
      try {
        droid::GrantUriPermission(package, uri, droid::kFlagGrantReadUriPermission);
      } catch (const std::exception&) {
        // A device without this installer.
      }
    }
    droid::StartActivity(intent);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("[Tarvel Workplace Update] install intent failed: ") + e.what());
  }
}

}  // namespace Tarvel::Update
