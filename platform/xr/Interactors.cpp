/*
 * Turns an interactor's pose into a ray, keeps what the ray hit and draws it. RayPointer casts
 * against colliders in Update; the UI side takes the same ray through UpdateUIModel and hands its
 * result back through OnUIRaycast, stamped with the frame so that an old one no longer counts.
 * TryGetHitInfo picks the nearer of the two and GetLine packs ray and hit into a line.
 * XRInteractorLineVisual finds such a source and, in LateUpdate, sets a line renderer and a
 * reticle from it.
 */
#include "platform/xr/Interactors.h"

#include "platform/core/Player.h"
#include "platform/graphics/LineRenderer.h"

namespace engine::xr {

// A set reader decides alone. Otherwise the controller found among the parents is kept until the
// object tree changes. Finding none is remembered too and reads as not pressed.
bool RayPointer::uiPressHeld() const {
  if (uiPressInput.read) return uiPressInput.ReadIsPerformed();
  if (controllerTree_ != player().treeVersion()) {
    controller_ = Ref<XRController>(GetComponentInParent<XRController>(true));
    controllerTree_ = player().treeVersion();
  }
  auto* controller = controller_.get();
  return controller && controller->triggerInput().ReadIsPerformed();
}

bool RayPointer::TryGetCurrent3DRaycastHit(RaycastHit& hit) const {
  if (!hit3D_ || !hit3D_->collider) return false;
  hit = *hit3D_;
  return true;
}

// A result with a collider means a collider, not a graphic, was nearest, so it is refused here
// while TryGetCurrentRaycast still returns it.
bool RayPointer::TryGetCurrentUIRaycastResult(ui::RaycastResult& result) const {
  if (uiFrame_ != player().frameTime().frameCount || !ui_.isValid() || ui_.collider) return false;
  result = ui_;
  return true;
}

bool RayPointer::TryGetCurrentRaycast(ui::RaycastResult& result) const {
  if (uiFrame_ != player().frameTime().frameCount || !ui_.isValid()) return false;
  result = ui_;
  return true;
}

bool RayPointer::TryGetHitInfo(Vector3& position, Vector3& normal) const {
  RaycastHit hit;
  ui::RaycastResult uiHit;
  bool has3D = TryGetCurrent3DRaycastHit(hit);
  bool hasUI = TryGetCurrentUIRaycastResult(uiHit);
  // A tie goes to the UI: a graphic and a collider both 2 units away give the graphic's point.
  if (hasUI && (!has3D || uiHit.distance <= hit.distance)) {
    position = uiHit.worldPosition;
    normal = uiHit.worldNormal;
    return true;
  }
  if (has3D) {
    position = hit.point;
    normal = hit.normal;
    return true;
  }
  return false;
}

void RayPointer::Update() {
  // Cleared first, so a miss or a switched-off far ray does not keep the earlier hit.
  hit3D_.reset();
  Ray ray;
  float distance = 0;
  int mask = 0;
  if (!CastRay(ray, distance, mask)) return;
  RaycastHit hit;
  if (Physics::Raycast(ray.origin, ray.direction, hit, distance, mask)) hit3D_ = hit;
}

bool RayPointer::UpdateUIModel(ui::TrackedDeviceModel& model) {
  if (!enableUIInteraction) return false;
  float distance = 0;
  int mask = 0;
  if (!CastRay(model.ray, distance, mask)) return false;
  model.maxDistance = distance;
  model.raycastMask = mask;
  model.select = uiPressHeld();
  return true;
}

void RayPointer::OnUIRaycast(const ui::RaycastResult& current, const ui::PointerEventData&) {
  ui_ = current;
  uiFrame_ = player().frameTime().frameCount;
}

bool RayPointer::GetLine(Line& line) const {
  Ray ray;
  float distance = 0;
  int mask = 0;
  if (!CastRay(ray, distance, mask)) return false;
  line.start = ray.origin;
  Vector3 position, normal;
  line.hit = TryGetHitInfo(position, normal);
  // On a miss the line runs the full cast distance and its normal points back along the ray: from
  // (0, 0, 0) along +z with distance 30 it ends at (0, 0, 30) with normal (0, 0, -1).
  line.end = line.hit ? position : ray.GetPoint(distance);
  line.normal = line.hit ? normal : -ray.direction;
  return true;
}

bool XRRayInteractor::CastRay(Ray& ray, float& maxDistance, int& mask) const {
  if (!isActiveAndEnabled()) return false;
  const Transform* origin = rayOriginTransform ? rayOriginTransform.get() : &transform();
  ray = {origin->position(), origin->forward()};
  maxDistance = maxRaycastDistance;
  mask = raycastMask;
  return true;
}

// The origin comes from the assigned far caster, else a caster on this object, else
// attachTransform, else this object. Without a caster the range is 10 on all layers; a caster that
// is no CurveInteractionCaster sets the range but leaves the mask at -1.
bool NearFarInteractor::CastRay(Ray& ray, float& maxDistance, int& mask) const {
  if (!isActiveAndEnabled() || !enableFarCasting) return false;
  InteractionCaster* caster = farInteractionCaster.get();
  if (!caster) caster = GetComponent<InteractionCaster>();
  const Transform* origin = &transform();
  maxDistance = 10;
  mask = -1;
  if (caster) {
    origin = caster->castOrigin ? caster->castOrigin.get() : &caster->transform();
    maxDistance = caster->castDistance;
    if (auto* curve = dynamic_cast<CurveInteractionCaster*>(caster)) mask = curve->raycastMask;
  } else if (attachTransform) {
    origin = attachTransform.get();
  }
  ray = {origin->position(), origin->forward()};
  return true;
}

// Switches off only a reticle this visual has shown, so one made active elsewhere is left alone.
void XRInteractorLineVisual::HideReticle() {
  if (showing_)
    if (GameObject* r = reticle.get()) r->SetActive(false);
  showing_ = false;
}

void XRInteractorLineVisual::OnAttach() {
  auto* renderer = gameObject().GetOrAddComponent<LineRenderer>();
  renderer->set_positionCount(0);
}

void XRInteractorLineVisual::OnEnable() {
  if (auto* renderer = GetComponent<LineRenderer>()) renderer->set_enabled(true);
}

const ILineSource* XRInteractorLineVisual::FindSource() {
  // A component of an object lives until a tree change; one switched on or off changes the steps.
  if (sourceTree_ == player().treeVersion() && sourceSteps_ == player().stepsVersion())
    return sourceComponent_ ? source_ : nullptr;
  const ILineSource* source = nullptr;
  Component* owner = nullptr;
  for (const auto& c : gameObject().components())
    if (c->alive() && c->isActiveAndEnabled())
      if (auto* s = dynamic_cast<const ILineSource*>(c.get())) {
        // The loop runs on, so of several active sources on the object the last one wins.
        source = s;
        owner = c.get();
      }
  if (!source)
    if (RayPointer* pointer = GetComponentInParent<RayPointer>()) {
      source = pointer;
      owner = pointer;
    }
  // source_ is a plain pointer, so a Ref to its component is kept beside it, and a cached call
  // returns source_ only while that Ref is set. Finding nothing is cached as well.
  sourceComponent_ = Ref<Component>(owner);
  source_ = source;
  sourceTree_ = player().treeVersion();
  sourceSteps_ = player().stepsVersion();
  return source;
}

void XRInteractorLineVisual::LateUpdate() {
  const ILineSource* source = FindSource();
  hasLine_ = source && source->GetLine(line_);
  if (auto* renderer = GetComponent<LineRenderer>()) {
    if (hasLine_) {
      const Vector3 points[2] = {line_.start, line_.end};
      renderer->SetPositions(points);
      renderer->useWorldSpace = true;
      renderer->startWidth = renderer->endWidth = lineWidth;
      renderer->widthMultiplier = 1;
      const Color c = line_.hit ? validColor : invalidColor;
      renderer->startColor = c;
      renderer->endColor = {c.r, c.g, c.b, c.a * (line_.hit ? 1.0f : 0.0f)};  // a miss fades out
    } else {
      renderer->set_positionCount(0);
    }
  }
  GameObject* r = reticle.get();
  if (!hasLine_ || !line_.hit || !r) {
    HideReticle();
    return;
  }
  // Just in front of the surface, facing back along its normal.
  r->transform().set_position(line_.end + line_.normal * 0.002f);
  // A near-zero normal gives no direction to look along, so the reticle then keeps its rotation.
  if (line_.normal.sqrMagnitude() > 1e-6f) r->transform().set_rotation(Quaternion::LookRotation(-line_.normal));
  if (!r->activeSelf()) r->SetActive(true);
  showing_ = true;
}

void XRInteractorLineVisual::OnDisable() {
  hasLine_ = false;
  if (auto* renderer = GetComponent<LineRenderer>()) renderer->set_enabled(false);
  HideReticle();
}

}  // namespace engine::xr
