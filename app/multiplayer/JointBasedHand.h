#pragma once
// An avatar hand whose finger joints are found by name under one of two rigs and bent
// from per-finger curl amounts.
#include <array>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace XRMultiplayer {

struct JointReference {
  int id = 0;
  engine::Ref<engine::Transform> transform;
};

struct FingerJoints {
  std::string fingerName;
  float curlAmount = 0;
  std::vector<JointReference> jointTransformReferences;  // base outward
};

struct HandFidelityOption {
  std::vector<FingerJoints> fingerJoints;
};

class JointBasedHand : public engine::Behaviour {
 public:
  bool m_UseCurl = false;
  int m_FidelityLevel = 0;
  engine::Ref<engine::Transform> m_HandRootQuest, m_HandRootAXR;
  engine::Ref<engine::GameObject> m_HandObjectRootQuest, m_HandObjectRootAXR;
  float m_RotationSpeed = 12;
  std::array<std::string, 5> m_FingerNames{"Thumb", "Index", "Middle", "Ring", "Little"};
  std::array<int, 5> m_FingerStartJointIds{3, 7, 12, 17, 22};
  std::array<HandFidelityOption, 3> handFidelityOptions;
  engine::Vector2 m_MinMaxEulerX{0, 100};

  bool useCurl() const { return m_UseCurl; }
  void set_useCurl(bool v) { m_UseCurl = v; }
  int fidelityLevel() const { return m_FidelityLevel; }
  void set_fidelityLevel(int v) { m_FidelityLevel = v; }
  int currentPlatformIndex() const { return m_CurrentPlatformIndex; }

  void SetCurl(int fingerID, float curlAmount);
  void SetupQuestHand();
  void SetupAXRHand();
  // Builds the detail sets now when the hand's first run has not come yet.
  void SetUpIfNeeded();

 protected:
  void Start() override;
  void Update() override;

 private:
  void FindNetworkHandReferences(int platformIndex);
  FingerJoints GetFingerJoints(engine::Transform* root, const std::string& fingerName, int startId, int levelsDown,
                               int count);

  int m_CurrentPlatformIndex = 0;
  bool m_SetUp = false;
};

}  // namespace XRMultiplayer
