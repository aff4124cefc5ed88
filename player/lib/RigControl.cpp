/*
 * Drives the head and right hand of an XR rig from plain numbers, so the app can be looked around
 * in, pointed at and walked through without a headset. The head position, yaw and pitch are kept
 * per player and sent to the input subsystem on each change. The aiming methods work out the hand
 * pose from that stored state, so set the head and look first: a later change does not move a hand
 * already aimed. PointTarget supplies a world point to aim at, and DescribeHit reports what the
 * ray then met.
 */
#include "player/lib/RigControl.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/Interactors.h"
#include "platform/xr/XRRig.h"

namespace tarvel_player {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;
using engine::xr::XRNode;

namespace {

// Where the pointing hand is held, in the head's yaw frame: right, below, ahead.
constexpr Vector3 kHandOffset{0.18f, -0.32f, 0.25f};
// Pointing through a pixel that shows nothing nearer aims the hand this far along the view.
constexpr float kFarAim = 10.0f;

// Poses are given relative to the right controller's parent. The rig's origin stands in when there
// is no such parent, and null means the scene has no rig.
engine::Transform* TrackingSpace(engine::Player& player) {
  engine::PlayerScope scope(player);
  auto* controller = engine::xr::XRController::ForNode(XRNode::RightHand);
  if (controller && controller->transform().parent()) return controller->transform().parent();
  if (auto* origin = engine::xr::XROrigin::Find()) return &origin->transform();
  return nullptr;
}

Vector3 FlatForward(float yaw) { return Quaternion::Euler(0, yaw, 0) * Vector3::forward(); }

}  // namespace

// The player pointer is set on each call, because the object starts without one and the other
// methods rely on it.
RigControl& RigControl::Of(engine::Player& player) {
  RigControl& r = player.Statics<RigControl>();
  r.player_ = &player;
  return r;
}

void RigControl::Apply() {
  // Pitch is negated here and again in AimThroughPixel; the two must agree, or aiming would follow
  // a different view from the one shown.
  engine::xr::XRInputSubsystem::Of(*player_).SetPose(XRNode::Head, head_, Quaternion::Euler(-pitch_, yaw_, 0));
}

void RigControl::SetHead(Vector3 position) {
  head_ = position;
  Apply();
}

void RigControl::SetLook(float yawDegrees, float pitchDegrees) {
  // fmod keeps the sign: 725 becomes 5 and -370 becomes -10. Pitch stops short of straight up or
  // down, where the view would flip over.
  yaw_ = std::fmod(yawDegrees, 360.0f);
  pitch_ = std::clamp(pitchDegrees, -89.0f, 89.0f);
  Apply();
}

bool RigControl::AimAt(Vector3 world, std::string* error) {
  engine::Transform* space = TrackingSpace(*player_);
  if (!space) {
    if (error) *error = "there is no XR rig in scene '" + player_->activeScene().name + "'";
    return false;
  }
  engine::PlayerScope scope(*player_);
  // The hand turns with yaw but not with pitch, so looking down does not swing it around the head.
  Vector3 hand = head_ + Quaternion::Euler(0, yaw_, 0) * kHandOffset;
  Vector3 target = space->InverseTransformPoint(world);
  Vector3 along = target - hand;
  // A target within 0.1 mm of the hand gives no usable direction, so the hand points where the
  // head faces.
  if (along.sqrMagnitude() < 1e-8f) along = FlatForward(yaw_);
  // LookRotation needs an up vector that isn't parallel to the aim. Within about 2.6 degrees of
  // vertical, forward is used instead.
  Vector3 up = std::fabs(Vector3::Dot(along.normalized(), Vector3::up())) > 0.999f ? Vector3::forward() : Vector3::up();
  engine::xr::XRInputSubsystem::Of(*player_).SetPose(XRNode::RightHand, hand, Quaternion::LookRotation(along, up));
  return true;
}

bool RigControl::AimThroughPixel(Vector2 pixel, int width, int height) {
  engine::Transform* space = TrackingSpace(*player_);
  if (!space) return false;
  engine::PlayerScope scope(*player_);
  engine::Camera* camera = engine::Camera::main();
  float fov = camera ? camera->fieldOfView : 60.0f;
  // Half the view's height at distance 1: 0.577 for 60 degrees. At 1280 by 720 the half width is
  // then about 1.026.
  float ty = std::tan(0.5f * std::clamp(fov, 1.0f, 179.0f) * engine::kDeg2Rad);
  float tx = ty * static_cast<float>(std::max(width, 1)) / static_cast<float>(std::max(height, 1));
  // Maps pixels to -1 to 1, so x = 640 of 1280 gives 0. A larger y means higher in the view.
  float nx = pixel.x / static_cast<float>(std::max(width, 1)) * 2 - 1;
  float ny = pixel.y / static_cast<float>(std::max(height, 1)) * 2 - 1;
  // The view ray of the head pose the next frame shows.
  Quaternion look = space->rotation() * Quaternion::Euler(-pitch_, yaw_, 0);
  engine::Ray view{space->TransformPoint(head_), (look * Vector3{nx * tx, ny * ty, 1}).normalized()};

  float nearest = kFarAim;
  engine::RaycastHit hit;
  if (engine::Physics::Raycast(view.origin, view.direction, hit, kFarAim)) nearest = hit.distance;
  if (auto* es = engine::ui::EventSystem::current()) {
    engine::ui::PointerEventData probe;
    probe.isTrackedDevice = true;
    probe.ray = view;
    // The UI is probed only as far as the nearest collider, so UI hidden behind an object is not
    // picked.
    probe.maxDistance = nearest;
    std::vector<engine::ui::RaycastResult> results;
    es->RaycastAll(probe, results);
    for (const auto& r : results) nearest = std::min(nearest, r.distance);
  }
  // The hand is beside the eye, so it is aimed at the point seen; a ray parallel to the view would
  // pass next to it.
  return AimAt(view.GetPoint(nearest), nullptr);
}

void RigControl::SetTrigger(bool down) {
  engine::xr::XRInputSubsystem::Of(*player_).SetControl(XRNode::RightHand, engine::xr::XRControl::Trigger,
                                                         down ? 1.0f : 0.0f);
}

void RigControl::Walk(Vector2 metres) {
  engine::PlayerScope scope(*player_);
  auto* origin = engine::xr::XROrigin::Find();
  engine::Transform* space = TrackingSpace(*player_);
  if (!origin || !space) return;
  // The direction is flattened so that walking stays level even if the rig is tilted. The origin
  // moves, not the head pose, so later aiming keeps its offsets.
  Vector3 forward = space->TransformDirection(FlatForward(yaw_));
  forward.y = 0;
  forward = forward.normalized();
  Vector3 right = Vector3::Cross(Vector3::up(), forward);
  engine::Transform& t = origin->transform();
  t.set_position(t.position() + right * metres.x + forward * metres.y);
}

engine::xr::RayPointer* RigControl::RightPointer(engine::Player& player) {
  engine::PlayerScope scope(player);
  auto* controller = engine::xr::XRController::ForNode(XRNode::RightHand);
  if (!controller) return nullptr;
  // The controller may carry several pointers; the first active one is taken.
  for (auto* p : controller->gameObject().GetComponentsInChildren<engine::xr::RayPointer>())
    if (p->isActiveAndEnabled()) return p;
  return nullptr;
}

bool PointTarget(engine::Player& player, const std::string& path, Vector3& world, std::string* error) {
  engine::PlayerScope scope(player);
  engine::GameObject* go = engine::GameObject::Find(path);
  if (!go) {
    if (error) *error = "no active object '" + path + "'";
    return false;
  }
  // A UI element is aimed at its centre, since its position depends on the pivot and may lie on an
  // edge. Without a rectangle or collider the object's position has to do.
  if (auto* rect = go->GetComponent<engine::ui::RectTransform>()) {
    world = rect->worldCenter();
  } else if (auto* collider = go->GetComponent<engine::Collider>()) {
    world = collider->bounds().center;
  } else {
    world = go->transform().position();
  }
  return true;
}

std::string DescribeHit(engine::Player& player, engine::xr::RayPointer* pointer) {
  if (!pointer) return "the right controller has no pointer";
  engine::PlayerScope scope(player);
  engine::ui::RaycastResult r;
  // Without a hit, CastRay is asked only to tell a pointer that casts nothing from one whose ray
  // met nothing.
  if (!pointer->TryGetCurrentRaycast(r)) {
    engine::Ray ray;
    float distance = 0;
    int mask = 0;
    if (!pointer->CastRay(ray, distance, mask)) return "the right controller casts no ray now";
    return "the ray hit nothing";
  }
  std::ostringstream out;
  out.precision(2);
  out << std::fixed << "the ray hit '" << r.gameObject->transform().path() << "'"
      << (r.collider ? " (a collider)" : " (UI)") << " at " << r.distance << " m";
  return out.str();
}

}  // namespace tarvel_player
