#pragma once
// The rig's locomotion parts as data: menus and comfort settings write them, the rig reads them.
#include "platform/core/Component.h"

namespace engine::xr {

class ContinuousMoveProvider : public Behaviour {
 public:
  enum class MovementDirection { HeadRelative, HandRelative };
  float moveSpeed = 2.5f;
  MovementDirection leftHandMovementDirection = MovementDirection::HeadRelative;
  bool enableFly = false;
};

class SnapTurnProvider : public Behaviour {
 public:
  float turnAmount = 45.0f;
};

// Its object's active state is whether the comfort vignette is shown.
class TunnelingVignetteController : public Behaviour {};

// Pulls the rig down while enabled.
class GravityProvider : public Behaviour {};

}  // namespace engine::xr
