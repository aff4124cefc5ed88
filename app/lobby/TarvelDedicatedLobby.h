#pragma once
// An older, still stakeholder lobby: a world-space board with a title, a status line, a room-code
// field and ten buttons (host, join, the three modes, mute, leave, cast, sign out, exit), with four
// coloured world blocks under it and, for a signed-in user, the role tools panel. It drives the same
// services as the lobby board: the session bridge, the lifecycle's leave, the sign-out, the
// media-room voice's mute, the cast publisher, the app exit. It builds only when `BuildNow` is called.
#include <functional>
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"

#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"

namespace Tarvel::Net {
class TarvelSessionBridge;
}
namespace Tarvel::Session {
class TarvelSessionLifecycle;
}
namespace Tarvel::Comfort {
class TarvelComfortController;
}
namespace Tarvel::Voice {
class TarvelLiveKitVoiceCalls;
}

namespace Tarvel::UI {

class TarvelDedicatedLobby : public engine::Behaviour {
 public:
  static constexpr const char* RootName = "TQ_DedicatedLobby";

  // Once per component: the board under `parent` (its own object when null), the world blocks and,
  // when someone is signed in, the role tools.
  void BuildNow(engine::GameObject* parent = nullptr);
  void SetStatus(const std::string& msg);
  // The blue JOIN block: joins the typed code, or asks for one.
  void RequestJoinFromWorldButton();
  // The shared CAST of the board and the purple block: start, stop, or the busy text.
  void ToggleCast();
  void OnMute();
  void OnHost();
  void OnJoinRoom();
  void OnMode(const std::string& mode);
  void OnLeave();
  void OnSignOut();
  void OnExit();

  bool IsBuilt() const { return _built; }
  bool Muted() const { return _muted; }
  engine::ui::Text* StatusText() const { return _status.get(); }
  engine::ui::InputField* RoomCodeField() const { return _roomCode.get(); }
  std::string StatusLine() const;
  // "Welcome NAME (ROLE)." and the four lines of the stakeholder lobby.
  static std::string WelcomeText();
  // The cast page on the back-end host: its secure web address, or the host and path alone.
  static std::string CastPageUrl(bool secure);
  // The cast toggle's three cases, its texts going to `show`.
  static void ToggleCastWith(const std::function<void(const std::string&)>& show);

 protected:
  void OnDestroy() override;

 private:
  void BuildLobbyBoard(engine::GameObject& parent);

  engine::Ref<engine::ui::Text> _status;
  engine::Ref<engine::ui::InputField> _roomCode;
  engine::Ref<Net::TarvelSessionBridge> _bridge;
  engine::Ref<Voice::TarvelLiveKitVoiceCalls> _voice;
  engine::Ref<Session::TarvelSessionLifecycle> _lifecycle;
  engine::Ref<Comfort::TarvelComfortController> _comfort;
  engine::ScopedConnection _statusHook;
  bool _muted = false;
  bool _built = false;
};

// Four coloured cube blocks under the dedicated lobby, selected with a controller's interactor.
class TarvelLobbyWorldButtons : public engine::Behaviour {
 public:
  void Build(engine::GameObject& parent, Net::TarvelSessionBridge* bridge, TarvelDedicatedLobby* lobby);
  void OnHost();
  void OnJoin();
  void OnCast();
  void OnSignOut();

 private:
  void SpawnButton(engine::GameObject& parent, const std::string& name, engine::Vector3 localPos, engine::Color color,
                   const std::string& label, void (TarvelLobbyWorldButtons::*action)());
  void Show(const std::string& msg);

  engine::Ref<Net::TarvelSessionBridge> _bridge;
  engine::Ref<TarvelDedicatedLobby> _lobby;
};

}  // namespace Tarvel::UI
