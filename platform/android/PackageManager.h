#pragma once
// The package manager, intents, Uris and the file provider, as the app reaches them through the
// engine's bridge. Simulated per player: what the app starts and grants is recorded, and tests
// switch the device's answers (installed packages, install permission, failures).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace engine::android {

inline constexpr int kFlagActivityNewTask = 0x10000000;
inline constexpr int kFlagGrantReadUriPermission = 1;

struct Uri {
  std::string text;
  static Uri parse(const std::string& text) { return Uri{text}; }
};

struct Intent {
  std::string action;
  std::string data;   // Uri text
  std::string type;
  std::string package;                      // setPackage
  std::string componentPackage, className;  // setClassName
  int flags = 0;
  std::map<std::string, bool> boolExtras;
  // Text extras, as a launching app puts them on the intent.
  std::map<std::string, std::string> stringExtras;
  std::vector<std::string> calls;  // the extra reads and removals, for tests
  std::string failOn;              // a test switch: the next call of this name ("removeExtra", …) raises

  explicit Intent(std::string action = {}) : action(std::move(action)) {}
  void setData(const Uri& uri) { data = uri.text; }
  void setDataAndType(const Uri& uri, std::string mimeType) {
    data = uri.text;
    type = std::move(mimeType);
  }
  void setPackage(std::string name) { package = std::move(name); }
  void setClassName(std::string packageName, std::string activityClass) {
    componentPackage = std::move(packageName);
    className = std::move(activityClass);
  }
  void addFlags(int value) { flags |= value; }
  void putExtra(const std::string& key, bool value) { boolExtras[key] = value; }
  // The text extra of that name; none when the intent does not carry it (Java's null).
  std::optional<std::string> getStringExtra(const std::string& name);
  void removeExtra(const std::string& name);
};

struct UriGrant {
  std::string package;
  std::string uri;
  int flags = 0;
};

// The device as the package manager and the activity manager see it. Test switches first.
struct PackageDevice {
  std::string packageName = "com.tarvel.vr";  // the running application's
  long long versionCode = 104;                 // the running application's
  bool versionCodeReadable = true;             // false: getLongVersionCode and versionCode both fail
  bool canRequestPackageInstalls = true;
  bool permissionQueryFails = false;
  // Installed packages besides the running one, and the activities each declares ("pkg/class").
  std::set<std::string> installedPackages{"com.android.packageinstaller"};
  std::set<std::string> activities{"com.android.packageinstaller/com.android.packageinstaller.InstallStart",
                                   "com.android.packageinstaller/com.android.packageinstaller.PackageInstallerActivity"};
  // Folders that the file provider shares (empty: the data folder's "updates"); a file outside
  // them is refused.
  std::vector<std::string> fileProviderRoots;
  bool startActivityFails = false;  // every start raises

  // What the app did.
  std::vector<Intent> started;
  std::vector<UriGrant> grants;
};

// The current player's device.
PackageDevice& CurrentPackageDevice();

// Activity and package-manager calls on the current player's device. Each raises
// std::runtime_error with a Java-style message where the system call would throw.
std::string GetPackageName();
bool CanRequestPackageInstalls();
long long GetLongVersionCode(const std::string& packageName);
int GetVersionCodeField(const std::string& packageName);
// "content://" + authority + "/" + the path below the shared root that holds the file.
Uri GetUriForFile(const std::string& authority, const std::string& filePath);
void GrantUriPermission(const std::string& packageName, const Uri& uri, int flags);
void StartActivity(const Intent& intent);

}  // namespace engine::android
