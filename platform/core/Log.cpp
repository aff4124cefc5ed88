/*
 * Stores each line with its level and frame, then copies it to stderr and to a file when those are
 * on. Info, Warning and Error all end in Write. The Debug functions go to the current player's log
 * and throw when there is no current player.
 */
#include "platform/core/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Player.h"

namespace engine {

Log::~Log() {
  if (file_) std::fclose(file_);
}

void Log::SetEcho(bool toStderr, std::string prefix) {
  echo_ = toStderr;
  prefix_ = std::move(prefix);
}

bool Log::OpenFile(const std::filesystem::path& path) {
  // The old file is closed before the new one is tried, so a failed open leaves the log without a
  // file.
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // Private to the user like the stores; only a regular file (a FIFO there would block start-up).
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  // Tests the opened descriptor rather than the path, so the answer holds for the very file
  // written to.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The mode given to open counts only for a new file; an existing 0644 file has 0644 & 077 = 044
  // and is narrowed here.
  if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
  file_ = ::fdopen(fd, "a");
  // A successful fdopen takes over the descriptor; after a failed one it is still ours to close.
  if (!file_) ::close(fd);
  return file_ != nullptr;
}

static const char* LevelTag(LogLevel level) {
  switch (level) {
    case LogLevel::Warning: return "W ";
    case LogLevel::Error: return "E ";
    default: return "I ";
  }
}

void Log::Write(LogLevel level, std::string_view text) {
  lines_.push_back(LogLine{level, std::string(text), frame_});
  if (echo_) {
    std::fprintf(stderr, "%s%s%.*s\n", prefix_.c_str(), LevelTag(level), static_cast<int>(text.size()), text.data());
  }
  if (file_) {
    std::fprintf(file_, "%s%.*s\n", LevelTag(level), static_cast<int>(text.size()), text.data());
    // Flushed per line, so a crash doesn't lose lines held in the stdio buffer.
    std::fflush(file_);
  }
  if (onLine) onLine(lines_.back());
}

bool Log::Contains(std::string_view text) const {
  for (const auto& l : lines_)
    if (l.text.find(text) != std::string::npos) return true;
  return false;
}

bool Log::Contains(LogLevel level, std::string_view text) const {
  for (const auto& l : lines_)
    if (l.level == level && l.text.find(text) != std::string::npos) return true;
  return false;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
std::size_t Log::Count(std::string_view text) const {
  std::size_t n = 0;
  for (const auto& l : lines_)
    if (l.text.find(text) != std::string::npos) ++n;
  return n;
}

namespace Debug {
void Log(std::string_view text) { Player::Current().log().Info(text); }
void LogWarning(std::string_view text) { Player::Current().log().Warning(text); }
void LogError(std::string_view text) { Player::Current().log().Error(text); }
}  // namespace Debug

}  // namespace engine
