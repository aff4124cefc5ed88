/*
 * Appends time-stamped messages to a file in the current player's data folder; without a player
 * the message is dropped.
 */
#include "app/lobby/TarvelBootDiag.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/core/Player.h"

namespace Tarvel::UI {

std::string TarvelBootDiag::RoundTripUtc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ticks = duration_cast<nanoseconds>(when.time_since_epoch()).count() / 100;  // 100 ns steps
  std::time_t seconds = static_cast<std::time_t>(ticks / 10'000'000);
  long long fraction = ticks % 10'000'000;
  // Division truncates towards zero, so times before 1970 need a borrow: -1 tick becomes second -1
  // with fraction 9999999, printed as 1969-12-31T23:59:59.9999999Z.
  if (fraction < 0) {
    fraction += 10'000'000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  return text;
}

void TarvelBootDiag::Append(const std::string& message) {
  engine::Player* player = engine::Player::CurrentOrNull();
  if (!player) return;
  // Opened and closed for each message, so no line waits in a stream buffer between calls.
  std::ofstream out(player->dataDir() / FileName, std::ios::app | std::ios::binary);
  if (out) out << RoundTripUtc(std::chrono::system_clock::now()) << ' ' << message << '\n';
}

}  // namespace Tarvel::UI
