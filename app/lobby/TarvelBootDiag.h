#pragma once
// The lobby's diagnostics file "tq_boot_diag.txt" in the persistent data folder: it only grows, one
// line per message: the UTC time in ISO 8601 round-trip form (seven fractional digits), a blank,
// the message. Best effort: a file error loses the line, nothing else.
#include <chrono>
#include <string>

namespace Tarvel::UI {

struct TarvelBootDiag {
  static constexpr const char* FileName = "tq_boot_diag.txt";
  static void Append(const std::string& message);
  static std::string RoundTripUtc(std::chrono::system_clock::time_point when);
};

}  // namespace Tarvel::UI
