#pragma once
// Runs the device-code sign-in in the Login scene, owns its status text and starts the
// hand-over to the lobby scene.
#include <memory>
#include <string>

#include "app/signin/TarvelApiClient.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"

namespace Tarvel::Auth {

class DeviceCodeLoginController : public engine::Behaviour {
 public:
  DeviceCodeLoginController();

  std::string apiBaseUrl;
  float pollSeconds = 3;
  engine::Event<> onAuthenticated;
  engine::Event<std::string> onStatusChanged;

  void BeginLogin();
  void Logout();
  const std::string& LastUserCode() const { return LastUserCode_; }
  const std::string& LastStatus() const { return LastStatus_; }
  bool busy() const { return _busy; }
  bool enteredXr() const { return _enteredXr; }

 protected:
  void Awake() override;

 private:
  engine::Task<> RunLoginAsync();
  void SetStatus(const std::string& text);
  void EnterXrPlayground(const std::string& reason);
  engine::Routine LoadXrNextFrame();

  std::unique_ptr<TarvelApiClient> _api;
  bool _busy = false;
  bool _enteredXr = false;
  std::string LastUserCode_;
  std::string LastStatus_;
};

// The device code yields the sync token: texts shown or logged carry "…" in its place.
std::string RedactDeviceCode(std::string text, const std::string& deviceCode);

}  // namespace Tarvel::Auth
