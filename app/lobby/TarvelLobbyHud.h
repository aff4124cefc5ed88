#pragma once
// An older lobby panel whose controls the scene builds and links: host, join with a typed code,
// enter XR, mute, leave, the three modes (the picked one lit), the comfort vignette and the snap-turn
// angle. It wires the linked buttons when it first runs and drives the same services as the board.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"

namespace engine::ui {
class Button;
class InputField;
class Text;
}  // namespace engine::ui

namespace Tarvel::Session {
class TarvelSessionLifecycle;
}
namespace Tarvel::Comfort {
class TarvelComfortController;
}
namespace Tarvel::Voice {
class TarvelLiveKitVoiceCalls;
}

namespace Tarvel::Net {

class TarvelSessionBridge;

class TarvelLobbyHud : public engine::Behaviour {
 public:
  engine::Ref<TarvelSessionBridge> bridge;
  engine::Ref<Voice::TarvelLiveKitVoiceCalls> voice;
  engine::Ref<Session::TarvelSessionLifecycle> lifecycle;
  engine::Ref<Comfort::TarvelComfortController> comfort;
  engine::Ref<engine::ui::InputField> roomCodeInput;
  engine::Ref<engine::ui::Text> statusText;
  engine::Ref<engine::ui::Button> hostButton, joinButton, enterXrButton, muteButton, leaveButton, modeDynamicButton,
      modeLiveButton, modeVodButton, vignetteButton, snapMinusButton, snapPlusButton;

  void SetStatus(const std::string& msg);
  void SetMode(const std::string& mode);
  void OnVignette();
  void OnSnap(int dir);
  void OnMuteToggle();
  void RefreshComfortLabels();
  bool Muted() const { return _muted; }

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  void HighlightMode(const std::string& mode);
  void OnHost();
  void OnJoin();
  void OnEnterXr();
  void OnLeave();
  Voice::TarvelLiveKitVoiceCalls* FindVoice();
  Comfort::TarvelComfortController* FindComfort();

  engine::ScopedConnection _statusHook;
  bool _muted = false;
};

}  // namespace Tarvel::Net
