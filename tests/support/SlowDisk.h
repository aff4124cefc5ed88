#pragma once
// A stand-in for a slow disk: every disk sync the storage layer makes is recorded (the thread
// and the path) and, while held, blocks until released. Undone when it goes out of scope.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/AtomicFile.h"

namespace testing_support {

class SlowDisk {
 public:
  struct Sync {
    std::thread::id thread;
    std::filesystem::path path;
  };

  explicit SlowDisk(bool held = false) : held_(held) {
    engine::SetSyncObserver([this](const std::filesystem::path& path) {
      std::unique_lock lock(lock_);
      syncs_.push_back({std::this_thread::get_id(), path});
      ++blocked_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      --blocked_;
    });
  }
  ~SlowDisk() {
    Release();
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return blocked_ == 0; });
    lock.unlock();
    engine::SetSyncObserver(nullptr);
  }
  SlowDisk(const SlowDisk&) = delete;
  SlowDisk& operator=(const SlowDisk&) = delete;

  void Hold() {
    std::lock_guard lock(lock_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(lock_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until a sync is blocked on the held disk; false after a generous bound (a fault).
  bool WaitUntilBlocked() {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return blocked_ > 0; });
  }
  bool Blocked() const {
    std::lock_guard lock(lock_);
    return blocked_ > 0;
  }
  std::vector<Sync> syncs() const {
    std::lock_guard lock(lock_);
    return syncs_;
  }
  // How many syncs named a path whose file name starts with `name`.
  std::size_t Count(const std::string& name) const {
    std::size_t n = 0;
    for (const Sync& sync : syncs())
      if (sync.path.filename().string().rfind(name, 0) == 0) ++n;
    return n;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Sync> syncs_;
  bool held_;
  int blocked_ = 0;
};

}  // namespace testing_support
