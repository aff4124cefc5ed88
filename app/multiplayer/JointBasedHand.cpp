/*
 * Finds the finger joints of an avatar hand and bends them towards per-finger curl amounts.
 * FindNetworkHandReferences shows one of two rigs and fills three detail sets from it through
 * GetFingerJoints. SetCurl stores an amount in the set chosen by m_FidelityLevel, and Update turns
 * that set's joints a little further each frame.
 */
#include "app/multiplayer/JointBasedHand.h"

#include <algorithm>
#include <stdexcept>

#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

namespace XRMultiplayer {

void JointBasedHand::Start() { SetUpIfNeeded(); }

void JointBasedHand::SetUpIfNeeded() {
  if (m_SetUp) return;
  // Platform 0 is used when there is no network player above the hand or its value is neither 0
  // nor 1.
  int platform = 0;
  if (auto* p = gameObject().GetComponentInParent<XRINetworkPlayer>(true)) platform = p->platformType().Value();
  FindNetworkHandReferences(platform > 1 || platform < 0 ? 0 : platform);
}

void JointBasedHand::SetupQuestHand() { FindNetworkHandReferences(0); }
void JointBasedHand::SetupAXRHand() { FindNetworkHandReferences(1); }

void JointBasedHand::FindNetworkHandReferences(int platformIndex) {
  // Set before the search, so a search that fails is not repeated by SetUpIfNeeded. SetupQuestHand
  // and SetupAXRHand still rebuild on each call.
  m_SetUp = true;
  m_CurrentPlatformIndex = platformIndex;
  try {
    if (m_HandObjectRootQuest) m_HandObjectRootQuest->SetActive(platformIndex == 0);
    if (m_HandObjectRootAXR) m_HandObjectRootAXR->SetActive(platformIndex == 1);
    engine::Transform* root = platformIndex == 0 ? m_HandRootQuest.get() : m_HandRootAXR.get();
    // Clearing makes a rebuild replace the entries and not add to them. The stored curl amounts go
    // too and start again at 0.
    for (auto& option : handFidelityOptions) option.fingerJoints.clear();
    // Set 0: every joint from the metacarpal; set 1: from the proximal; set 2 as set 1 with
    // middle, ring and little joined into one entry.
    for (int f = 0; f < 5; ++f) {
      // The thumb has one joint fewer. With the default ids it gets 3 to 5 in set 0 and 4 to 5 in
      // set 1, while the index finger gets 7 to 10 and 8 to 10.
      int joints = f == 0 ? 3 : 4;
      handFidelityOptions[0].fingerJoints.push_back(GetFingerJoints(root, m_FingerNames[f], m_FingerStartJointIds[f], 0, joints));
      handFidelityOptions[1].fingerJoints.push_back(
          GetFingerJoints(root, m_FingerNames[f], m_FingerStartJointIds[f], 1, joints - 1));
    }
    handFidelityOptions[2].fingerJoints.push_back(handFidelityOptions[1].fingerJoints[0]);
    handFidelityOptions[2].fingerJoints.push_back(handFidelityOptions[1].fingerJoints[1]);
    FingerJoints rest;
    rest.fingerName = "Middle";
    for (int f = 2; f < 5; ++f) {
      const auto& joints = handFidelityOptions[1].fingerJoints[f].jointTransformReferences;
      rest.jointTransformReferences.insert(rest.jointTransformReferences.end(), joints.begin(), joints.end());
    }
    // Set 2 thus has three entries, and curl id 2 moves all nine joints of the last three fingers
    // together.
    handFidelityOptions[2].fingerJoints.push_back(std::move(rest));
  } catch (const std::exception& e) {
    Utils::LogError(std::string("Error in FindNetworkHandReferences: ") + e.what());
  }
}

FingerJoints JointBasedHand::GetFingerJoints(engine::Transform* root, const std::string& fingerName, int startId,
                                             int levelsDown, int count) {
  FingerJoints finger;
  finger.fingerName = fingerName;
  try {
    if (!root) throw std::runtime_error("the hand rig has no root");
    for (std::size_t c = 0; c < root->childCount(); ++c) {
      engine::Transform* joint = root->GetChild(c);
      // Only direct children of the root are tested, by a case-sensitive substring of the name.
      // From the match the chain follows first children.
      if (joint->gameObject().name().find(fingerName) == std::string::npos) continue;
      auto firstChild = [&](engine::Transform* t) {
        if (t->childCount() == 0) throw std::runtime_error(t->gameObject().name() + " has no child joint");
        return t->GetChild(0);
      };
      for (int i = 0; i < levelsDown; ++i) joint = firstChild(joint);
      for (int i = 0; i < count; ++i) {
        if (i > 0) joint = firstChild(joint);
        finger.jointTransformReferences.push_back({startId + levelsDown + i, engine::Ref(joint)});
      }
    }
  } catch (const std::exception& e) {
    Utils::LogError(std::string("Error in GetFingerJoints: ") + e.what());
    // A broken chain yields an entry with no joints, never a partial one. The entry is still
    // returned, so finger indices stay aligned.
    finger.jointTransformReferences.clear();
  }
  return finger;
}

void JointBasedHand::SetCurl(int fingerID, float curlAmount) {
  auto& fingers = handFidelityOptions[static_cast<std::size_t>(std::clamp(m_FidelityLevel, 0, 2))].fingerJoints;
  // The valid range depends on the detail level: ids 3 and 4 are ignored at level 2. The amount is
  // stored as given and clamped to 0..1 in Update.
  if (fingerID < 0 || fingerID >= static_cast<int>(fingers.size())) return;
  fingers[static_cast<std::size_t>(fingerID)].curlAmount = curlAmount;
}

void JointBasedHand::Update() {
  if (!m_UseCurl) return;
  float step = static_cast<float>(engine::Time::deltaTime()) * m_RotationSpeed;
  for (auto& finger : handFidelityOptions[static_cast<std::size_t>(std::clamp(m_FidelityLevel, 0, 2))].fingerJoints) {
    float curl = std::clamp(finger.curlAmount, 0.0f, 1.0f);
    // Curl maps linearly onto the angle range: 0.5 with the default 0 to 100 gives 50 degrees
    // about x. At 0.02 s a frame and speed 12, each joint covers 0.24 of the remaining way.
    auto target = engine::Quaternion::Euler(m_MinMaxEulerX.x + curl * (m_MinMaxEulerX.y - m_MinMaxEulerX.x), 0, 0);
    for (auto& j : finger.jointTransformReferences)
      if (j.transform) j.transform->set_localRotation(engine::Quaternion::Slerp(j.transform->localRotation(), target, step));
  }
}

}  // namespace XRMultiplayer
