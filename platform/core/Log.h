#pragma once
// The log of one app instance: info / warning / error lines, kept for tests and written out.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
  LogLevel level = LogLevel::Info;
  std::string text;
  int frame = 0;
};

class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  void SetEcho(bool toStderr, std::string prefix = {});
  bool OpenFile(const std::filesystem::path& path);  // appends; false when it cannot be opened
  void SetFrame(int frame) { frame_ = frame; }

  void Write(LogLevel level, std::string_view text);
  void Info(std::string_view text) { Write(LogLevel::Info, text); }
  void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  void Error(std::string_view text) { Write(LogLevel::Error, text); }

  const std::vector<LogLine>& lines() const { return lines_; }
  bool Contains(std::string_view text) const;
  std::size_t Count(std::string_view text) const;
  bool Contains(LogLevel level, std::string_view text) const;
  void Clear() { lines_.clear(); }

  // Called for every line (tests and the script runner watch the log through it).
  std::function<void(const LogLine&)> onLine;

 private:
  std::vector<LogLine> lines_;
  std::FILE* file_ = nullptr;
  bool echo_ = true;
  std::string prefix_;
  int frame_ = 0;
};

// Engine-style calls that write to the current player's log.
namespace Debug {
void Log(std::string_view text);
void LogWarning(std::string_view text);
void LogError(std::string_view text);
}  // namespace Debug

}  // namespace engine
