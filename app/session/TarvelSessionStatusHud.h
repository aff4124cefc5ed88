#pragma once
// One line of session state for the lobby: who is signed in, the workplace, mode/template, members,
// and marks for the network and media-room voice. Placed by the scene; nothing creates it in code.
#include <functional>
#include <optional>
#include <string>

#include "app/session/TarvelSessionBridge.h"
#include "platform/core/Component.h"
#include "platform/ui/Text.h"

namespace Tarvel::Session {

class TarvelSessionStatusHud : public engine::Behaviour {
 public:
  // What the line reads of the media-room voice and the scene-mode controller. Those components
  // belong to parts of the app that may not be built in; an unset reader counts as a missing partner.
  struct VoiceReading {
    bool isConnected = false;
    bool isMicPublished = false;
  };
  struct SceneModeReading {
    std::optional<std::string> activeMode, activeTemplate;
  };

  engine::Ref<Tarvel::Net::TarvelSessionBridge> bridge;
  std::function<VoiceReading()> voice;
  std::function<SceneModeReading()> sceneMode;
  engine::Ref<engine::ui::Text> statusLine;
  float refreshSeconds = 0.75f;

  void Refresh();
  std::string BuildLine() const;

 protected:
  void Awake() override;
  void Update() override;

 private:
  double _next = 0;
};

}  // namespace Tarvel::Session
