/*
 * Rebuilds one text line from live state at a fixed interval: Update keeps the time, Refresh
 * writes the label and BuildLine reads the bridge, the framework, the sign-in and the two optional
 * readers. Nothing read is kept between refreshes, so the line shows the state of its last
 * refresh.
 */
#include "app/session/TarvelSessionStatusHud.h"

#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/signin/AuthSession.h"
#include "platform/core/Clock.h"
#include "platform/core/Player.h"
#include "platform/text/Format.h"

namespace Tarvel::Session {

namespace {
const char* const kDash = "\xE2\x80\x94";  // em dash
}

void TarvelSessionStatusHud::Awake() {
  // Partners are looked up once; ones that appear later are not seen.
  if (!bridge) bridge = engine::Ref(engine::FindObjectOfType<Tarvel::Net::TarvelSessionBridge>());
}

void TarvelSessionStatusHud::Update() {
  double now = engine::Time::unscaledTime();
  if (now < _next) return;
  // Counted from now, so a long stall gives one refresh and no burst; with 0.75 a refresh at 10.0
  // is followed by one from 10.75 on.
  _next = now + refreshSeconds;
  Refresh();
}

void TarvelSessionStatusHud::Refresh() {
  if (!statusLine) return;
  statusLine->text = BuildLine();
}

std::string TarvelSessionStatusHud::BuildLine() const {
  using Tarvel::Auth::AuthSession;
  std::string user = AuthSession::IsAuthenticated() ? AuthSession::DisplayName() : "guest";

  const Tarvel::Net::TqSessionInfo* active = bridge ? bridge->ActiveSession.get() : nullptr;
  std::optional<std::string> room;
  if (active) room = active->room_code;
  // The framework's code starts out empty and only a connect fills it.
  else if (!XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode().empty())
    room = XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode();

  SceneModeReading scene;
  if (sceneMode) scene = sceneMode();
  std::optional<std::string> mode = scene.activeMode;
  // The scene's mode comes first, then the last join's, then the setting. A join without a mode
  // gives an empty text, not the setting or a dash.
  if (!mode && bridge) mode = bridge->LastJoin ? bridge->LastJoin->mode.value_or("") : bridge->SessionMode();
  std::optional<std::string> templ = scene.activeTemplate;
  if (!templ && active) templ = active->unity_template.value_or("");

  int members = active ? active->member_count : 0;
  const char* net = XRMultiplayer::XRINetworkGameManager::Connected().Value() ? "net\xE2\x97\x8F" : "net\xE2\x80\x93";
  std::string voiceMark = "voice?";
  // Without a reader the mark stays a question mark; the microphone counts only while voice is
  // connected.
  if (voice) {
    VoiceReading v = voice();
    voiceMark = !v.isConnected ? "voice\xE2\x80\x93" : v.isMicPublished ? "voice\xE2\x97\x8F" : "voice\xE2\x97\x8B";
  }
  return engine::fmt::Format("{0}  |  room {1}  |  {2}/{3}  |  {4}p  |  {5} {6}", user, room.value_or(kDash),
                             mode.value_or(kDash), templ.value_or(kDash), members, std::string(net), voiceMark);
}

}  // namespace Tarvel::Session
