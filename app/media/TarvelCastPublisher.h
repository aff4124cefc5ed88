#pragma once
// The headset cast to the office monitor: opens a cast on the back end, posts the head camera's
// viewing direction every 0.4 s, and has the media-room voice publish an off-screen camera that
// follows the head camera (960 x 540) into the voice's room, or into a room of the cast's own when
// the voice holds none. Starts by itself for a signed-in user in the lobby unless the user stopped it.
#include <memory>
#include <string>

#include "app/media/TarvelLiveKitVoice.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "platform/core/Task.h"

namespace engine {
class Camera;
class RenderTexture;
class GameObject;
}  // namespace engine

namespace Tarvel::Cast {

// Copies the head camera's pose and lens onto the cast camera after every frame.
class CastCamFollower : public engine::Behaviour {
 public:
  void Init(engine::Camera* src, engine::Camera* dst);
  engine::Ref<engine::Camera> source, destination;

 protected:
  void LateUpdate() override;

 private:
  double nextRender_ = 0;
};

class TarvelCastPublisher : public TarvelCastPublisherCalls {
 public:
  static constexpr const char* LogTag = "[Tarvel Cast] ";
  static constexpr double PoseInterval = 0.4;
  static constexpr int CastWidth = 960;
  static constexpr int CastHeight = 540;
  static constexpr double BusyWatchdogSeconds = 18;

  static TarvelCastPublisher* Instance();
  static TarvelCastPublisher* Ensure();
  static std::string ApiBase();
  static std::string MonitorPage();  // the back-end host + "/qep/tarvel/cast"
  static std::string Esc(const std::string& text);
  // "0.###": a point, at most three decimals.
  static std::string Number(double value);

  engine::Ref<Net::TarvelSessionBridge> bridge;
  engine::Ref<Voice::TarvelLiveKitVoice> voice;
  bool autoStartOnPresence = true;
  bool autoStartOnWorkplaceEntry = true;
  bool preferVideo = true;

  bool IsCasting() const override { return _casting; }
  bool IsBusy() const override { return _busy; }
  const std::string& CastId() const { return _castId; }
  const std::string& MonitorUrl() const { return _monitorUrl; }
  const std::string& LastStatus() const { return _lastStatus; }
  engine::Camera* CastCamera() const { return _castCam.get(); }

  void StartCast() override;
  void StopCast() override;
  void ToggleCast();
  void Status(const std::string& text);

  // The bodies as sent (for checks of their shape).
  std::string StartBody() const;
  std::string PoseBody() const;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Task<void> StartSequence();
  engine::Task<void> StopSequence(bool userRequest, bool quiet);
  engine::Task<void> DelayedAutoStart();
  engine::Task<void> PoseRoutine(int generation);
  engine::Task<void> PublishVideoWhenReady(int generation);
  void OnVoiceConnected();
  void OnPresence();
  void SetCasting(bool value);
  void SetBusy(bool busy);
  engine::Task<std::string> Get(std::string path);
  engine::Task<std::string> Post(std::string path, std::string body);
  void EnsureCastCamera();
  void DestroyCastCamera();
  static engine::Camera* ResolveXrCamera();

  bool _casting = false, _busy = false, _userStopped = false;
  double _busySince = 0;
  int _opGen = 0;
  int _poseGen = 0, _videoGen = 0;  // a newer routine of its kind stops the one before
  std::string _castId, _monitorUrl, _lastStatus, _castLkRoom;
  engine::Ref<engine::Camera> _castCam;
  std::shared_ptr<engine::RenderTexture> _rt;
  engine::Ref<engine::GameObject> _castCamGo;
  engine::ScopedConnection _presence, _voiceConnected;
};

}  // namespace Tarvel::Cast
