#pragma once
// The soft ambient loop (on "TarvelAmbientMusic", kept across scene loads): starts once the
// intro is done and no narration plays, and loops for the rest of the process.
#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace Tarvel::Audio {

class TarvelAmbientMusic : public engine::Behaviour {
 public:
  static constexpr const char* ResourceName = "TarvelAmbientSoft";
  // Start-up hook, after the first scene has loaded.
  static void Boot();

 protected:
  void Start() override;

 private:
  engine::Routine Run();
};

}  // namespace Tarvel::Audio
