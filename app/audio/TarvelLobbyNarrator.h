#pragma once
// Maps the lobby board's events to narration clips, skipping a repeat of the same event
// within a short time.
#include <optional>
#include <string>

namespace Tarvel::Audio {

class TarvelLobbyNarrator {
 public:
  static constexpr const char* ClipModes = "TarvelLobbyModesNarration";
  static constexpr const char* ClipDynamic = "TarvelLobbyDynamicNarration";
  static constexpr const char* ClipVod = "TarvelLobbyVodNarration";
  static constexpr const char* ClipLive = "TarvelLobbyLiveNarration";
  static constexpr const char* ClipCastOn = "TarvelLobbyCastOnNarration";
  static constexpr const char* ClipCastOff = "TarvelLobbyCastOffNarration";

  static void SpeakModesWelcome(bool force);
  // A missing mode counts as empty.
  static void SpeakMode(const std::optional<std::string>& mode, bool force);
  static void SpeakCast(bool casting);

 private:
  static void Speak(const std::string& key, const std::string& clipName, bool force);
};

}  // namespace Tarvel::Audio
