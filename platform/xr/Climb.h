#pragma once
// A hold the user climbs by: while a hand holds it, the rig moves so that the held point stays
// where it was taken. A near grab keeps the hand on the hold (pulling the hand down lifts the
// body); a far grab holds the point at the grab distance along the hand's ray, so turning the
// ray down pulls the user up towards the hold.
#include "platform/math/Math.h"
#include "platform/xr/XRInteraction.h"

namespace engine::xr {

class ClimbInteractable : public XRBaseInteractable {
 public:
  // How far one frame may move the rig, so a glitch in the hand's pose never flings the user.
  float maxStepPerFrame = 0.5f;
  bool climbing() const { return isSelected(); }

 protected:
  void LateUpdate() override;
  void OnSelectEnteredInternal(XRBaseInteractor& interactor) override;

 private:
  Vector3 HeldPoint(const XRBaseInteractor& interactor) const;
  Vector3 anchor_;          // the held point in the world
  float reach_ = 0;         // its distance along the hand's ray
  Ref<XRBaseInteractor> holder_;
};

}  // namespace engine::xr
