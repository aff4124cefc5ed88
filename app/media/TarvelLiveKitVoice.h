#pragma once
// The workplace's voice, and a cast's headset video, through a media room. The bridge's presence
// connects it to the join payload's room and publishes the microphone; while it holds a room the
// framework's proximity voice chat is switched off. The cast publisher borrows it to join a cast's
// own room when none is held and to publish the cast camera's picture. Placed in the lobby scene.
#include <functional>
#include <memory>
#include <string>

#include "app/session/TarvelSessionBridge.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "platform/core/Event.h"
#include "platform/core/Task.h"
#include "platform/mediaroom/MediaRoom.h"

namespace engine {
class Camera;
}
namespace XRMultiplayer {
class VoiceChatManager;
}

namespace Tarvel::Voice {

class TarvelLiveKitVoice : public TarvelLiveKitVoiceCalls {
 public:
  static constexpr const char* LogTag = "[Tarvel LiveKit] ";
  static constexpr const char* MicTrackName = "tarvel-mic";
  static constexpr const char* VideoTrackName = "tarvel-headset-view";
  static constexpr int MicMaxBitrate = 64000;
  static constexpr double VideoMaxFrameRate = 20;
  // Stills a second actually sent: each is a whole JPEG, so far fewer than the track's cap.
  static constexpr double VideoStillsPerSecond = 2;

  engine::Ref<Net::TarvelSessionBridge> bridge;
  bool autoConnectOnPresence = true;
  bool disableTemplateVoiceWhileConnected = true;
  bool requestMicPermission = true;

  engine::Event<const std::string&> onStatus;
  engine::Event<> onConnected;
  engine::Event<> onDisconnected;

  bool IsConnected() const override { return _room && _room->hasLocalParticipant(); }
  bool IsMicPublished() const override { return _micPublished; }
  bool IsVideoPublished() const { return _videoPublished; }
  bool IsBusy() const { return _busy; }
  const std::string& LastStatus() const { return _lastStatus; }
  // Empty when not connected.
  const std::string& ConnectedRoom() const { return _connectedRoom; }
  engine::mediaroom::MediaRoom* ActiveRoom() const { return _room.get(); }

  void ConnectFromBridge();
  void Connect(const std::string& url, const std::string& token, const std::string& roomName);
  engine::Task<void> ConnectForCast(std::string url, std::string token, std::string roomName);
  void Disconnect() override;
  void SetMuted(bool muted) override;
  engine::Task<void> PublishHeadsetVideo(engine::Camera* satelliteCam, std::function<void(bool, const std::string&)> done);
  void StopHeadsetVideo();

  void Status(const std::string& text);

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Task<void> ConnectRoutine(std::string url, std::string token, std::string roomName, int generation);
  void Teardown();
  void StopVideoQuietly();
  void DisableTemplateVoice();
  void RestoreTemplateVoice();

  std::unique_ptr<engine::mediaroom::MediaRoom> _room;
  int _connectGeneration = 0;  // a newer connect or a disconnect stops the running routine
  bool _busy = false;
  bool _applicationQuitting = false;
  bool _micPublished = false;
  bool _videoPublished = false;
  int _videoGeneration = 0;  // a publish still waiting when the video stops leaves nothing behind
  std::string _connectedRoom, _lastStatus;
  engine::Ref<XRMultiplayer::VoiceChatManager> _disabledTemplateVoice;
  engine::ScopedConnection _presence;
};

}  // namespace Tarvel::Voice
