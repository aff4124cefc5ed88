/*
 * Adds up, frame by frame, the time the head camera's forward ray stays near the marker, and
 * reports the viewpoint once per uninterrupted look.
 */
#include "app/workplace/TqPlateGaze.h"

#include "app/workplace/TarvelHead.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"

namespace Tarvel::Media {

void TqPlateGaze::Update() {
  if (ViewpointId.empty() || !OnArrive) return;
  engine::Camera* head = XR::TarvelHead::Camera();
  if (!head) return;
  engine::Vector3 toMarker = transform().position() - head->transform().position();
  // Closer than 0.1 units (0.01 squared) the direction means little, so the frame is skipped and
  // the dwell kept as it was.
  if (toMarker.sqrMagnitude() < 0.01f) return;
  if (engine::Vector3::Dot(head->transform().forward(), toMarker.normalized()) > kMinDot) {
    _held += static_cast<float>(engine::Time::deltaTime());
    if (_held >= kDwellSeconds && !_fired) {
      _fired = true;
      // Copies: the call may remove this marker.
      auto arrive = OnArrive;
      const std::string id = ViewpointId;
      arrive(id);
    }
  } else {
    _held = 0;
    _fired = false;
  }
}

}  // namespace Tarvel::Media
