#pragma once
// Routes between the Login scene and the lobby scene by sign-in state.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace Tarvel::Auth {

class LoginGate : public engine::Behaviour {
 public:
  std::string loginSceneName = "Login";
  std::string xrSceneName = "XRPlayground";
  bool autoLoadXrWhenAuthenticated = true;

  void EnterXrIfAuthenticated();

 protected:
  void Start() override;

 private:
  void TryRoute(const std::string& reason);
  bool HandOverToController();
  engine::Routine Watch();
};

}  // namespace Tarvel::Auth
