/*
 * Gives tests new, empty folders under the system's temporary directory and reads whole files
 * back. FreshDir enters each folder in one process-wide list, whose destructor deletes them at
 * exit.
 */
#pragma once
// Files and temporary folders of tests.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Folders made by FreshDir, removed when the test process ends normally.
class MadeFolders {
 public:
  static MadeFolders& Get() {
    static MadeFolders made;
    return made;
  }
  void Add(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    all_.push_back(std::move(dir));
  }
  ~MadeFolders() {
    for (const auto& dir : all_) {
      std::error_code ec;
      // Without owner rights on the folder, remove_all could not empty it; errors land in ec, so a
      // folder already gone is skipped.
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      std::filesystem::remove_all(dir, ec);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> all_;
};

inline std::filesystem::path FreshDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("tarvel-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids get reused, so a killed run may have left a folder of this name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  MadeFolders::Get().Add(dir);
  return dir;
}

// A file that can't be opened reads as an empty string, just like an empty file.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testing_support
