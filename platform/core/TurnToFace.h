#pragma once
// While enabled, turns its object about the world's up axis so that its forward points at the
// target (a sign held up to someone's face stays upright).
#include <cmath>

#include "platform/core/Component.h"
#include "platform/core/Transform.h"

namespace engine {

class TurnToFace final : public Behaviour {
 public:
  Ref<Transform> target;

 protected:
  void LateUpdate() override {
    Transform* t = target.get();
    if (!t) return;
    Vector3 to = t->position() - transform().position();
    to.y = 0;
    if (to.sqrMagnitude() < 1e-8f) return;
    transform().set_rotation(Quaternion::LookRotation(to.normalized(), Vector3::up()));
  }
};

}  // namespace engine
