#pragma once
// Hand tracking as data: which input the user holds (tracked hands or controllers) and
// each tracked hand's skeleton joints. The XR runtime (or a test) fills these.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"

namespace engine::xr {

// Joint ids of the hand skeleton: 1 wrist, 2 palm, 3..6 thumb, then five per finger from
// 7 (index), 12 (middle), 17 (ring) and 22 (little).
struct JointToTransformReference {
  int xrHandJointID = 0;
  Ref<Transform> jointTransform;
};

// Sits under a tracked hand's object and names its joints.
class XRHandSkeletonDriver : public Behaviour {
 public:
  Ref<Transform> rootTransform;
  std::vector<JointToTransformReference> jointTransformReferences;
};

// On the XR origin: the hand and controller objects and the current input mode.
class XRInputModalityManager : public Behaviour {
 public:
  enum class InputMode { None = 0, TrackedHand = 1, MotionController = 2 };

  Ref<GameObject> leftHand, rightHand, leftController, rightController;
  InputMode currentInputMode() const { return mode_; }
  Signal<> trackedHandModeStarted;
  Signal<> motionControllerModeStarted;

  // What the runtime calls when the user picks up controllers or puts them down.
  void SetInputMode(InputMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    if (mode == InputMode::TrackedHand) trackedHandModeStarted.Invoke();
    if (mode == InputMode::MotionController) motionControllerModeStarted.Invoke();
  }

 private:
  InputMode mode_ = InputMode::None;
};

}  // namespace engine::xr
