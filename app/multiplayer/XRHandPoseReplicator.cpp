/*
 * Shares one player's hand poses over the network and applies them to the avatar's hands. On spawn
 * the owner finds the local controllers and tracked hands, picks the tracking type, fills the
 * networked lists with starting values and then marks itself initialized. From then on Update has
 * the owner write to the lists, and the other clients read them back into the avatar hands.
 * Tracked hands are sent as joint rotations, five finger curls or three curls, depending on the
 * fidelity level, while controllers use the three-curl form. A change of tracking type reposes the
 * hands on whichever client sees it.
 */
#include "app/multiplayer/XRHandPoseReplicator.h"

#include <algorithm>
#include <cmath>

#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/netcode/NetworkManager.h"

namespace XRMultiplayer {

namespace {

using Mode = engine::xr::XRInputModalityManager::InputMode;

engine::xr::XRInputModalityManager* FindModalityManager() {
  // The rfind call from position 0 tests for a prefix: "XR Origin (Hands)" matches, "My XR Origin"
  // does not. A match without the component is passed over and the search goes on.
  for (auto* go : engine::Player::Current().AllObjects(false))
    if (go->name().rfind("XR Origin", 0) == 0)
      if (auto* m = go->GetComponent<engine::xr::XRInputModalityManager>()) return m;
  return nullptr;
}

engine::xr::XRHandSkeletonDriver* DriverUnder(const engine::Ref<engine::GameObject>& hand) {
  return hand ? hand->GetComponentInChildren<engine::xr::XRHandSkeletonDriver>(true) : nullptr;
}

// A bend read from a joint: backwards (above 180) or negative counts as straight.
float Bend(const engine::Transform& t) {
  // An angle of 40 stays 40, while a joint bent back by 10 degrees reads as 350 and becomes 0.
  float x = t.localEulerAngles().x;
  return x > 180.0f || x < 0.0f ? 0.0f : x;
}

// The curl 0..1 of the joints after each finger's metacarpal.
float Curl(const std::vector<const FingerJoints*>& fingers) {
  // Joints of the given fingers are pooled into one average, with 100 degrees as full curl: bends
  // of 30, 60 and 90 average 60 and give 0.6. Unset joints do not count, and with none at all the
  // early return avoids dividing by zero.
  float sum = 0;
  int count = 0;
  for (auto* f : fingers)
    for (std::size_t i = 1; i < f->jointTransformReferences.size(); ++i)
      if (auto& t = f->jointTransformReferences[i].transform) {
        sum += Bend(*t);
        ++count;
      }
  if (count == 0) return 0;
  return std::clamp(sum / static_cast<float>(count), 0.0f, 100.0f) / 100.0f;
}

// An action that is not set reads as 0.
float Read(engine::xr::InputAction* action) { return action ? action->ReadValue() : 0.0f; }

}  // namespace

void XRHandPoseReplicator::Awake() { TakeStartPoses(); }

// A template built in code links its hands after creation: take the poses at the first
// use then, before anything has moved the hands.
void XRHandPoseReplicator::TakeStartPoses() {
  // While neither hand is linked the flag stays clear, so a later call tries again. After a
  // success further calls do nothing, which keeps a pose already moved to the controller offsets
  // from being taken as the start pose.
  if (m_StartPosesTaken || (!m_HandCurler[0] && !m_HandCurler[1])) return;
  m_StartPosesTaken = true;
  for (std::size_t h = 0; h < 2; ++h)
    if (auto& hand = m_HandCurler[h]) m_handTrackedStartPose[h] = {hand->transform().localPosition(), hand->transform().localRotation()};
}

void XRHandPoseReplicator::OnEnable() {
  engine::Ref<XRHandPoseReplicator> self(this);
  // The owner gets this callback too, so SetTrackingType needs no Repose call of its own.
  m_TrackingSub = m_TrackingType.OnValueChanged.ConnectScoped([self](const int&, const int& current) {
    if (self) self->Repose(static_cast<HandTrackingType>(current));
  });
}

void XRHandPoseReplicator::OnDisable() {
  m_TrackingSub.Reset();
}

void XRHandPoseReplicator::OnDestroy() {
  // These two last until destruction, not just until OnDisable: OnEnable does not make them again,
  // and mode changes are still recorded while the component is disabled.
  m_HandsModeSub.Reset();
  m_ControllerModeSub.Reset();
}

void XRHandPoseReplicator::OnNetworkSpawn() {
  TakeStartPoses();
  if (!IsOwner()) {
    // The type may have been set before this copy existed, so the current value is applied here
    // without waiting for a change.
    Repose(trackingType());
    return;
  }
  auto* manager = FindModalityManager();
  if (!manager) return;
  // Stored before the setup calls, because SetupFingerReferences reads the manager from this
  // member.
  m_InputModalityManager = engine::Ref(manager);
  SetupLocalHands(*manager);
  SetupFingerReferences();
}

void XRHandPoseReplicator::SwapToHands() { SetTrackingType(HandTrackingType::TrackedHand); }
void XRHandPoseReplicator::SwapToControllers() { SetTrackingType(HandTrackingType::MotionController); }

void XRHandPoseReplicator::SetTrackingType(HandTrackingType type) {
  m_TrackingType.set_Value(static_cast<int>(type));
  // A type other than MotionController uses the hand roots, so both arrays must be filled before
  // this is called.
  m_HandOrigins = type == HandTrackingType::MotionController ? m_ControllerTransforms : m_HandRoots;
  // Our own player may not be published as the local one yet while it spawns.
  auto* local = IsOwner() ? gameObject().GetComponent<XRINetworkPlayer>() : nullptr;
  if (!local) local = XRINetworkPlayer::LocalPlayer();
  if (local) local->SetHandOrigins(m_HandOrigins[0].get(), m_HandOrigins[1].get());
}

void XRHandPoseReplicator::SetupLocalHands(engine::xr::XRInputModalityManager& manager) {
  // Controllers are recorded first because they also serve as the hand roots when there are no
  // tracked hands.
  if (manager.leftController) m_ControllerTransforms[0] = engine::Ref(&manager.leftController->transform());
  if (manager.rightController) m_ControllerTransforms[1] = engine::Ref(&manager.rightController->transform());
  // The left hand alone decides whether the rig has tracked hands; SetupFingerReferences makes the
  // same test, and the two must agree.
  if (!manager.leftHand) {
    m_HandRoots = m_ControllerTransforms;
    SetTrackingType(HandTrackingType::MotionController);
    return;
  }
  auto* left = DriverUnder(manager.leftHand);
  auto* right = DriverUnder(manager.rightHand);
  if (left) m_HandRoots[0] = left->rootTransform;
  if (right) m_HandRoots[1] = right->rootTransform;
  if (!left && !right) return;
  // The cast relies on both enums giving the same number to the same mode, so neither may be
  // reordered alone.
  SetTrackingType(static_cast<HandTrackingType>(manager.currentInputMode()));
  engine::Ref<XRHandPoseReplicator> self(this);
  m_HandsModeSub = manager.trackedHandModeStarted.ConnectScoped([self] {
    if (self) self->SwapToHands();
  });
  m_ControllerModeSub = manager.motionControllerModeStarted.ConnectScoped([self] {
    if (self) self->SwapToControllers();
  });
}

void XRHandPoseReplicator::SetupFingerReferences() {
  auto* manager = m_InputModalityManager.get();
  if (!manager) return;
  if (!manager->leftHand) {
    // Three slots per hand match what WriteControllerValues fills. They must exist beforehand, as
    // WriteCurl ignores an index beyond the list.
    for (int i = 0; i < 3; ++i) {
      m_FingerCurlLeft.Add(0);
      m_FingerCurlRight.Add(0);
    }
    m_IsInitialized.set_Value(true);
    UseLevel(2);
    MoveHandsToControllerOffsets();
    return;
  }
  std::array<engine::xr::XRHandSkeletonDriver*, 2> drivers{DriverUnder(manager->leftHand), DriverUnder(manager->rightHand)};
  // Both drivers are required. With one missing, m_IsInitialized is not set here.
  if (!drivers[0] || !drivers[1]) return;
  for (std::size_t h = 0; h < 2; ++h) {
    auto& local = m_LocalHandFidelityOptions[h];
    local.fingerJoints.clear();
    JointBasedHand* avatar = m_HandCurler[h].get();
    // Comes before the loop below, which reads the avatar hand's finger joints.
    if (avatar) avatar->SetUpIfNeeded();
    // Five entries are added even without an avatar hand, because WriteLimitedCurls needs five per
    // hand.
    for (std::size_t f = 0; f < 5; ++f) {
      FingerJoints finger;
      if (avatar && f < avatar->handFidelityOptions[0].fingerJoints.size()) {
        const auto& avatarFinger = avatar->handFidelityOptions[0].fingerJoints[f];
        finger.fingerName = avatarFinger.fingerName;
        for (const auto& ref : avatarFinger.jointTransformReferences) {
          const auto& joints = drivers[h]->jointTransformReferences;
          // The avatar's joints set the order and the local ones are looked up by id, so the
          // driver may list its joints in another order.
          auto it = std::find_if(joints.begin(), joints.end(), [&](const auto& j) { return j.xrHandJointID == ref.id; });
          if (it != joints.end()) finger.jointTransformReferences.push_back({it->xrHandJointID, it->jointTransform});
        }
      }
      local.fingerJoints.push_back(std::move(finger));
    }
    // A joint without a transform still gets a slot, holding zero, because WriteRotations counts
    // such joints when it works out the index.
    for (const auto& finger : local.fingerJoints)
      for (const auto& j : finger.jointTransformReferences)
        RotationList(static_cast<int>(h)).Add(j.transform ? j.transform->eulerAngles() : engine::Vector3{});
    for (int f = 0; f < 5; ++f) CurlList(static_cast<int>(h)).Add(0);
  }
  // Set after the lists are filled, since this flag lets Update start writing to them.
  m_IsInitialized.set_Value(true);
  UseLevel(m_FidelityLevel);
}

void XRHandPoseReplicator::Update() {
  auto* nm = networkManager();
  if (!m_IsInitialized.Value() || !nm || !nm->IsConnectedClient()) return;
  bool owner = IsOwner();
  // The owner's avatar hands follow the lists only when m_UpdateHandsLocally is set; other clients
  // always apply them.
  bool apply = !owner || m_UpdateHandsLocally;
  // Controllers give just three values per hand, so this branch ignores the fidelity level.
  if (trackingType() != HandTrackingType::TrackedHand) {
    if (owner) WriteControllerValues();
    if (apply) ApplyLimitedCurls();
    return;
  }
  switch (m_FidelityLevel) {
    case 0:
      if (owner) WriteRotations();
      if (apply) ApplyRotations();
      break;
    case 1:
      if (owner) WriteFingerCurls();
      if (apply) ApplyFingerCurls();
      break;
    default:
      if (owner) WriteLimitedCurls();
      if (apply) ApplyLimitedCurls();
      break;
  }
}

void XRHandPoseReplicator::WriteRotations() {
  for (int h = 0; h < 2; ++h) {
    auto& list = RotationList(h);
    std::size_t i = 0;
    for (const auto& finger : m_LocalHandFidelityOptions[static_cast<std::size_t>(h)].fingerJoints)
      for (const auto& j : finger.jointTransformReferences) {
        if (i < list.Count() && j.transform) list.Set(static_cast<int>(i), j.transform->eulerAngles());
        // Advances for skipped joints as well, so later joints keep their slots. ApplyRotations
        // counts in the same way.
        ++i;
      }
  }
}

void XRHandPoseReplicator::WriteFingerCurls() {
  for (int h = 0; h < 2; ++h) {
    const auto& fingers = m_LocalHandFidelityOptions[static_cast<std::size_t>(h)].fingerJoints;
    for (std::size_t f = 0; f < fingers.size(); ++f) WriteCurl(CurlList(h), f, Curl({&fingers[f]}));
  }
}

void XRHandPoseReplicator::WriteLimitedCurls() {
  const auto& left = m_LocalHandFidelityOptions[0].fingerJoints;
  const auto& right = m_LocalHandFidelityOptions[1].fingerJoints;
  // Guards the fixed indexes below, which reach finger 4.
  if (left.size() < 5 || right.size() < 5) return;
  WriteCurl(m_FingerCurlLeft, 0, Curl({&left[0]}));
  WriteCurl(m_FingerCurlLeft, 1, Curl({&left[1]}));
  WriteCurl(m_FingerCurlRight, 0, Curl({&right[0]}));
  WriteCurl(m_FingerCurlRight, 1, Curl({&right[1]}));
  // Fingers 2 to 4 share one value. With three joints each, bent 60, 30 and 0 degrees, the pooled
  // average is 30 and the slot gets 0.3.
  WriteCurl(m_FingerCurlLeft, 2, Curl({&left[2], &left[3], &left[4]}));
  WriteCurl(m_FingerCurlRight, 2, Curl({&right[2], &right[3], &right[4]}));
}

void XRHandPoseReplicator::WriteControllerValues() {
  for (int h = 0; h < 2; ++h) {
    auto i = static_cast<std::size_t>(h);
    // Thumb, trigger and grip go to slots 0, 1 and 2, the layout WriteLimitedCurls uses, so
    // ApplyLimitedCurls can serve both sources.
    WriteCurl(CurlList(h), 0, Read(m_ThumbTouchProperties[i]));
    WriteCurl(CurlList(h), 1, Read(m_TriggerInputProperties[i]));
    WriteCurl(CurlList(h), 2, Read(m_GripInputProperties[i]));
  }
}

void XRHandPoseReplicator::WriteCurl(engine::net::NetworkList<float>& list, std::size_t index, float value) {
  // Small changes stay local, so a still hand sends nothing.
  if (index < list.Count() && std::fabs(value - list[index]) > m_MinUpdateDelta) list.Set(static_cast<int>(index), value);
}

void XRHandPoseReplicator::ApplyRotations() {
  // The share of the remaining turn made this frame: a speed of 10 at 0.02 seconds gives 0.2.
  float t = m_FingerLerpSpeed * static_cast<float>(engine::Time::deltaTime());
  for (int h = 0; h < 2; ++h) {
    auto* hand = m_HandCurler[static_cast<std::size_t>(h)].get();
    if (!hand) continue;
    auto& list = RotationList(h);
    std::size_t i = 0;
    for (const auto& finger : hand->handFidelityOptions[0].fingerJoints)
      for (const auto& j : finger.jointTransformReferences) {
        if (i < list.Count() && j.transform)
          j.transform->set_rotation(engine::Quaternion::Slerp(j.transform->rotation(), engine::Quaternion::Euler(list[i]), t));
        ++i;
      }
  }
}

void XRHandPoseReplicator::ApplyFingerCurls() {
  for (int h = 0; h < 2; ++h) {
    auto* hand = m_HandCurler[static_cast<std::size_t>(h)].get();
    if (!hand) continue;
    auto& list = CurlList(h);
    std::size_t fingers = hand->handFidelityOptions[0].fingerJoints.size();
    // Bounded by both the hand's fingers and the list, as the list can hold three values or five.
    for (std::size_t f = 0; f < fingers && f < list.Count(); ++f) hand->SetCurl(static_cast<int>(f), list[f]);
  }
}

void XRHandPoseReplicator::ApplyLimitedCurls() {
  for (int h = 0; h < 2; ++h) {
    auto* hand = m_HandCurler[static_cast<std::size_t>(h)].get();
    if (!hand) continue;
    auto& list = CurlList(h);
    // Stops at three because a list filled for tracked hands has five slots, and the last two are
    // not written in this form.
    for (std::size_t f = 0; f < 3 && f < list.Count(); ++f) hand->SetCurl(static_cast<int>(f), list[f]);
  }
}

void XRHandPoseReplicator::Repose(HandTrackingType type) {
  // The hands are about to be moved, so their start poses must be recorded by now.
  TakeStartPoses();
  if (type == HandTrackingType::MotionController) {
    UseLevel(2);
    MoveHandsToControllerOffsets();
    return;
  }
  // Undoes the controller form: the chosen fidelity returns, and the hands leave the controller
  // offsets for their recorded start poses.
  UseLevel(m_FidelityLevel);
  for (std::size_t h = 0; h < 2; ++h)
    if (auto* hand = m_HandCurler[h].get()) {
      hand->transform().set_localPosition(m_handTrackedStartPose[h].position);
      hand->transform().set_localRotation(m_handTrackedStartPose[h].rotation);
    }
}

void XRHandPoseReplicator::UseLevel(int level) {
  // Out-of-range levels are pulled in, so 7 acts as 2 and -1 as 0. Level 0 is driven by joint
  // rotations and the other two by curls.
  int l = std::clamp(level, 0, 2);
  for (auto& hand : m_HandCurler)
    if (hand) {
      hand->set_fidelityLevel(l);
      hand->set_useCurl(l > 0);
    }
}

void XRHandPoseReplicator::MoveHandsToControllerOffsets() {
  // SetupFingerReferences calls this directly, without Repose, so the start poses are secured here
  // too before being overwritten.
  TakeStartPoses();
  for (std::size_t h = 0; h < 2; ++h)
    if (auto* hand = m_HandCurler[h].get()) {
      hand->transform().set_localPosition(m_HandControllerOffsets[h]);
      hand->transform().set_localRotation(engine::Quaternion::Euler(m_HandControllerEulerOffsets[h]));
    }
}

}  // namespace XRMultiplayer
