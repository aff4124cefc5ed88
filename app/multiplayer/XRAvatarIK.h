#pragma once
// Poses a player's drawn head and torso from its networked head: the head follows at
// once, the torso turns after it once the head has looked far enough away.
#include "platform/core/Component.h"

namespace XRMultiplayer {

class XRAvatarIK : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> m_HeadTransform;
  engine::Ref<engine::Transform> m_TorsoParentTransform;
  engine::Ref<engine::Transform> m_HeadVisualsRoot;
  engine::Ref<engine::Transform> m_Neck;
  float m_HeadHeightOffset = 0.3f;
  float m_RotateThreshold = 25.0f;
  float m_RotateSpeed = 3.0f;

  float destinationY() const { return m_DestinationY; }

 protected:
  void Start() override;
  void Update() override;

 private:
  engine::Ref<engine::Transform> m_Transform;
  float m_DestinationY = 0;
};

}  // namespace XRMultiplayer
