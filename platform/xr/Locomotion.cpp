/*
 * Carries out a queued teleport at the provider's next update and keeps the character body under
 * the head camera.
 */
#include "platform/xr/Locomotion.h"

#include "platform/core/GameObject.h"
#include "platform/xr/XRRig.h"

namespace engine::xr {

bool TeleportationProvider::QueueTeleportRequest(const TeleportRequest& request) {
  if (!isActiveAndEnabled()) return false;
  // A second request before the update replaces the first, so only the last is carried out.
  request_ = request;
  pending_ = true;
  return true;
}

void TeleportationProvider::Update() {
  if (!pending_) return;
  pending_ = false;
  auto* origin = GetComponentInParent<XROrigin>(true);
  Transform& rig = origin ? origin->transform() : transform();
  rig.set_position(request_.destinationPosition);
  if (request_.matchOrientation == TeleportRequest::MatchOrientation::TargetUpAndForward)
    rig.set_rotation(request_.destinationRotation);
}

}  // namespace engine::xr

#include "platform/graphics/Camera.h"
#include "platform/physics/Collider.h"

namespace engine::xr {

void CharacterBodyDriver::Update() {
  auto* body = GetComponent<CharacterController>();
  auto* origin = GetComponent<XROrigin>();
  Camera* head = origin ? origin->Camera.get() : nullptr;
  if (!body || !head) return;
  Vector3 local = transform().InverseTransformPoint(head->transform().position());
  // Centred at half its height, the body stands on the rig's floor: a head at local (0.3, 1.6,
  // 0.1) and height 1.8 give centre (0.3, 0.9, 0.1).
  body->center = {local.x, body->height / 2, local.z};
}

}  // namespace engine::xr
