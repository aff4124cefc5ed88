/*
 * Replaces whole files by writing the bytes to a uniquely named file beside the target and
 * renaming it into place, and reads files back only after checking the opened descriptor. A write
 * goes through StageFile, CommitStagedFile and, when durable, SyncFolder. That order matters: the
 * bytes must be on disk before the target's name points at them, and the folder can only be synced
 * for a rename already made. Failures come back as false or an empty optional, with the reason in
 * *error when one is given. Threads share the atomic name counter and the sync observer, which has
 * its own mutex.
 */
#include "platform/storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <vector>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace engine {
namespace {

std::atomic<unsigned> g_tempCounter{0};
// StageFile builds names with this mark and IsLeftover takes them apart, so a change to the format
// must be made in both.
constexpr std::string_view kTempMark = ".tmp-";

std::optional<std::string> ReadAll(int fd);  // closes fd

// Opens a regular file for reading; never blocks on a FIFO or device put in its place.
int OpenRegular(const std::filesystem::path& path, int extraFlags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extraFlags);
  if (fd < 0) return -1;
  struct stat info {};
  // The check is on the descriptor, not the path, so the file tested is the very one that gets
  // read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno; ReadPrivateFile reports this value as "not a
    // regular file".
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// "NAME.tmp-PID-N" of a process that is gone, or "NAME.part".
bool IsLeftover(const std::string& name) {
  // The size test spares a file called just ".part" (5 characters), while "a.part" (6) matches.
  if (name.size() > 5 && name.ends_with(".part")) return true;
  // The last mark counts, as the target's own name may contain one: "a.tmp-1-2.tmp-77-3" leaves
  // "77-3", so the pid is 77.
  const std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string::npos || mark == 0) return false;
  const std::string rest = name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  // Digits are needed on both sides of a single dash: "123-4" passes, while "123", "-4", "123-"
  // and "1-2-3" are kept as somebody's real files.
  if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size()) return false;
  if (rest.find_first_not_of("0123456789-") != std::string::npos || rest.find('-', dash + 1) != std::string::npos)
    return false;
  const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
  if (pid <= 0) return false;
  if (pid == ::getpid()) return false;  // a write of this process may be under way
  // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone means it is
  // gone; EPERM means it runs under another user, so its file stays.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Returns false so that a caller can fail in one statement. The code is a parameter because
// cleanup before the call may have changed errno.
bool Fail(std::string* error, const std::string& step, const std::filesystem::path& path, int code) {
  if (error) *error = step + " " + path.string() + ": " + std::strerror(code);
  return false;
}

// write may take fewer bytes than offered: if 4 of 10 go out, the loop comes round with the other
// 6. On failure errno is left for the caller.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::mutex g_observerLock;
std::shared_ptr<const std::function<void(const std::filesystem::path&)>> g_observer;

int Sync(int fd, const std::filesystem::path& path) {
  std::shared_ptr<const std::function<void(const std::filesystem::path&)>> observer;
  {
    // The observer is copied under the lock but called outside it, so one that blocks holds up no
    // other thread here, and one replaced meanwhile stays alive until its call ends.
    std::lock_guard lock(g_observerLock);
    observer = g_observer;
  }
  if (observer) (*observer)(path);
  return ::fsync(fd);
}

}  // namespace

void SetSyncObserver(std::function<void(const std::filesystem::path&)> observer) {
  std::lock_guard lock(g_observerLock);
  g_observer = observer ? std::make_shared<const std::function<void(const std::filesystem::path&)>>(std::move(observer))
                        : nullptr;
}

// Makes the renames in the folder durable.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  Sync(fd, folder);
  ::close(fd);
}

std::optional<std::filesystem::path> StageFile(const std::filesystem::path& path, std::string_view bytes,
                                               std::string* error, bool ownerOnly, bool durable) {
  // A bare name such as "a.json" has an empty parent path, which cannot be created or opened, so
  // the current folder stands in.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    Fail(error, "create folder", folder, ec.value());
    return std::nullopt;
  }

  const mode_t mode = ownerOnly ? 0600 : 0644;
  std::filesystem::path temp;
  int fd = -1;
  // O_EXCL refuses a name that exists, such as one left by an earlier process with the same pid.
  // Each retry takes the next counter value; an error other than EEXIST would only repeat, so it
  // ends the loop.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path;
    temp += std::string(kTempMark) + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Fail(error, "create", temp, errno);
    return std::nullopt;
  }

  if (!WriteAll(fd, bytes) || (durable && Sync(fd, temp) != 0)) {
    // Saved first, since close and unlink may overwrite errno.
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    Fail(error, "write", temp, code);
    return std::nullopt;
  }
  // Some file systems report a failed write only at close, so an error here must also keep the
  // file from being committed.
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    Fail(error, "write", temp, code);
    return std::nullopt;
  }
  return temp;
}

bool CommitStagedFile(const std::filesystem::path& staged, const std::filesystem::path& path, std::string* error) {
  // Both names are in one folder, so rename swaps them in one step and a reader sees either the
  // old file or the new one.
  if (::rename(staged.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(staged.c_str());
    return Fail(error, "replace", path, code);
  }
  return true;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, std::string* error, bool ownerOnly,
                     bool durable) {
  const std::optional<std::filesystem::path> staged = StageFile(path, bytes, error, ownerOnly, durable);
  if (!staged || !CommitStagedFile(*staged, path, error)) return false;
  if (durable) SyncFolder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  return true;
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
  int fd = OpenRegular(path, 0);
  if (fd < 0) return std::nullopt;
  return ReadAll(fd);
}

std::optional<std::string> ReadPrivateFile(const std::filesystem::path& path, bool* madePrivate, std::string* error) {
  if (madePrivate) *madePrivate = false;
  const int fd = OpenRegular(path, O_NOFOLLOW);
  if (fd < 0) {
    if (error) *error = errno == ELOOP || errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  // The mask covers the group and other bits: 0644 & 077 is 044, so the mode is tightened, while
  // 0600 & 077 is 0 and is left alone.
  if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) {
    // The mode of the opened file itself: a path swapped meanwhile cannot redirect it.
    if (::fchmod(fd, 0600) != 0) {
      if (error) *error = std::string("open to other users and cannot be made private: ") + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (madePrivate) *madePrivate = true;
  }
  auto bytes = ReadAll(fd);
  if (!bytes && error) *error = "cannot be read";
  return bytes;
}

int CreatePrivateFile(const std::filesystem::path& path) {
  ::unlink(path.c_str());
  // O_EXCL makes this fail if something takes the name again after the unlink. The caller owns the
  // descriptor and must close it.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::size_t RemoveLeftoverTemporaries(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  // Paths are gathered first and removed after the walk, so the iterator never steps through a
  // folder being changed. A missing folder sets ec at once and gives 0.
  std::vector<std::filesystem::path> doomed;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    if (IsLeftover(it->path().filename().string())) doomed.push_back(it->path());
  }
  for (const auto& path : doomed)
    if (std::filesystem::remove(path, ec)) ++removed;
  return removed;
}

namespace {

std::optional<std::string> ReadAll(int fd) {
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The size is only a hint for the allocation; the loop reads until end of file, so a file that
  // grows meanwhile is still read whole.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

}  // namespace engine
