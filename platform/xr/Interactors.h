#pragma once
// Interactors that point from a controller into the scene: the ray interactor and the
// near-far interactor (near touch, far ray through its far caster). Both point at UI through
// the XR UI input module and cast rays against colliders; their line visuals draw the ray to
// what it hits and show a hover reticle there.
#include <cstdint>
#include <optional>

#include "platform/core/Component.h"
#include "platform/physics/Physics.h"
#include "platform/ui/InputModules.h"
#include "platform/xr/XRRig.h"

namespace engine::xr {

// What a line visual draws: from the interactor's ray origin to what it hits.
class ILineSource {
 public:
  virtual ~ILineSource() = default;
  struct Line {
    Vector3 start;
    Vector3 end;
    Vector3 normal;      // of the hit surface
    bool hit = false;    // ends on something (UI or a collider)
  };
  // False while the interactor casts no ray.
  virtual bool GetLine(Line& line) const = 0;
};

// Shared by the two interactors: the ray, the UI result and the collider hit of this frame.
class RayPointer : public Behaviour, public ui::IUIInteractor, public ILineSource {
 public:
  bool enableUIInteraction = true;
  // The UI press; unset, it reads the trigger of the controller above.
  InputButtonReader uiPressInput;

  bool TryGetCurrent3DRaycastHit(RaycastHit& hit) const;
  bool TryGetCurrentUIRaycastResult(ui::RaycastResult& result) const;
  // What the UI module found nearest along the ray this frame: a graphic or a collider.
  bool TryGetCurrentRaycast(ui::RaycastResult& result) const;
  // The nearer of the two: where the ray ends.
  bool TryGetHitInfo(Vector3& position, Vector3& normal) const;
  // The ray this frame, when the interactor casts one.
  virtual bool CastRay(Ray& ray, float& maxDistance, int& mask) const = 0;
  bool uiPressHeld() const;

  bool UpdateUIModel(ui::TrackedDeviceModel& model) override;
  void OnUIRaycast(const ui::RaycastResult& current, const ui::PointerEventData& eventData) override;
  bool GetLine(Line& line) const override;

 protected:
  void Update() override;

 private:
  std::optional<RaycastHit> hit3D_;
  ui::RaycastResult ui_;
  int uiFrame_ = -1;
  // The controller above, as of one version of the object tree.
  mutable Ref<XRController> controller_;
  mutable std::uint64_t controllerTree_ = ~std::uint64_t{0};
};

class XRRayInteractor : public RayPointer {
 public:
  int raycastMask = -1;
  float maxRaycastDistance = 30;
  // Where the ray starts and points (its forward); unset, the interactor's own object.
  Ref<Transform> rayOriginTransform;
  bool CastRay(Ray& ray, float& maxDistance, int& mask) const override;
};

// Casts the far ray of a near-far interactor.
class InteractionCaster : public Behaviour {
 public:
  Ref<Transform> castOrigin;  // unset: its own object
  float castDistance = 10;
};

class CurveInteractionCaster : public InteractionCaster {
 public:
  int raycastMask = -1;
};

class NearFarInteractor : public RayPointer {
 public:
  bool blockUIOnInteractableSelection = true;
  bool enableNearCasting = true;
  bool enableFarCasting = true;
  Ref<InteractionCaster> farInteractionCaster;  // unset: one on its object, if any
  Ref<Transform> attachTransform;
  bool CastRay(Ray& ray, float& maxDistance, int& mask) const override;
};

// The line from an interactor on its object (or its parent) to what it hits, drawn by a line
// renderer on its object, and the hover reticle shown at that point.
class XRInteractorLineVisual : public Behaviour {
 public:
  Ref<GameObject> reticle;
  float lineWidth = 0.005f;
  Color validColor{1, 1, 1, 1};
  Color invalidColor{1, 1, 1, 0.35f};

  // This frame's line (empty while there is none).
  bool hasLine() const { return hasLine_; }
  const ILineSource::Line& line() const { return line_; }
  bool showsReticle() const { return showing_; }

 protected:
  void OnAttach() override;
  void OnEnable() override;
  void LateUpdate() override;
  void OnDisable() override;

 private:
  void HideReticle();
  // The line's source as of one version of the object tree and of the switches.
  const ILineSource* FindSource();
  Ref<Component> sourceComponent_;  // the source's component, which `source_` is valid with
  const ILineSource* source_ = nullptr;
  std::uint64_t sourceTree_ = ~std::uint64_t{0};
  std::uint64_t sourceSteps_ = ~std::uint64_t{0};
  ILineSource::Line line_;
  bool hasLine_ = false;
  bool showing_ = false;
};

}  // namespace engine::xr
