#pragma once
// The rig's locomotion parts as data: menus and comfort settings write them, the rig reads them.
#include "platform/core/Component.h"
#include "platform/math/Math.h"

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

// Pulls the rig down while enabled and its use-gravity setting is on.
class GravityProvider : public Behaviour {
 public:
  bool useGravity = true;
};

// Moves the rig: a queued request is carried out at the next update, putting the rig's origin
// (its floor point) at the destination. The rig stays upright and keeps its heading.
struct TeleportRequest {
  enum class MatchOrientation { WorldSpaceUp, TargetUp, TargetUpAndForward, None };
  Vector3 destinationPosition;
  Quaternion destinationRotation;
  float requestTime = 0;
  MatchOrientation matchOrientation = MatchOrientation::WorldSpaceUp;
};

class TeleportationProvider : public Behaviour {
 public:
  // False while the provider is off.
  bool QueueTeleportRequest(const TeleportRequest& request);

 protected:
  void Update() override;

 private:
  bool pending_ = false;
  TeleportRequest request_;
};

}  // namespace engine::xr

namespace engine::xr {

// Keeps the character body on the rig's object standing under the head camera.
class CharacterBodyDriver : public Behaviour {
 protected:
  void Update() override;
};

}  // namespace engine::xr
