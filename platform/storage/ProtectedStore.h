#pragma once
// Storage private to the app whose values are encrypted at rest: the whole map is sealed
// with a key kept beside it in the data folder, readable by the owner only. Every change is
// written at once. No value ever goes into a warning.
#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "platform/storage/WarningSink.h"

namespace engine {

class ProtectedStore {
 public:
  // folder is the data folder. An unreadable store (damaged, or its key gone) is reported
  // once and treated as empty; the next change replaces it.
  ProtectedStore(std::filesystem::path folder, WarningSink warn);
  ~ProtectedStore();
  ProtectedStore(const ProtectedStore&) = delete;
  ProtectedStore& operator=(const ProtectedStore&) = delete;

  std::string Get(const std::string& key) const;  // "" when absent
  bool Has(const std::string& key) const;
  // Both persist at once; on failure they warn, return false and leave the store as it was.
  bool Set(const std::string& key, const std::string& value);
  bool Delete(const std::string& key);

  std::filesystem::path keyFile() const { return folder_ / "protected.key"; }
  std::filesystem::path storeFile() const { return folder_ / "protected.store"; }

 private:
  void LoadKey();
  void LoadStore();
  bool Persist();
  void Warn(const std::string& text) const;

  std::filesystem::path folder_;
  WarningSink warn_;
  std::map<std::string, std::string> values_;
  std::array<unsigned char, 32> key_{};
  bool haveKey_ = false;
  bool ready_ = false;
};

}  // namespace engine
