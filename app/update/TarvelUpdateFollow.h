#pragma once
// Keeps the world-space update banner 1.35 m ahead along the gaze, upright, after every frame's
// updates.
#include "platform/core/Component.h"

namespace Tarvel::Update {

class TarvelUpdateFollow : public engine::Behaviour {
 protected:
  void LateUpdate() override;
};

}  // namespace Tarvel::Update
