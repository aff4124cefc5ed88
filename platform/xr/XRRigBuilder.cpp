/*
 * Builds the object tree of an XR player in code and hands back its root. Two small helpers make a
 * named child and a controller with its tracking components. The head and both hands hang under
 * one offset object, so their tracked poses are applied in the same space, while locomotion sits
 * directly under the root.
 */
#include "platform/xr/XRRigBuilder.h"

#include "platform/graphics/Camera.h"
#include "platform/xr/Interactors.h"
#include "platform/xr/Locomotion.h"
#include "platform/xr/XRRig.h"

namespace engine::xr {

namespace {

GameObject* Child(GameObject* parent, const std::string& name) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent->transform(), false);
  return go;
}

// Both components carry their own node, with different defaults (Head and RightHand), so both must
// be set to the same hand or the pose and the buttons would come from different devices.
GameObject* Controller(GameObject* offset, const std::string& name, XRNode node) {
  GameObject* go = Child(offset, name);
  go->AddComponent<TrackedPoseDriver>()->node = node;
  go->AddComponent<XRController>()->node = node;
  return go;
}

}  // namespace

GameObject* CreateXRRig(const std::string& name) {
  GameObject* root = GameObject::Create(name);
  auto* origin = root->AddComponent<XROrigin>();
  GameObject* offset = Child(root, "Camera Offset");
  origin->CameraFloorOffsetObject = Ref<GameObject>(offset);

  GameObject* head = Child(offset, "Main Camera");
  head->tag = "MainCamera";
  auto* camera = head->AddComponent<Camera>();
  camera->nearClipPlane = 0.05f;
  head->AddComponent<TrackedPoseDriver>()->node = XRNode::Head;
  origin->Camera = Ref<Camera>(camera);

  GameObject* left = Controller(offset, "Left Controller", XRNode::LeftHand);
  GameObject* ray = Child(left, "Ray Interactor");
  ray->AddComponent<XRRayInteractor>();
  ray->AddComponent<XRInteractorLineVisual>();

  GameObject* right = Controller(offset, "Right Controller", XRNode::RightHand);
  GameObject* nearFar = Child(right, "Near-Far Interactor");
  auto* interactor = nearFar->AddComponent<NearFarInteractor>();
  auto* caster = nearFar->AddComponent<CurveInteractionCaster>();
  // The interactor reaches its caster through this reference, so the caster is added first.
  interactor->farInteractionCaster = Ref<InteractionCaster>(caster);
  interactor->attachTransform = Ref<Transform>(&nearFar->transform());
  nearFar->AddComponent<XRInteractorLineVisual>();

  // The locomotion settings menus and comfort settings write; the vignette shows while active.
  GameObject* locomotion = Child(root, "Locomotion");
  locomotion->AddComponent<ContinuousMoveProvider>();
  locomotion->AddComponent<GravityProvider>();
  locomotion->AddComponent<SnapTurnProvider>();
  // A child of the head, so the vignette moves with the camera.
  Child(head, "Tunneling Vignette")->AddComponent<TunnelingVignetteController>();
  return root;
}

}  // namespace engine::xr
