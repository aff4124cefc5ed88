/*
 * Each frame copies the head's pose onto the neck, the head visuals and this object, while the
 * torso eases towards a stored yaw that changes only once head and torso differ by the threshold.
 */
#include "app/multiplayer/XRAvatarIK.h"

#include <cmath>

#include "platform/core/Clock.h"
#include "platform/core/Transform.h"

namespace XRMultiplayer {

void XRAvatarIK::Start() {
  m_Transform = engine::Ref(&transform());
  if (m_HeadTransform) m_DestinationY = m_HeadTransform->eulerAngles().y;
}

void XRAvatarIK::Update() {
  if (!m_HeadTransform) return;
  engine::Transform& head = *m_HeadTransform;
  // Lowered along the head's own up axis, so the offset tilts with the head.
  if (m_HeadVisualsRoot) m_HeadVisualsRoot->set_position(head.position() - head.up() * m_HeadHeightOffset);
  if (m_Neck) m_Neck->set_rotation(head.rotation());
  if (m_Transform) m_Transform->set_position(head.position());
  if (m_TorsoParentTransform) {
    // The turn precedes the comparison, so a new target acts from the next frame. With a threshold
    // of 25, a torso at 10 ignores a head at 30 but retargets at 35.
    m_TorsoParentTransform->set_rotation(engine::Quaternion::Slerp(m_TorsoParentTransform->rotation(),
                                                                   engine::Quaternion::Euler(0, m_DestinationY, 0),
                                                                   engine::Time::deltaTime() * m_RotateSpeed));
    // Both yaws are 0..360 and compared without wrapping, so a turn across north retargets.
    if (std::fabs(m_TorsoParentTransform->eulerAngles().y - head.eulerAngles().y) >= m_RotateThreshold)
      m_DestinationY = head.eulerAngles().y;
  }
  if (m_HeadVisualsRoot) m_HeadVisualsRoot->set_localScale(head.localScale());
}

}  // namespace XRMultiplayer
