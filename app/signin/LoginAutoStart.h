#pragma once
// Begins the sign-in once the intro is done (or after 22 s of real time at most).
#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace Tarvel::Auth {

class LoginAutoStart : public engine::Behaviour {
 protected:
  void Start() override;

 private:
  engine::Routine Run();
};

}  // namespace Tarvel::Auth
