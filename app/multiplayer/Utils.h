#pragma once
// The framework's log with its level filter and coloured tag, and small arithmetic helpers.
#include <string>
#include <string_view>

namespace XRMultiplayer {

class Utils {
 public:
  static constexpr const char* k_LogPrefix = "<color=#33FF64>[XRMultiplayer]</color> ";
  // 0 developer (everything), 1 normal (warnings and errors), 2 errors only, 3 nothing.
  static int& s_LogLevel();

  static void Log(std::string_view message, int logLevel = 0);
  static void LogWarning(std::string_view message) { Log(message, 1); }
  static void LogError(std::string_view message) { Log(message, 2); }

  // Remainder with the sign of b; 0 for b == 0 (there is no remainder by zero).
  static int RealMod(int a, int b);
  static std::string GetOrdinal(int num);
  // Where input lies between min and max, 0..1; 0 when the bounds are equal.
  static float GetPercentOfValueBetweenTwoValues(float min, float max, float input);
  // A peer-supplied text made safe for rich text: no "<" of it can open a tag.
  // Texts without "<" come back unchanged.
  static std::string EscapeRichText(std::string_view text);
};

}  // namespace XRMultiplayer
