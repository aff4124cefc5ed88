/*
 * Climbs by moving the rig against the hand: a grab stores the held point as an anchor, and
 * LateUpdate shifts the origin by the drift away from it.
 */
#include "platform/xr/Climb.h"

#include "platform/core/GameObject.h"

namespace engine::xr {

Vector3 ClimbInteractable::HeldPoint(const XRBaseInteractor& interactor) const {
  const Transform& hand = interactor.attach();
  return hand.position() + hand.forward() * reach_;
}

void ClimbInteractable::OnSelectEnteredInternal(XRBaseInteractor& interactor) {
  holder_ = Ref(&interactor);
  const Transform& hand = interactor.attach();
  Vector3 toHold = transform().position() - hand.position();
  // A near grab holds the hand's own point; a far one the point of the ray next to the hold.
  float along = Vector3::Dot(toHold, hand.forward());
  bool near = toHold.magnitude() < 0.3f || along <= 0;
  reach_ = near ? 0 : along;
  anchor_ = HeldPoint(interactor);
}

void ClimbInteractable::LateUpdate() {
  auto* interactor = firstInteractorSelecting();
  if (!interactor) {
    holder_ = {};
    return;
  }
  // A change of hand takes a new anchor, so the rig doesn't jump by the distance between the two
  // hands.
  if (interactor != holder_.get()) OnSelectEnteredInternal(*interactor);
  auto* origin = XROrigin::Find();
  if (!origin) return;
  Vector3 drift = HeldPoint(*interactor) - anchor_;
  float length = drift.magnitude();
  // Written as a negation so that a NaN length returns as well.
  if (!(length > 1e-5f)) return;
  // The anchor stays put, so movement cut off by this cap is not forgotten by later frames.
  if (length > maxStepPerFrame) drift = drift * (maxStepPerFrame / length);
  Transform& rig = origin->transform();
  rig.set_position(rig.position() - drift);
}

}  // namespace engine::xr
