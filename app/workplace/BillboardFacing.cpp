/*
 * Points the object's forward axis horizontally away from the head camera; without a camera the
 * rotation stays as it was.
 */
#include "app/workplace/BillboardFacing.h"

#include "app/workplace/TarvelHead.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"

namespace Tarvel::Media {

void BillboardFacing::LateUpdate() {
  engine::Camera* head = XR::TarvelHead::Camera();
  if (!head) return;
  engine::Vector3 away = transform().position() - head->transform().position();
  away.y = 0;
  // Closer than 0.01 units horizontally (0.01² = 0.0001) there is no usable direction, so world
  // forward replaces it.
  if (away.sqrMagnitude() < 0.0001f) away = engine::Vector3::forward();
  transform().set_rotation(engine::Quaternion::LookRotation(away.normalized(), engine::Vector3::up()));
}

}  // namespace Tarvel::Media
