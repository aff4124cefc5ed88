#pragma once
// A surface the rig's teleport interactor may land on, for the interaction layers it shares with it.
#include <cstdint>

#include "platform/core/Component.h"

namespace engine::xr {

class TeleportationArea : public Behaviour {
 public:
  // Bit n set: interactors on interaction layer n may teleport here.
  std::uint32_t interactionLayers = 1;
};

}  // namespace engine::xr
