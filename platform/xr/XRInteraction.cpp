/*
 * Hovers, selects and activates interactables on behalf of hands and sockets. A hand looks for a
 * target near its attach point, then along its ray, and turns changes of grip and trigger into
 * calls on the manager; an empty socket tries to select a free grab object within its radius. The
 * manager keeps the selection lists of both sides in step before it runs the interactable's hook
 * and then its event. A grab object works out its offset in that hook and follows its latest
 * holder from LateUpdate.
 */
#include "platform/xr/XRInteraction.h"

#include <algorithm>
#include <cmath>

#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "platform/xr/Interactors.h"

namespace engine::xr {

namespace {

template <class T>
std::vector<T*> Live(const std::vector<Ref<T>>& refs) {
  // A fresh list of raw pointers lets callers loop while the exits they trigger erase from the
  // member list. Empty refs are left out, so an object that is gone does not count as a selection
  // or hover.
  std::vector<T*> out;
  for (const auto& r : refs)
    if (r) out.push_back(r.get());
  return out;
}

template <class T>
bool Contains(const std::vector<Ref<T>>& refs, const T* item) {
  return std::any_of(refs.begin(), refs.end(), [item](const Ref<T>& r) { return r.get() == item; });
}

template <class T>
void Erase(std::vector<Ref<T>>& refs, const T* item) {
  // Empty refs go along with the item, which keeps dead entries from piling up.
  std::erase_if(refs, [item](const Ref<T>& r) { return !r || r.get() == item; });
}

bool Passes(std::vector<IXRInteractionFilter*>& filters, XRBaseInteractor* interactor, XRBaseInteractable* interactable) {
  // A filter may change the list; it is walked on a copy.
  auto copy = filters;
  // Null filters and those that cannot process have no say, and an empty list passes. The first
  // refusal ends the walk, so later filters are not asked.
  for (auto* f : copy)
    if (f && f->canProcess() && !f->Process(interactor, interactable)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- interactables

bool XRBaseInteractable::isSelected() const { return !interactorsSelecting().empty(); }
bool XRBaseInteractable::isHovered() const { return !interactorsHovering().empty(); }
std::vector<XRBaseInteractor*> XRBaseInteractable::interactorsSelecting() const { return Live(selecting_); }
std::vector<XRBaseInteractor*> XRBaseInteractable::interactorsHovering() const { return Live(hovering_); }
XRBaseInteractor* XRBaseInteractable::firstInteractorSelecting() const {
  // SelectEnter appends, so the front is the live interactor that has held on longest.
  auto all = interactorsSelecting();
  return all.empty() ? nullptr : all.front();
}
bool XRBaseInteractable::PassesSelectFilters(XRBaseInteractor* interactor) { return Passes(selectFilters, interactor, this); }
bool XRBaseInteractable::PassesHoverFilters(XRBaseInteractor* interactor) { return Passes(hoverFilters, interactor, this); }

void XRBaseInteractable::OnDisable() {
  if (auto* manager = XRInteractionManager::Find()) {
    // Going through the manager also clears the interactors' own lists and raises the exit events.
    // The clears below empty this side even when no manager is found.
    manager->CancelInteractableSelection(*this);
    for (auto* i : interactorsHovering()) manager->HoverExit(*i, *this);
  }
  selecting_.clear();
  hovering_.clear();
}

void XRGrabInteractable::OnSelectEnteredInternal(XRBaseInteractor& interactor) {
  if (auto* body = GetComponent<Rigidbody>()) {
    // Only the first hand takes the body over; it gets its own settings back at the last release.
    if (interactorsSelecting().size() == 1) {
      // The manager adds the interactor before it calls this hook, so a size of 1 means nobody
      // else is holding the object.
      hadBody_ = true;
      wasKinematic_ = body->isKinematic;
    }
    // Kinematic while held, so forces do not compete with the pose LateUpdate writes.
    body->isKinematic = true;
  }
  const Transform& a = interactor.attach();
  // Measured from the object's own position, not its collider: an object taken by the ray from 0.3
  // away still counts as near.
  bool near = (transform().position() - a.position()).magnitude() <= 0.35f;
  if (interactor.snapsToAttach()) {
    offsetRotation_ = Quaternion::identity();
    offsetPosition_ = {};
  } else if (keepOffsetOnNearGrab && near) {
    // The inverse rotation turns the world offset into the attach point's space, which LateUpdate
    // undoes. With an unrotated hand at (0, 1, 0) and the object at (0, 1, 0.2) the offset is (0,
    // 0, 0.2); when the hand moves to (1, 1, 0) the object goes to (1, 1, 0.2).
    offsetRotation_ = a.rotation().inverse() * transform().rotation();
    offsetPosition_ = a.rotation().inverse() * (transform().position() - a.position());
  } else {
    // A far grab keeps the object's rotation relative to the hand but drops the distance, so the
    // object jumps to the attach point.
    offsetRotation_ = a.rotation().inverse() * transform().rotation();
    offsetPosition_ = {};
  }
  // Comes after the branches because it overrides the rotation each of them chose; the position
  // offset stays.
  if (matchAttachRotation) offsetRotation_ = Quaternion::identity();
}

void XRGrabInteractable::OnSelectExitedInternal(XRBaseInteractor& interactor) {
  // The leaving interactor is already off the list here, so this asks about other holders. On a
  // hand-over the old selection ends before the new one is added: the body gets its setting back,
  // then the new holder saves it again.
  if (isSelected()) return;
  auto* body = GetComponent<Rigidbody>();
  if (!body || !hadBody_) return;
  hadBody_ = false;
  body->isKinematic = wasKinematic_;
  // Tested after the setting is restored, so a body that was kinematic before the grab is not
  // thrown.
  if (throwOnDetach && !body->isKinematic) body->set_linearVelocity(interactor.velocity());
}

void XRGrabInteractable::LateUpdate() {
  XRBaseInteractor* holder = nullptr;
  for (auto* i : interactorsSelecting()) holder = i;  // the latest hand leads
  if (!holder) return;
  const Transform& a = holder->attach();
  transform().set_rotation(a.rotation() * offsetRotation_);
  transform().set_position(a.position() + a.rotation() * offsetPosition_);
}

// ---------------------------------------------------------------- interactors

std::vector<XRBaseInteractable*> XRBaseInteractor::interactablesSelected() const { return Live(selected_); }

// The mean of three frames evens out one jerky sample: 1, 2 and 6 along an axis give 3.
Vector3 XRBaseInteractor::velocity() const { return (samples_[0] + samples_[1] + samples_[2]) / 3.0f; }

void XRBaseInteractor::Update() {
  const Vector3 now = attach().position();
  const double dt = player().frameTime().deltaTime;
  // The first frame has no earlier position and a frame of zero length would divide by zero, so
  // neither adds a sample. Otherwise a move of 0.02 in 0.01 s is stored as 2, over the oldest of
  // the three slots.
  if (hasLast_ && dt > 0) {
    samples_[sample_] = (now - last_) / static_cast<float>(dt);
    sample_ = (sample_ + 1) % 3;
  }
  last_ = now;
  hasLast_ = true;
}

namespace {

// The hand's point within the radius of the box, axis by axis.
bool InReach(const Bounds& b, Vector3 point, float radius) {
  const Vector3 off = point - b.center;
  // With a half extent of 0.1 and a radius of 0.08, an offset of up to 0.18 passes on that axis.
  // The test is a grown box, so a corner is reached from slightly farther than the radius.
  return std::fabs(off.x) <= b.extents.x + radius && std::fabs(off.y) <= b.extents.y + radius &&
         std::fabs(off.z) <= b.extents.z + radius;
}

}  // namespace

XRBaseInteractable* XRControllerGrabber::FindTarget() const {
  const Vector3 point = attach().position();
  XRBaseInteractable* best = nullptr;
  float bestDistance = 3e38f;
  // The search through the scene is repeated only when the object tree changes; the raw transform
  // pointers kept here rely on that version too.
  if (reachableTree_ != player().treeVersion()) {
    reachable_.clear();
    for (auto* g : player().FindObjectsOfType<XRBaseInteractable>()) {
      Reachable& r = reachable_.emplace_back();
      r.interactable = Ref<XRBaseInteractable>(g);
      for (auto* c : g->gameObject().GetComponentsInChildren<Collider>()) {
        ReachCollider& rc = r.colliders.emplace_back();
        rc.collider = Ref<Collider>(c);
        rc.transform = &c->transform();
        rc.polled = dynamic_cast<MeshCollider*>(c) != nullptr;
      }
    }
    // A pointer on the hand's own object wins over one further up.
    pointer_ = Ref<RayPointer>(gameObject().GetComponent<RayPointer>());
    if (!pointer_) pointer_ = Ref<RayPointer>(GetComponentInParent<RayPointer>());
    reachableTree_ = player().treeVersion();
  }
  const std::uint64_t writes = physicsSettingsWrites.load(std::memory_order_relaxed);
  // Only a collider that is no trigger can be measured: while none of the world moved, none of
  // the measured ones did.
  const std::uint64_t solid = PhysicsWorld::Of(player()).solidGeometryVersion();
  Touched& seen = touched_;
  // The last answer stands while everything it depended on is equal. ReachChanged comes last
  // because it walks the colliders, which is needed only when some solid collider in the world has
  // moved.
  if (seen.tree == player().treeVersion() && seen.steps == player().stepsVersion() && seen.settingsWrites == writes &&
      seen.point == point && seen.radius == nearRadius && (seen.solid == solid || !ReachChanged(point))) {
    // Noting the new version spares the next frame the walk if nothing moves again. An empty
    // answer is reused as well and leads on to the ray.
    best = seen.best.get();
    seen.solid = solid;
  } else {
    for (Reachable& r : reachable_) {
      // Reset before the checks that skip an interactable, so ReachChanged passes over colliders
      // that had no part in this answer.
      for (ReachCollider& rc : r.colliders) rc.measured = false;
      XRBaseInteractable* g = r.interactable.get();
      if (!g || !g->isActiveAndEnabled()) continue;
      for (ReachCollider& rc : r.colliders) {
        Collider* c = rc.collider.get();
        if (!c || !c->enabled() || c->isTrigger) continue;
        rc.measured = true;
        if (rc.polled || rc.poseVersion != rc.transform->poseVersion() || rc.settingsWrites != writes) {
          rc.bounds = c->bounds();
          rc.poseVersion = rc.transform->poseVersion();
          rc.settingsWrites = writes;
        }
        if (!InReach(rc.bounds, point, nearRadius)) continue;
        // Distance to the box's centre, squared since only the order matters. On a tie the
        // collider met first keeps its place.
        float d = (point - rc.bounds.center).sqrMagnitude();
        if (d < bestDistance) {
          bestDistance = d;
          best = g;
        }
      }
    }
    seen = {player().treeVersion(), player().stepsVersion(), writes, solid, point, nearRadius, Ref<XRBaseInteractable>(best)};
  }
  // Anything within touch wins over whatever the ray meets.
  if (best) return best;
  // Far: what the controller's ray meets first.
  RayPointer* pointer = pointer_.get();
  RaycastHit hit;
  if (!pointer || !pointer->TryGetCurrent3DRaycastHit(hit) || hit.distance > farDistance) return nullptr;
  // The nearest hit decides: a wall in front of an object gives null unless the wall itself
  // belongs to an interactable.
  return hit.collider->GetComponentInParent<XRBaseInteractable>();
}

bool XRControllerGrabber::ReachChanged(Vector3 point) const {
  for (Reachable& r : reachable_)
    for (ReachCollider& rc : r.colliders) {
      // Switched off, a trigger or gone: a change of those is counted elsewhere.
      if (!rc.measured || (!rc.polled && rc.transform->poseVersion() == rc.poseVersion)) continue;
      const Collider* c = rc.collider.get();
      if (!c) return true;
      const Bounds now = c->bounds();
      // The transform moved or is polled, yet the box came out the same, so the answer cannot
      // differ.
      if (now == rc.bounds) continue;
      // A box out of reach before and after weighs in neither answer.
      if (InReach(rc.bounds, point, nearRadius) || InReach(now, point, nearRadius)) return true;
      // Stored so that the next walk compares with the latest box. A crate that slides from 3 to 2
      // away, at a radius of 0.08, ends up here without forcing a new look.
      rc.bounds = now;
      rc.poseVersion = rc.transform->poseVersion();
    }
  return false;
}

void XRControllerGrabber::Update() {
  // Samples the velocity first, so a release later in this call throws with this frame's movement
  // included.
  XRBaseInteractor::Update();
  auto* manager = XRInteractionManager::Find();
  if (controllerTree_ != player().treeVersion()) {
    controller_ = Ref<XRController>(GetComponentInParent<XRController>(true));
    controllerTree_ = player().treeVersion();
  }
  XRController* controller = controller_.get();
  if (!manager || !controller) return;
  const bool grip = controller->gripPressed();
  const bool trigger = controller->triggerPressed();
  // The hover target is frozen while something is held; the hand does not look for another until
  // it lets go.
  if (!hasSelection()) {
    XRBaseInteractable* target = FindTarget();
    if (target && !target->PassesHoverFilters(this)) target = nullptr;
    if (target != hover_.get()) {
      if (auto* old = hover_.get()) manager->HoverExit(*this, *old);
      // Set between the two calls, so handlers of the enter event already read the new target from
      // hoverTarget.
      hover_ = Ref<XRBaseInteractable>(target);
      if (target) manager->HoverEnter(*this, *target);
    }
  }
  // Only the frame in which the grip closes selects. A hand that is already closed when it moves
  // onto an object does not pick it up.
  if (grip && !gripWas_ && !hasSelection())
    if (auto* target = hover_.get()) manager->SelectEnter(*this, *target);
  if (!grip && gripWas_) {
    // Deactivation has to come before the selection ends, as Activate ignores an interactable this
    // hand no longer selects.
    if (activated_)
      for (auto* s : interactablesSelected()) manager->Activate(*this, *s, false);
    activated_ = false;
    manager->CancelInteractorSelection(*this);
  }
  // A trigger already down at the grab activates nothing until it is pressed again. Its release is
  // then silent too: trigger and activated_ are both false.
  if (hasSelection() && trigger != triggerWas_ && trigger != activated_) {
    activated_ = trigger;
    for (auto* s : interactablesSelected()) manager->Activate(*this, *s, trigger);
  }
  gripWas_ = grip;
  triggerWas_ = trigger;
}

void XRControllerGrabber::OnDisable() {
  if (auto* manager = XRInteractionManager::Find()) {
    manager->CancelInteractorSelection(*this);
    if (auto* old = hover_.get()) manager->HoverExit(*this, *old);
  }
  hover_.reset();
  // With the memory cleared, a grip still closed when the hand is enabled again counts as a new
  // press.
  gripWas_ = triggerWas_ = activated_ = false;
}

void XRSocketInteractor::Update() {
  XRBaseInteractor::Update();
  auto* manager = XRInteractionManager::Find();
  if (!manager || hasSelection()) return;
  const Vector3 point = attach().position();
  // A destroy grows the tree version, so the pointers kept under this version are live.
  if (candidatesTree_ != player().treeVersion()) {
    candidates_.clear();
    for (auto* g : player().FindObjectsOfType<XRGrabInteractable>()) candidates_.emplace_back(g, &g->transform());
    candidatesTree_ = player().treeVersion();
  }
  for (const auto& [g, at] : candidates_) {
    // The reach first: it reads the transform alone, and most interactables are out of reach.
    if ((at->position() - point).magnitude() > radius) continue;
    // SelectEnter would take the object from its present holder, so a held one is passed over here
    // and waits until it is let go.
    if (!g->isActiveAndEnabled() || g->isSelected()) continue;
    // The first candidate accepted wins, not the closest; one that a filter refuses leaves the
    // search going.
    if (manager->SelectEnter(*this, *g)) break;
  }
}

void XRSocketInteractor::OnDisable() {
  if (auto* manager = XRInteractionManager::Find()) manager->CancelInteractorSelection(*this);
}

// ---------------------------------------------------------------- the manager

XRInteractionManager* XRInteractionManager::Find() {
  auto* player = Player::CurrentOrNull();
  return player ? player->FindObjectOfType<XRInteractionManager>() : nullptr;
}

bool XRInteractionManager::SelectEnter(XRBaseInteractor& interactor, XRBaseInteractable& interactable) {
  if (Contains(interactable.selecting_, &interactor)) return false;
  // Asked before anyone lets go, so a refusal leaves the present holder undisturbed.
  if (!interactable.PassesSelectFilters(&interactor)) return false;
  // The exit events below run handlers that may destroy either side; these refs reveal that before
  // the lists are touched.
  Ref<XRBaseInteractor> keepInteractor(&interactor);
  Ref<XRBaseInteractable> keep(&interactable);
  // One hand at a time: a socket lets go when a hand takes the object out of it, a hand when
  // another hand takes it.
  for (auto* other : interactable.interactorsSelecting())
    if (other != &interactor) SelectExit(*other, interactable);
  if (!keep || !keepInteractor) return false;
  // Both lists are filled before the hook and the event, so each of them sees the selection as
  // complete.
  interactable.selecting_.emplace_back(&interactor);
  interactor.selected_.emplace_back(&interactable);
  interactable.OnSelectEnteredInternal(interactor);
  interactable.selectEntered.Invoke(InteractionEventArgs{&interactor, &interactable});
  return true;
}

void XRInteractionManager::SelectExit(XRBaseInteractor& interactor, XRBaseInteractable& interactable) {
  // Makes a repeated exit harmless: the hook and the event run once per selection.
  if (!Contains(interactable.selecting_, &interactor)) return;
  Erase(interactable.selecting_, &interactor);
  Erase(interactor.selected_, &interactable);
  interactable.OnSelectExitedInternal(interactor);
  interactable.selectExited.Invoke(InteractionEventArgs{&interactor, &interactable});
}

void XRInteractionManager::CancelInteractableSelection(XRBaseInteractable& interactable) {
  for (auto* i : interactable.interactorsSelecting()) SelectExit(*i, interactable);
}

void XRInteractionManager::CancelInteractorSelection(XRBaseInteractor& interactor) {
  for (auto* s : interactor.interactablesSelected()) SelectExit(interactor, *s);
}

bool XRInteractionManager::HoverEnter(XRBaseInteractor& interactor, XRBaseInteractable& interactable) {
  // A second enter raises no event. Hover filters are not asked here; the grabber asks them before
  // it calls.
  if (Contains(interactable.hovering_, &interactor)) return false;
  interactable.hovering_.emplace_back(&interactor);
  interactable.hoverEntered.Invoke(InteractionEventArgs{&interactor, &interactable});
  return true;
}

void XRInteractionManager::HoverExit(XRBaseInteractor& interactor, XRBaseInteractable& interactable) {
  if (!Contains(interactable.hovering_, &interactor)) return;
  Erase(interactable.hovering_, &interactor);
  interactable.hoverExited.Invoke(InteractionEventArgs{&interactor, &interactable});
}

void XRInteractionManager::Activate(XRBaseInteractor& interactor, XRBaseInteractable& interactable, bool on) {
  // Checked on each call, because an earlier handler may have ended the selection.
  if (!Contains(interactable.selecting_, &interactor)) return;
  (on ? interactable.activated : interactable.deactivated).Invoke(InteractionEventArgs{&interactor, &interactable});
}

}  // namespace engine::xr
