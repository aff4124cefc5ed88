/*
 * Holds one connection to a media room and publishes the microphone and, on request, a camera's
 * pictures into it. Connect launches ConnectRoutine, which drops the old room, asks for the
 * microphone, waits for the connection while Update pumps the room, publishes the microphone and
 * then raises onConnected. Disconnect and the failure exits go through Teardown and hand the voice
 * back to the framework's chat. Separate counters for connecting and for video let a waiting
 * coroutine or an old picture source notice that it has been replaced.
 */
#include "app/media/TarvelLiveKitVoice.h"

#include "app/multiplayer/VoiceChatManager.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/render/Texture.h"
#include "platform/services/Permissions.h"

namespace Tarvel::Voice {

namespace {
// Upper limit for the user's answer to the microphone question; when it runs out, the connect goes
// on without the permission.
constexpr double kPermissionWaitSeconds = 20;
}

void TarvelLiveKitVoice::Status(const std::string& text) {
  _lastStatus = text;
  onStatus.Invoke(text);
  engine::Debug::Log(LogTag + text);
  if (Net::TarvelSessionBridge* b = bridge.get()) b->ReportExternalStatus(text);
}

void TarvelLiveKitVoice::Awake() {
  if (!bridge) bridge = engine::Ref<Net::TarvelSessionBridge>(engine::FindObjectOfType<Net::TarvelSessionBridge>());
}

void TarvelLiveKitVoice::Start() {
  if (Net::TarvelSessionBridge* b = bridge.get(); b && autoConnectOnPresence) {
    engine::Ref<TarvelLiveKitVoice> self(this);
    _presence = b->onPresenceConnected.AddScopedListener([self] {
      if (TarvelLiveKitVoice* v = self.get()) v->ConnectFromBridge();
    });
  }
}

void TarvelLiveKitVoice::Update() {
  if (_room) _room->Pump();
}

void TarvelLiveKitVoice::OnDestroy() {
  _presence.Reset();
  // When the application quits, the orderly disconnect is skipped along with its status line, its
  // event and the return of the framework's chat.
  if (!_applicationQuitting) Disconnect();
}

void TarvelLiveKitVoice::ConnectFromBridge() {
  Net::TarvelSessionBridge* b = bridge.get();
  const Net::TqSessionJoinResponse* join = b ? b->LastJoin.get() : nullptr;
  // The address and token are required, but the room name may be empty.
  if (!join || !join->livekit || join->livekit->url.empty() || join->livekit->token.empty()) {
    Status("LiveKit credentials missing on join payload");
    return;
  }
  Connect(join->livekit->url, join->livekit->token, join->livekit->room);
}

void TarvelLiveKitVoice::Connect(const std::string& url, const std::string& token, const std::string& roomName) {
  // A call during a running connect is dropped, not queued. Disconnect clears the flag, after
  // which a new connect can begin.
  if (_busy) return;
  if (url.empty() || token.empty()) {
    Status("LiveKit url/token required");
    return;
  }
  ConnectRoutine(url, token, roomName, ++_connectGeneration).Forget();
}

// The texts are taken by value, because the coroutine outlives the call that passed them.
engine::Task<void> TarvelLiveKitVoice::ConnectRoutine(std::string url, std::string token, std::string roomName, int generation) {
  co_await engine::OwnedBy(this);
  auto current = [this, generation] { return generation == _connectGeneration; };
  _busy = true;
  Teardown();

  if (requestMicPermission) {
    auto& permissions = engine::android::Permissions::Current();
    if (!permissions.HasUserAuthorizedPermission(engine::android::kRecordAudio)) {
      // The callback is empty because the loop below polls for the answer.
      permissions.RequestUserPermission(engine::android::kRecordAudio, [](bool) {});
      const double until = engine::Time::realtimeSinceStartup() + kPermissionWaitSeconds;
      while (!permissions.HasUserAuthorizedPermission(engine::android::kRecordAudio) &&
             engine::Time::realtimeSinceStartup() < until) {
        co_await engine::NextFrameAsync{};
        // Leaves _busy alone: the counter moves during a connect only through Disconnect, which
        // has cleared the flag, and by now it may belong to a newer connect.
        if (!current()) co_return;
      }
    }
  }

  Status("Init platform audio\xE2\x80\xA6");
  // The device microphone of the player is the recording device; its speakers play the room.
  if (disableTemplateVoiceWhileConnected) DisableTemplateVoice();

  _room = std::make_unique<engine::mediaroom::MediaRoom>(engine::Player::Current());
  Status("Connecting LiveKit" + (roomName.empty() ? std::string() : " (" + roomName + ")") + "\xE2\x80\xA6");
  std::string error;
  if (_room->Connect(url, token, roomName, &error)) {
    while (_room && _room->state() == engine::mediaroom::MediaRoom::State::Connecting) {
      co_await engine::NextFrameAsync{};
      if (!current()) co_return;
    }
  }
  // Covers a refused Connect call, a room that has gone and a connection that ended without a
  // local participant.
  if (!_room || !_room->hasLocalParticipant()) {
    if (_room && !_room->error().empty()) engine::Debug::LogWarning(LogTag + ("connect: " + _room->error()));
    Status("LiveKit connect failed");
    Teardown();
    RestoreTemplateVoice();
    _busy = false;
    co_return;
  }

  // The name reported by the room goes before the requested one.
  _connectedRoom = _room->name().empty() ? roomName : _room->name();
  Status("LiveKit joined " + _connectedRoom + " \xE2\x80\x94 publishing mic\xE2\x80\xA6");
  bool published = false;
  try {
    _room->PublishAudio(MicTrackName, MicMaxBitrate);
    published = true;
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(LogTag + ("mic publish: " + std::string(e.what())));
  }
  // A room without the microphone counts as a failed connect, so the whole connection is given up.
  if (!published) {
    Status("Mic publish failed");
    Teardown();
    RestoreTemplateVoice();
    _busy = false;
    co_return;
  }
  _micPublished = true;
  Status("Voice live in " + _connectedRoom);
  // Raised while _busy is still set, so a listener that calls Connect at this point is ignored.
  onConnected.Invoke();
  _busy = false;
}

engine::Task<void> TarvelLiveKitVoice::ConnectForCast(std::string url, std::string token, std::string roomName) {
  co_await engine::OwnedBy(this);
  // A live connection is kept and not swapped for the cast's own room.
  if (IsConnected()) {
    Status("LiveKit already in " + _connectedRoom + " \xE2\x80\x94 cast video uses this room");
    co_return;
  }
  if (url.empty() || token.empty()) {
    Status("Cast LiveKit url/token missing");
    co_return;
  }
  auto connected = std::make_shared<bool>(false);
  engine::ScopedConnection once = onConnected.AddScopedListener([connected] { *connected = true; });
  // If another connect is running, this call is dropped and the loop below waits for that one. No
  // result is returned: the caller tests IsConnected, as a timeout ends the wait in the same way
  // as success.
  Connect(url, token, roomName);
  double waited = 0;
  while (!*connected && !IsConnected() && waited < 20) {
    co_await engine::NextFrameAsync{};
    waited += engine::Time::unscaledDeltaTime();
  }
}

void TarvelLiveKitVoice::Disconnect() {
  ++_connectGeneration;  // a running connect routine stops at its next step
  _busy = false;
  Teardown();
  RestoreTemplateVoice();
  Status("Voice disconnected");
  onDisconnected.Invoke();
}

void TarvelLiveKitVoice::SetMuted(bool muted) {
  // Without a published microphone the request is ignored and not remembered for later.
  if (!_room || !_room->audioPublished()) return;
  try {
    _room->SetAudioMuted(muted);
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(LogTag + ("SetMuted: " + std::string(e.what())));
    return;
  }
  Status(muted ? "Mic muted" : "Mic open");
}

// Each return path calls done once, with the outcome and a text to show. A video that is already
// published counts as success and keeps its present source.
engine::Task<void> TarvelLiveKitVoice::PublishHeadsetVideo(engine::Camera* satelliteCam,
                                                           std::function<void(bool, const std::string&)> done) {
  co_await engine::OwnedBy(this);
  engine::Ref<engine::Camera> camera(satelliteCam);
  if (!IsConnected()) {
    done(false, "LiveKit not connected for video");
    co_return;
  }
  if (!camera) {
    done(false, "Cast camera missing");
    co_return;
  }
  if (_videoPublished) {
    done(true, "Headset video already published");
    co_return;
  }
  Status("Publishing headset video\xE2\x80\xA6");
  StopVideoQuietly();
  const int generation = ++_videoGeneration;
  // The source reads the camera's own picture when it renders into one; a camera without one is
  // captured directly at the cast size.
  engine::mediaroom::MediaRoom::Grab grab = [camera, generation, this](engine::Texture2D& out) {
    engine::Camera* c = camera.get();
    // A source whose camera has gone, or which a later stop or publish has replaced, delivers no
    // more pictures.
    if (!c || generation != _videoGeneration) return false;
    if (c->targetTexture) {
      out = c->targetTexture->ReadPixels(engine::TextureFormat::RGB24);
    } else {
      engine::RenderTexture target(960, 540);
      c->RenderTo(target);
      out = target.ReadPixels(engine::TextureFormat::RGB24);
    }
    return true;
  };
  co_await engine::NextFrameAsync{};
  if (generation != _videoGeneration || !IsConnected()) {
    // Stopped or disconnected while the publish was on its way: nothing is left behind.
    done(false, "Headset video publish failed");
    co_return;
  }
  try {
    _room->PublishVideo(VideoTrackName, std::move(grab), VideoStillsPerSecond);
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(LogTag + ("video publish: " + std::string(e.what())));
    // Retires the picture source and removes a track that the room may already list.
    StopVideoQuietly();
    done(false, "Headset video publish failed");
    co_return;
  }
  _videoPublished = true;
  Status("Headset video live in " + _connectedRoom);
  done(true, "Headset video live in " + _connectedRoom);
}

void TarvelLiveKitVoice::StopVideoQuietly() {
  // Moving the counter makes both a publish still waiting for its frame and the current picture
  // source outdated.
  ++_videoGeneration;
  if (_room && _room->videoPublished()) _room->UnpublishVideo();
  _videoPublished = false;
}

void TarvelLiveKitVoice::StopHeadsetVideo() {
  StopVideoQuietly();
  Status("Headset video stopped");
}

// Takes the tracks down before the room is disconnected and destroyed. It works without a room and
// leaves _busy and the connect counter alone, which lets ConnectRoutine call it at its own start.
void TarvelLiveKitVoice::Teardown() {
  _micPublished = false;
  _connectedRoom.clear();
  StopVideoQuietly();
  if (_room) {
    if (_room->audioPublished()) _room->UnpublishAudio();
    _room->Disconnect();
    _room.reset();
  }
}

void TarvelLiveKitVoice::DisableTemplateVoice() {
  auto* chat = engine::FindObjectOfType<XRMultiplayer::VoiceChatManager>();
  // A chat that is already off is not remembered, so RestoreTemplateVoice will not switch on
  // something that was off before.
  if (!chat || !chat->enabled()) return;
  chat->set_enabled(false);
  _disabledTemplateVoice = engine::Ref<XRMultiplayer::VoiceChatManager>(chat);
  engine::Debug::Log(std::string(LogTag) + "framework voice chat switched off while the media room carries the voice");
}

void TarvelLiveKitVoice::RestoreTemplateVoice() {
  if (XRMultiplayer::VoiceChatManager* chat = _disabledTemplateVoice.get()) chat->set_enabled(true);
  // Forgotten after use, so a second call changes nothing.
  _disabledTemplateVoice = {};
}

}  // namespace Tarvel::Voice
