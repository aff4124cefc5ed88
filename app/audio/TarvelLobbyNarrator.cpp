/*
 * Turns lobby events into a key and a clip name and hands them to the shared narration player. The
 * public methods choose key, clip and force; the private Speak compares the key with the last
 * accepted one and starts playback as a routine, so callers do not wait for the clip.
 */
#include "app/audio/TarvelLobbyNarrator.h"

#include "app/audio/TarvelNarrationPlayer.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/text/Strings.h"

namespace Tarvel::Audio {

namespace {
struct NarratorStatics {
  std::optional<std::string> lastKey;
  double lastSpeakAt = 0;
};
}  // namespace

void TarvelLobbyNarrator::SpeakModesWelcome(bool force) { Speak("modes", ClipModes, force); }

void TarvelLobbyNarrator::SpeakMode(const std::optional<std::string>& mode, bool force) {
  const std::string m = engine::ToLower(mode.value_or(""));
  // An unknown mode plays the dynamic clip but keeps its own key, so it does not count as a repeat
  // of another mode.
  const char* clip = m == "vod" ? ClipVod : (m == "live" ? ClipLive : ClipDynamic);
  Speak("mode:" + m, clip, force);
}

void TarvelLobbyNarrator::SpeakCast(bool casting) {
  if (casting) {
    Speak("cast:on", ClipCastOn, true);
  } else {
    Speak("cast:off", ClipCastOff, true);
  }
}

void TarvelLobbyNarrator::Speak(const std::string& key, const std::string& clipName, bool force) {
  auto& s = engine::Player::Current().Statics<NarratorStatics>();
  const double now = engine::Time::unscaledTime();
  // Force shortens the window but does not remove it: the same key 3 s later passes with force and
  // is skipped without. A skipped call leaves the time unchanged, so repeated calls cannot extend
  // the window.
  if (s.lastKey && *s.lastKey == key && now - s.lastSpeakAt < (force ? 2.5 : 4.0)) return;
  s.lastKey = key;
  s.lastSpeakAt = now;
  engine::Debug::Log("[Tarvel LobbyNarrator] speak key=" + key + " clip=" + clipName);
  auto* player = TarvelNarrationPlayer::FindOrCreate();
  player->StartRoutine(player->PlayClipNamed(clipName, 1.0f));
}

}  // namespace Tarvel::Audio
