#pragma once
// Keeps a held workplace alive and takes a workplace down in order. A headset rest or lost focus
// only reports that the workplace stays open; coming back, a drop of the framework's connection
// flag, or the board's resume start one reconnect loop that re-hosts or re-joins the held code
// until the workplace is open again or has ended. The user's leave tears down cast, media-room
// voice, scenario media and the evidence attempt, then leaves the shared session.
// One per lobby scene: the scene may place it, else the lobby board creates it.
#include <string>

#include "app/session/TarvelSessionBridge.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Task.h"

namespace Tarvel::Session {

class TarvelSessionLifecycle : public engine::Behaviour {
 public:
  static constexpr const char* LogTag = "[Tarvel Lifecycle] ";
  static constexpr const char* ObjectName = "TarvelSessionLifecycle";

  // Links: a scene may set them; otherwise the first of each found by type when the component is made.
  engine::Ref<Net::TarvelSessionBridge> bridge;
  engine::Ref<Voice::TarvelLiveKitVoiceCalls> voice;
  engine::Ref<Evidence::TarvelEvidenceHook> evidence;
  bool watchNetworkDisconnect = true;
  engine::Event<> onSessionLeft;
  engine::Event<const std::string&> onStatus;

  // Logged with the tag, raised, and passed to the bridge for the board's status line.
  void Status(const std::string& msg);
  // Starts the loop unless it runs already, a leave runs or nothing is held.
  void ReconnectHeldWorkplace();
  // Starts a leave unless one runs.
  void LeaveSession();
  engine::Task<void> LeaveSessionAsync();

  bool IsLeaving() const { return _leaving; }
  bool IsReconnecting() const { return _reconnectRunning; }

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool focused) override;

 private:
  void NoteRest(bool resting);
  void OnNetworkConnectedChanged(bool connected);
  engine::Task<void> ReconnectLoop();
  engine::Task<void> TeardownLocalLayersAsync(bool notifyEvidence, std::string reason);
  engine::Task<void> DisconnectMultiplayer(const char* warningLabel);

  bool _leaving = false;
  bool _wasConnected = false;
  bool _paused = false;
  bool _reconnectRunning = false;
  engine::ScopedConnection _connectedWatch;
};

}  // namespace Tarvel::Session
