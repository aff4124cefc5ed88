#pragma once
// What a pointer (the mouse, a finger on the screen, or a tracked device's ray) carries through the event system:
// where it is, what its rays hit, and what it pressed, entered and drags.
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "platform/math/Math.h"
#include "platform/physics/Collider.h"

namespace engine {
class Camera;
}

namespace engine::ui {

class BaseRaycaster;
class EventSystem;
class RectTransform;

// One thing a pointer's ray met.
struct RaycastResult {
  Ref<GameObject> gameObject;
  Ref<BaseRaycaster> module;   // the raycaster that found it; empty for a collider hit
  Ref<Collider> collider;      // set for a collider hit
  float distance = 0;          // along the ray, metres (0 for screen overlays)
  int sortingOrder = 0;        // of the canvas
  int depth = 0;               // draw order inside the canvas: higher is on top
  Vector3 worldPosition;
  Vector3 worldNormal;
  Vector2 screenPosition;
  bool isValid() const { return static_cast<bool>(gameObject); }
};

struct BaseEventData {
  EventSystem* eventSystem = nullptr;
  bool used = false;
  void Use() { used = true; }
};

struct PointerEventData : BaseEventData {
  enum class InputButton { Left, Right, Middle };

  int pointerId = -1;  // the mouse -1, a finger its touch id, a tracked device 1000 and up
  InputButton button = InputButton::Left;
  bool isTouch = false;
  Vector2 position;       // screen pixels, y up from the lower-left corner
  Vector2 delta;
  Vector2 pressPosition;

  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;
  Ref<GameObject> pointerEnter;     // the object the pointer is over (its handler or not)
  Ref<GameObject> pointerPress;     // the object that took the press
  Ref<GameObject> rawPointerPress;  // the object under the pointer at the press
  Ref<GameObject> pointerDrag;
  Ref<GameObject> pointerClick;     // the object of the last click
  std::vector<Ref<GameObject>> hovered;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  int clickCount = 0;
  double clickTime = 0;

  // A tracked device points with a ray in the scene instead of a screen position.
  bool isTrackedDevice = false;
  Ray ray;
  Ray pressRay;
  float maxDistance = 10;
  int raycastMask = -1;

  Camera* enterEventCamera() const;
  Camera* pressEventCamera() const;
  bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }

  // Where the pointer meets the element's plane, in the element's own space, whether or not
  // inside its rectangle: along the ray for a tracked device, through the press event
  // camera for a screen pointer. False when the pointer runs parallel to the plane.
  bool LocalPointOn(const RectTransform& element, Vector2& local) const;
};

}  // namespace engine::ui
