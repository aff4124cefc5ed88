#pragma once
// Grabbing and snapping: interactors (a controller's grabber, a socket) hover, select and
// activate interactables through the scene's interaction manager, which asks each
// interactable's filters first. A grab interactable follows what selects it and can be
// thrown; a socket holds one grab interactable at its attach point.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/render/Mesh.h"
#include "platform/xr/XRRig.h"

namespace engine {
class Collider;
class Rigidbody;
}

namespace engine::xr {

class XRBaseInteractor;
class XRBaseInteractable;
class RayPointer;

// Valid while the event runs.
struct InteractionEventArgs {
  XRBaseInteractor* interactorObject = nullptr;
  XRBaseInteractable* interactableObject = nullptr;
};

// Asked before an interactor may hover or select an interactable.
class IXRInteractionFilter {
 public:
  virtual ~IXRInteractionFilter() = default;
  virtual bool canProcess() const = 0;
  virtual bool Process(XRBaseInteractor* interactor, XRBaseInteractable* interactable) = 0;
};

class XRBaseInteractable : public Behaviour {
 public:
  Event<const InteractionEventArgs&> hoverEntered, hoverExited, selectEntered, selectExited, activated,
      deactivated;

  // Filters of components on the same object (they live as long as it does).
  std::vector<IXRInteractionFilter*> selectFilters;
  std::vector<IXRInteractionFilter*> hoverFilters;

  bool isSelected() const;
  bool isHovered() const;
  // Live interactors, longest first.
  std::vector<XRBaseInteractor*> interactorsSelecting() const;
  std::vector<XRBaseInteractor*> interactorsHovering() const;
  XRBaseInteractor* firstInteractorSelecting() const;

  bool PassesSelectFilters(XRBaseInteractor* interactor);
  bool PassesHoverFilters(XRBaseInteractor* interactor);

 protected:
  void OnDisable() override;
  virtual void OnSelectEnteredInternal(XRBaseInteractor&) {}
  virtual void OnSelectExitedInternal(XRBaseInteractor&) {}

 private:
  friend class XRInteractionManager;
  std::vector<Ref<XRBaseInteractor>> selecting_;
  std::vector<Ref<XRBaseInteractor>> hovering_;
};

class XRGrabInteractable : public XRBaseInteractable {
 public:
  enum class MovementType { VelocityTracking, Kinematic, Instantaneous };
  MovementType movementType = MovementType::Instantaneous;
  bool throwOnDetach = true;
  // Far grabs bring the object's centre to the hand; near grabs keep where it was taken.
  bool keepOffsetOnNearGrab = true;
  // The object takes the hand's rotation when grabbed (a tool that points where the hand points).
  bool matchAttachRotation = false;

 protected:
  void LateUpdate() override;
  void OnSelectEnteredInternal(XRBaseInteractor& interactor) override;
  void OnSelectExitedInternal(XRBaseInteractor& interactor) override;

 private:
  Vector3 offsetPosition_;      // in the attach transform's space
  Quaternion offsetRotation_;
  bool hadBody_ = false;
  bool wasKinematic_ = false;
};

class XRBaseInteractor : public Behaviour {
 public:
  // Where selected interactables are held; unset, the interactor's own object.
  Ref<Transform> attachTransform;
  Transform& attach() const { return attachTransform ? *attachTransform.get() : transform(); }
  std::vector<XRBaseInteractable*> interactablesSelected() const;
  bool hasSelection() const { return !interactablesSelected().empty(); }
  // The attach point's velocity over the last frames (what a throw carries).
  Vector3 velocity() const;
  // What it selects sits exactly at its attach point (else where it was taken, for near grabs).
  virtual bool snapsToAttach() const { return false; }

 protected:
  void Update() override;

 private:
  friend class XRInteractionManager;
  std::vector<Ref<XRBaseInteractable>> selected_;
  Vector3 samples_[3];
  int sample_ = 0;
  Vector3 last_;
  bool hasLast_ = false;
};

// A controller's hand: the grip selects the grab interactable it touches (its collider's box
// around the attach point) or, failing that, the one its ray meets; the trigger activates
// what it holds.
class XRControllerGrabber : public XRBaseInteractor {
 public:
  float nearRadius = 0.08f;
  float farDistance = 10;
  XRBaseInteractable* hoverTarget() const { return hover_.get(); }

 protected:
  void Update() override;
  void OnDisable() override;

 private:
  XRBaseInteractable* FindTarget() const;
  // Whether a collider the last look measured has moved into or out of reach since; the boxes
  // of those that moved elsewhere are brought up to date.
  bool ReachChanged(Vector3 point) const;
  // The interactables and the colliders below them, as of one version of the object tree.
  // Each collider's box is kept until its transform moves or a physics setting is written.
  struct ReachCollider {
    Ref<Collider> collider;
    const Transform* transform = nullptr;
    bool polled = false;  // a mesh's box can change unseen: worked out each time
    bool measured = false;  // the last look weighed its box (its switches let it count)
    std::uint64_t poseVersion = ~std::uint64_t{0};
    std::uint64_t settingsWrites = ~std::uint64_t{0};
    Bounds bounds;
  };
  struct Reachable {
    Ref<XRBaseInteractable> interactable;
    std::vector<ReachCollider> colliders;
  };
  mutable std::vector<Reachable> reachable_;
  mutable std::uint64_t reachableTree_ = ~std::uint64_t{0};
  mutable Ref<RayPointer> pointer_;
  // The controller above, as of one version of the object tree.
  Ref<XRController> controller_;
  std::uint64_t controllerTree_ = ~std::uint64_t{0};
  // What the hand touched as last worked out, and what that depended on: the object tree, the
  // switches, the physics settings, the boxes of the colliders measured and where the hand is.
  // Other colliders of the world (other users' hands) may move as they like.
  struct Touched {
    std::uint64_t tree = ~std::uint64_t{0};
    std::uint64_t steps = ~std::uint64_t{0};
    std::uint64_t settingsWrites = ~std::uint64_t{0};
    std::uint64_t solid = ~std::uint64_t{0};  // the world's moves of colliders that are no triggers
    Vector3 point;
    float radius = -1;
    Ref<XRBaseInteractable> best;
  };
  mutable Touched touched_;
  Ref<XRBaseInteractable> hover_;
  bool gripWas_ = false;
  bool triggerWas_ = false;
  bool activated_ = false;
};

// Holds one grab interactable at its attach point: one that is let go within the radius and
// held by nothing else snaps in.
class XRSocketInteractor : public XRBaseInteractor {
 public:
  float radius = 0.12f;
  bool snapsToAttach() const override { return true; }

 protected:
  void Update() override;
  void OnDisable() override;

 private:
  // The grab interactables and their transforms, as of one version of the object tree.
  std::uint64_t candidatesTree_ = ~std::uint64_t{0};
  std::vector<std::pair<XRGrabInteractable*, const Transform*>> candidates_;
};

// The scene's arbiter of interactions.
class XRInteractionManager : public Behaviour {
 public:
  static XRInteractionManager* Find();
  // False when a filter refuses it or it is selected already by this interactor.
  bool SelectEnter(XRBaseInteractor& interactor, XRBaseInteractable& interactable);
  void SelectExit(XRBaseInteractor& interactor, XRBaseInteractable& interactable);
  // Every selection of the interactable ends (a hand that holds it drops it).
  void CancelInteractableSelection(XRBaseInteractable& interactable);
  void CancelInteractorSelection(XRBaseInteractor& interactor);
  bool HoverEnter(XRBaseInteractor& interactor, XRBaseInteractable& interactable);
  void HoverExit(XRBaseInteractor& interactor, XRBaseInteractable& interactable);
  void Activate(XRBaseInteractor& interactor, XRBaseInteractable& interactable, bool on);
};

}  // namespace engine::xr
