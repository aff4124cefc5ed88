/*
 * Answers package, intent and file-sharing calls from the PackageDevice kept for the current
 * player. The free functions fetch that device first; where a test switch or a package check
 * refuses, they throw a runtime_error whose text begins with a Java exception name, before started
 * or grants changes. Intent keeps its own call log and failure switch, apart from the device.
 */
#include "platform/android/PackageManager.h"

#include <filesystem>
#include <stdexcept>

#include "platform/core/Player.h"

namespace engine::android {
namespace {

std::runtime_error JavaError(const std::string& kind, const std::string& message) {
  return std::runtime_error(kind + ": " + message);
}

// The running package counts as installed even when installedPackages does not list it.
bool Installed(const PackageDevice& device, const std::string& name) {
  return name == device.packageName || device.installedPackages.count(name) > 0;
}

}  // namespace

static void RecordIntentCall(Intent& intent, const std::string& call) {
  // Clearing failOn first makes the failure one-shot: with "removeExtra" set, the first removal
  // throws unrecorded and the next one goes through.
  if (!intent.failOn.empty() && intent.failOn == call) {
    intent.failOn.clear();
    throw std::runtime_error("java.lang.RuntimeException: " + call + " failed");
  }
  intent.calls.push_back(call);
}

std::optional<std::string> Intent::getStringExtra(const std::string& name) {
  RecordIntentCall(*this, "getStringExtra");
  auto it = stringExtras.find(name);
  if (it == stringExtras.end()) return std::nullopt;
  return it->second;
}

void Intent::removeExtra(const std::string& name) {
  RecordIntentCall(*this, "removeExtra");
  // Reached only once the call is recorded, so a raised failure leaves both maps as they were; an
  // absent name is no error.
  stringExtras.erase(name);
  boolExtras.erase(name);
}

PackageDevice& CurrentPackageDevice() { return Player::Current().Statics<PackageDevice>(); }

std::string GetPackageName() { return CurrentPackageDevice().packageName; }

bool CanRequestPackageInstalls() {
  const PackageDevice& device = CurrentPackageDevice();
  if (device.permissionQueryFails) throw JavaError("java.lang.SecurityException", "canRequestPackageInstalls refused");
  return device.canRequestPackageInstalls;
}

long long GetLongVersionCode(const std::string& packageName) {
  const PackageDevice& device = CurrentPackageDevice();
  // Only the running application has a version here, so even a name in installedPackages raises.
  if (packageName != device.packageName) {
    throw JavaError("android.content.pm.PackageManager$NameNotFoundException", packageName);
  }
  if (!device.versionCodeReadable) throw JavaError("java.lang.NoSuchMethodError", "getLongVersionCode");
  return device.versionCode;
}

int GetVersionCodeField(const std::string& packageName) {
  const PackageDevice& device = CurrentPackageDevice();
  if (packageName != device.packageName) {
    throw JavaError("android.content.pm.PackageManager$NameNotFoundException", packageName);
  }
  if (!device.versionCodeReadable) throw JavaError("java.lang.NoSuchFieldError", "versionCode");
  // Keeps the low 32 bits: 104 stays 104, and 4294967400 would give 104 too.
  return static_cast<int>(device.versionCode);
}

Uri GetUriForFile(const std::string& authority, const std::string& filePath) {
  const PackageDevice& device = CurrentPackageDevice();
  namespace fs = std::filesystem;
  // Resolves links and dot segments in the part of the path that exists, so a file not yet written
  // is accepted and both sides compare in the same form.
  fs::path file = fs::weakly_canonical(fs::path(filePath));
  std::vector<std::string> roots = device.fileProviderRoots;
  // The manifest's declaration: the updates folder of the persistent data folder.
  if (roots.empty()) roots.push_back((Player::Current().dataDir() / "updates").string());
  for (const std::string& rootText : roots) {
    fs::path root = fs::weakly_canonical(fs::path(rootText));
    fs::path relative = file.lexically_relative(root);
    // Skips a root when the file is the root itself (".") or lies outside it (".."). With root
    // /d/updates, the file /d/updates/a/b.apk gives a/b.apk and a Uri ending in /updates/a/b.apk.
    if (relative.empty() || relative == "." || *relative.begin() == ".." || relative.is_absolute()) continue;
    return Uri{"content://" + authority + "/" + root.filename().string() + "/" + relative.generic_string()};
  }
  throw JavaError("java.lang.IllegalArgumentException", "Failed to find configured root that contains " + filePath);
}

void GrantUriPermission(const std::string& packageName, const Uri& uri, int flags) {
  PackageDevice& device = CurrentPackageDevice();
  if (!Installed(device, packageName)) throw JavaError("java.lang.IllegalArgumentException", "Unknown package: " + packageName);
  device.grants.push_back({packageName, uri.text, flags});
}

void StartActivity(const Intent& intent) {
  PackageDevice& device = CurrentPackageDevice();
  if (device.startActivityFails) throw JavaError("java.lang.SecurityException", "startActivity refused");
  // The class is checked only for an explicit intent, under the "package/class" key that
  // activities uses.
  if (!intent.className.empty() && device.activities.count(intent.componentPackage + "/" + intent.className) == 0) {
    throw JavaError("android.content.ActivityNotFoundException",
                    "Unable to find explicit activity class {" + intent.componentPackage + "/" + intent.className + "}");
  }
  if (!intent.package.empty() && !Installed(device, intent.package)) {
    throw JavaError("android.content.ActivityNotFoundException", "No Activity found to handle Intent { pkg=" + intent.package + " }");
  }
  device.started.push_back(intent);
}

}  // namespace engine::android
