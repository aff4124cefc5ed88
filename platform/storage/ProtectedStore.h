#pragma once
// Storage private to the app whose values are encrypted at rest: the whole map is sealed
// with a key kept beside it in the data folder, readable by the owner only. Every change is
// queued for writing at once. No value ever goes into a warning.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/storage/FileWriter.h"
#include "platform/storage/WarningSink.h"

namespace engine {

class ProtectedStore {
 public:
  // folder is the data folder. An unreadable store (damaged, or its key gone) is reported
  // once and treated as empty; the next change replaces it. Writes go through writer (the app
  // instance's), or through a writer of the store's own when none is given.
  ProtectedStore(std::filesystem::path folder, WarningSink warn, FileWriter* writer = nullptr);
  ~ProtectedStore();
  ProtectedStore(const ProtectedStore&) = delete;
  ProtectedStore& operator=(const ProtectedStore&) = delete;

  std::string Get(const std::string& key) const;  // "" when absent
  bool Has(const std::string& key) const;
  // A change reads back at once and is queued for writing; the ticket says when it is on disk.
  // A write that fails warns and, unless a later change is on its way, puts the values back as
  // they are on disk.
  std::shared_ptr<const WriteTicket> BeginSet(const std::string& key, const std::string& value);
  std::shared_ptr<const WriteTicket> BeginDelete(const std::string& key);
  // The same, waiting for the disk: on failure they warn, return false and leave the store as it
  // was. For code off the frame loop; the frame loop uses the two above.
  bool Set(const std::string& key, const std::string& value);
  bool Delete(const std::string& key);

  std::filesystem::path keyFile() const { return folder_ / "protected.key"; }
  std::filesystem::path storeFile() const { return folder_ / "protected.store"; }

 private:
  using Values = std::map<std::string, std::string>;

  void LoadKey();
  void LoadStore();
  std::shared_ptr<const WriteTicket> Persist();
  bool Wait(const std::shared_ptr<const WriteTicket>& write);
  void Warn(const std::string& text) const;

  std::filesystem::path folder_;
  WarningSink warn_;
  std::unique_ptr<FileWriter> ownWriter_;
  FileWriter* writer_;
  Values values_;
  Values onDisk_;  // as the store file holds them, as far as this store knows
  std::uint64_t writes_ = 0;  // writes asked for; the latest one's outcome decides what stays
  std::shared_ptr<const WriteTicket> lastWrite_;
  std::array<unsigned char, 32> key_{};
  bool haveKey_ = false;
  bool keyOnDisk_ = false;  // key_ is in the key file (read from it, or written and synced)
  bool ready_ = false;
};

}  // namespace engine
