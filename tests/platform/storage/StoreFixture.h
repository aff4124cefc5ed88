#pragma once
// A fresh folder per test and a sink that keeps every warning a store gives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/AtomicFile.h"
#include "platform/storage/WarningSink.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(folder, ec);
  }

  engine::WarningSink Sink() {
    return [this](const std::string& text) { warnings.push_back(text); };
  }

  static unsigned Mode(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }

  // Every byte under the folder, to check what reached the disk.
  std::string AllBytes() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) all += engine::ReadFileBytes(entry.path()).value_or("");
    return all;
  }

  std::vector<std::string> FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `open` on a thread and says whether it ended within a few seconds. A FIFO at `fifo` is
  // opened for writing afterwards, so a reader blocked on it (the fault) is released either way.
  static bool EndsWithoutBlocking(const std::filesystem::path& fifo, const std::function<void()>& open) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([open, finished] {
      open();
      finished->set_value();
    }).detach();
    const bool ended = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      done.wait();
    }
    return ended;
  }

  std::filesystem::path folder;
  std::vector<std::string> warnings;
};
