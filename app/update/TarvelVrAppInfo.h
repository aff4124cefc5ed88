#pragma once
// This build's own identity, as the VR app updater compares it.
#include <string>

namespace Tarvel::Update {

struct TarvelVrAppInfo {
  static constexpr const char* VersionName = "0.1.94";
  static constexpr int VersionCode = 104;
  static constexpr const char* PackageName = "com.tarvel.vr";
  static constexpr const char* FileProviderAuthority = "com.tarvel.vr.fileprovider";
  // The back-end host followed by "/api/v1/qep/vr/latest".
  static std::string LatestApiUrl();
};

}  // namespace Tarvel::Update
