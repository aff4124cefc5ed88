/*
 * Signs the device in to the session service and reports whether that worked. Authenticate builds
 * a profile name, initialises the shared SessionClient with it, signs in anonymously and publishes
 * the player id through XRINetworkGameManager. The name is "Player" plus whatever GetPlayerIDArg
 * finds on the command line, passed through SanitizeString, which drops characters that are not
 * word characters.
 */
#include "app/multiplayer/AuthenticationManager.h"

#include <cctype>

#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/Player.h"
#include "platform/services/SessionService.h"
#include "platform/text/Format.h"

namespace XRMultiplayer {

using engine::services::SessionClient;

engine::Task<bool> AuthenticationManager::Authenticate() {
  co_await engine::OwnedBy(this);
  auto& client = SessionClient::Current();
  try {
    // A client past the Uninitialized state keeps the profile it has, so on a later call the
    // command line is not read again.
    if (client.state() == SessionClient::State::Uninitialized) {
      std::string profile = "Player";
      if (m_UseCommandLineArgs) profile += GetPlayerIDArg();
      profile = SanitizeString(profile);
      Utils::Log(std::string(k_DebugPrepend) + "Signing in with profile " + profile);
      co_await client.InitializeAsync(profile);
    }
    if (!client.isAuthorized()) {
      co_await client.SignInAnonymouslyAsync();
    }
    XRINetworkGameManager::AuthenicationId() = client.playerId();
    co_return client.state() == SessionClient::State::Initialized;
  } catch (const std::exception& e) {
    // Standard exceptions from initialising or signing in end here, so the caller gets false and
    // not a throw.
    Utils::Log(engine::fmt::Format("{0}Error during authentication: {1}", k_DebugPrepend, e.what()));
  }
  co_return false;
}

bool AuthenticationManager::IsAuthenticated() {
  auto& client = SessionClient::Current();
  if (client.state() != SessionClient::State::Initialized) {
    Utils::Log(std::string(k_DebugPrepend) +
               "Sign-in state asked for before the services were initialised: Services are not initialized");
    return false;
  }
  return client.isSignedIn();
}

// Collects the value after the first colon, up to a second colon or the end, of each argument that
// contains "playerarg" in any case. "-PlayerArg:2:x" gives "2". Several matches are joined in
// order, and no match gives an empty string.
std::string AuthenticationManager::GetPlayerIDArg() {
  std::string out;
  for (const auto& arg : engine::Player::Current().device().commandLineArgs) {
    std::string lower;
    for (unsigned char c : arg) lower += static_cast<char>(std::tolower(c));
    if (lower.find("playerarg") == std::string::npos) continue;
    auto first = arg.find(':');
    if (first == std::string::npos) continue;
    auto second = arg.find(':', first + 1);
    out += arg.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  }
  return out;
}

namespace {

// Decodes one code point; invalid bytes count as one unit of U+FFFD.
char32_t Decode(std::string_view s, std::size_t& i) {
  // Needs i < s.size(). The lead byte's top bits give the length, and 0 marks a stray continuation
  // byte. For C3 A9 the length is 2, the mask 0x1F leaves 3, and (3 << 6) | 0x29 is 0xE9.
  auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) {
      // Skips only the lead byte, so the bytes after it are decoded afresh: in E2 41 42 the E2 is
      // lost but "AB" survives.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

// Word characters: letters, marks, digits and connector punctuation. Outside ASCII the
// punctuation and symbol blocks are left out and the rest is taken as letters.
bool IsWordChar(char32_t cp) {
  if (cp < 0x80) return std::isalnum(static_cast<int>(cp)) || cp == '_' || cp == '-';
  // Must come before the range tests, since 0x203F, 0x2040, 0x2054, 0xFE33 and 0xFE34 lie inside
  // blocks rejected below.
  if (cp == 0x203F || cp == 0x2040 || cp == 0x2054 || cp == 0xFE33 || cp == 0xFE34 || cp == 0xFF3F) return true;
  if (cp < 0xC0 || cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;
  if (cp >= 0x3000 && cp <= 0x303F) return false;
  if (cp >= 0xFE30 && cp <= 0xFE6F) return false;
  if ((cp >= 0xFF01 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20)) return false;
  if (cp >= 0x1F000 && cp <= 0x1FAFF) return false;
  if (cp == 0xFFFD || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  return true;
}

}  // namespace

std::string AuthenticationManager::SanitizeString(std::string_view playerId) {
  std::string out;
  std::size_t i = 0;
  while (i < playerId.size()) {
    std::size_t start = i;
    char32_t cp = Decode(playerId, i);
    // Copies the original bytes and does not re-encode. Decode has moved i past the character, so
    // start to i is its full width.
    if (IsWordChar(cp)) out.append(playerId.substr(start, i - start));
  }
  return out;
}

}  // namespace XRMultiplayer
