/*
 * Filters and prefixes log lines by a level kept with the current player, and offers stateless
 * helpers for remainders, ordinal suffixes, range fractions and rich text.
 */
#include "app/multiplayer/Utils.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/Player.h"

namespace XRMultiplayer {

namespace {
struct LogState {
  int level = 0;
};
}  // namespace

int& Utils::s_LogLevel() { return engine::Player::Current().Statics<LogState>().level; }

void Utils::Log(std::string_view message, int logLevel) {
  auto* player = engine::Player::CurrentOrNull();
  if (!player) return;
  int filter = player->Statics<LogState>().level;
  if (filter == 3) return;
  std::string line = std::string(k_LogPrefix) + std::string(message);
  if (logLevel == 2) player->log().Error(line);
  else if (logLevel == 1 && filter <= 1) player->log().Warning(line);
  else if (logLevel == 0 && filter == 0) player->log().Info(line);
}

int Utils::RealMod(int a, int b) {
  if (b == 0) return 0;
  if (b == -1) return 0;  // INT_MIN % -1 overflows; every remainder by -1 is 0
  long long r = a % b;
  // Adding b corrects a remainder of the other sign: -1 and 3 give -1, then 2; 1 and -3 give 1,
  // then -2. The long long keeps r + b from overflowing.
  return static_cast<int>((r + b) % b);
}

std::string Utils::GetOrdinal(int num) {
  if (num <= 0) return std::to_string(num);
  // The last two digits are tested first, so 111 gets "th" while 21 goes on to the last digit and
  // gets "st".
  switch (num % 100) {
    case 11: case 12: case 13: return "th";
    default: break;
  }
  switch (num % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

float Utils::GetPercentOfValueBetweenTwoValues(float min, float max, float input) {
  if (max == min || std::isnan(min) || std::isnan(max)) return 0.0f;
  float c = input > max ? max : input;
  if (input < min) c = min;
  float result = (c - min) / (max - min);
  // A NaN input passes both comparisons above unchanged and becomes 0 here.
  return std::isfinite(result) ? result : 0.0f;
}

std::string Utils::EscapeRichText(std::string_view text) {
  if (text.find('<') == std::string_view::npos) return std::string(text);
  std::string out;
  for (char ch : text) {
    out += ch;
    if (ch == '<') out += "\xE2\x80\x8B";  // a zero-width space: the tag never forms
  }
  return out;
}

}  // namespace XRMultiplayer
