/*
 * Declares a network behaviour whose replicated state is two lists for each hand, one of Vector3
 * rotations and one of float curls, plus a ready flag and a tracking type. Index 0 is the left
 * hand and 1 the right in the per-hand arrays, and RotationList and CurlList turn the same index
 * into the matching list. Separate write and apply methods cover the rotations, the full curls and
 * the limited curls.
 */
#pragma once
// Carries the owner's finger poses to every peer: tracked-hand joint rotations or curl
// amounts, or controller inputs as curls, written by the owner into networked lists and
// applied to the avatar hands on the other copies.
#include <array>

#include "app/multiplayer/JointBasedHand.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/xr/Hands.h"
#include "platform/xr/InputAction.h"

namespace XRMultiplayer {

// These numbers travel between peers as a plain int in m_TrackingType, so builds that play
// together must agree on them.
enum class HandTrackingType { None = 0, TrackedHand = 1, MotionController = 2 };

class XRHandPoseReplicator : public engine::net::NetworkBehaviour {
 public:
  int m_FidelityLevel = 0;
  float m_MinUpdateDelta = 0.1f;
  std::array<engine::Ref<JointBasedHand>, 2> m_HandCurler;  // left, right
  float m_FingerLerpSpeed = 20;
  bool m_UpdateHandsLocally = false;
  // Controller inputs per hand (left, right); a missing one reads 0. They outlive the player.
  std::array<engine::xr::InputAction*, 2> m_GripInputProperties{}, m_TriggerInputProperties{}, m_ThumbTouchProperties{};
  std::array<engine::Vector3, 2> m_HandControllerOffsets{}, m_HandControllerEulerOffsets{};

  // Each list and variable takes this behaviour as its owner when it is constructed.
  engine::net::NetworkList<engine::Vector3> m_FingerRotationsLeft{this};
  engine::net::NetworkList<engine::Vector3> m_FingerRotationsRight{this};
  engine::net::NetworkList<float> m_FingerCurlLeft{this};
  engine::net::NetworkList<float> m_FingerCurlRight{this};
  engine::net::NetworkVariable<bool> m_IsInitialized{this, false};
  engine::net::NetworkVariable<int> m_TrackingType{this, 0};

  // The cast does no range check. The variable starts at 0, so the type reads None until something
  // else is written.
  HandTrackingType trackingType() const { return static_cast<HandTrackingType>(m_TrackingType.Value()); }
  void SwapToHands();
  void SwapToControllers();

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;
  void OnNetworkSpawn() override;

 private:
  struct Pose {
    engine::Vector3 position;
    engine::Quaternion rotation;
  };
  void TakeStartPoses();
  void SetTrackingType(HandTrackingType type);
  void SetupLocalHands(engine::xr::XRInputModalityManager& manager);
  void SetupFingerReferences();
  void Repose(HandTrackingType type);
  void UseLevel(int level);
  void MoveHandsToControllerOffsets();

  void WriteRotations();
  void WriteFingerCurls();
  void WriteLimitedCurls();
  void WriteControllerValues();
  void WriteCurl(engine::net::NetworkList<float>& list, std::size_t index, float value);
  void ApplyRotations();
  void ApplyFingerCurls();
  void ApplyLimitedCurls();
  // Only 0 selects the left list; any other value gives the right one, so callers should pass 0 or
  // 1.
  engine::net::NetworkList<float>& CurlList(int hand) { return hand == 0 ? m_FingerCurlLeft : m_FingerCurlRight; }
  engine::net::NetworkList<engine::Vector3>& RotationList(int hand) { return hand == 0 ? m_FingerRotationsLeft : m_FingerRotationsRight; }

  std::array<Pose, 2> m_handTrackedStartPose{};
  bool m_StartPosesTaken = false;
  std::array<HandFidelityOption, 2> m_LocalHandFidelityOptions;
  engine::Ref<engine::xr::XRInputModalityManager> m_InputModalityManager;
  std::array<engine::Ref<engine::Transform>, 2> m_HandRoots, m_ControllerTransforms, m_HandOrigins;
  // These are scoped connections, so destroying the component also ends them.
  engine::ScopedConnection m_TrackingSub, m_HandsModeSub, m_ControllerModeSub;
};

}  // namespace XRMultiplayer
