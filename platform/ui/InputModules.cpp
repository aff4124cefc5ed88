/*
 * Turns mouse, touch and tracked-ray state into UI events. For each device the code fills a
 * PointerEventData kept in pointers_, raycasts, stores the front result as the current raycast,
 * and only then calls ProcessPointer, which sends press, release, hover and drag events. The data
 * must live from one Process call to the next, because presses, drags, double clicks and exits are
 * worked out against what the pointer did before. A pointer that goes away is let go through
 * ForgetPointer, so what it pressed or hovered still hears of its release and exit.
 */
#include "platform/ui/InputModules.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"

namespace engine::ui {

namespace {

constexpr int kMousePointer = -1;
// A tracked ray drags once it has turned this far from where it pressed.
constexpr float kTrackedDragDegrees = 1.5f;
constexpr double kDoubleClickSeconds = 0.3;

// Tests each ancestor of a, itself included, against the whole chain of b, so the first match is
// the nearest shared one. If b is the parent of a, the result is b; objects in separate trees give
// null.
GameObject* FindCommonRoot(GameObject* a, GameObject* b) {
  if (!a || !b) return nullptr;
  for (Transform* x = &a->transform(); x; x = x->parent())
    for (Transform* y = &b->transform(); y; y = y->parent())
      if (x == y) return &x->gameObject();
  return nullptr;
}

// Index in the high half, generation in the low half: two objects with the same index but
// different generations get different keys.
std::uint64_t KeyOf(const Object& o) {
  return (static_cast<std::uint64_t>(o.id().index) << 32) | o.id().generation;
}

}  // namespace

// Creates the pointer on first use. The returned reference stays valid while other pointers come
// and go, as map nodes do not move, but not once this id is erased.
PointerEventData& BaseInputModule::PointerData(int pointerId) {
  auto [it, added] = pointers_.try_emplace(pointerId);
  if (added) it->second.pointerId = pointerId;
  it->second.eventSystem = eventSystem();
  return it->second;
}

void BaseInputModule::ForgetPointer(int pointerId) {
  auto it = pointers_.find(pointerId);
  if (it == pointers_.end()) return;
  PointerEventData& data = it->second;
  // Emptied first, so the release below happens over nothing rather than over the last object hit.
  data.pointerCurrentRaycast = {};
  if (data.pointerPress) ProcessPointer(data, false, true);
  HandlePointerExitAndEnter(data, nullptr);
  pointers_.erase(it);
}

void BaseInputModule::DeactivateModule() {
  // The ids are copied because ForgetPointer erases from the map being walked.
  std::vector<int> ids;
  for (auto& [id, data] : pointers_) ids.push_back(id);
  for (int id : ids) ForgetPointer(id);
}

// The hovered list holds the ancestors of the entered object too, so a pointer over a child counts
// for its parents.
bool BaseInputModule::IsHovered(const GameObject& go) const {
  for (const auto& [id, data] : pointers_)
    for (const auto& h : data.hovered)
      if (h.get() == &go) return true;
  return false;
}

bool BaseInputModule::IsPointerOverGameObject(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && it->second.pointerEnter;
}

// Sends events only for the part of the tree that changes. Moving from button A to button B under
// one panel, the common root is the panel: A exits, B enters, and the panel hears nothing. With no
// old or no new object, everything still in the hovered list exits.
void BaseInputModule::HandlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter) {
  GameObject* oldEnter = data.pointerEnter.get();
  if (!newEnter || !oldEnter) {
    // Works on a copy with the list already cleared, so handlers see the pointer as gone and
    // cannot disturb the loop.
    auto hovered = data.hovered;
    data.hovered.clear();
    for (auto& h : hovered)
      ExecuteEvents::Execute<IPointerExitHandler>(h.get(), [&](IPointerExitHandler& x) { x.OnPointerExit(data); });
    if (!newEnter) {
      data.pointerEnter.reset();
      return;
    }
  }
  if (oldEnter == newEnter && newEnter) return;
  GameObject* common = FindCommonRoot(oldEnter, newEnter);
  if (oldEnter) {
    for (Transform* t = &oldEnter->transform(); t && &t->gameObject() != common; t = t->parent()) {
      GameObject* go = &t->gameObject();
      ExecuteEvents::Execute<IPointerExitHandler>(go, [&](IPointerExitHandler& x) { x.OnPointerExit(data); });
      std::erase_if(data.hovered, [&](const Ref<GameObject>& h) { return h.get() == go || !h; });
    }
  }
  data.pointerEnter = Ref<GameObject>(newEnter);
  if (newEnter) {
    // The chain is gathered before any handler runs, so a handler that reparents objects does not
    // change who is entered.
    std::vector<GameObject*> entering;
    for (Transform* t = &newEnter->transform(); t && &t->gameObject() != common; t = t->parent())
      entering.push_back(&t->gameObject());
    for (GameObject* go : entering) {
      ExecuteEvents::Execute<IPointerEnterHandler>(go, [&](IPointerEnterHandler& x) { x.OnPointerEnter(data); });
      data.hovered.push_back(Ref<GameObject>(go));
    }
  }
}

// A press and release reported together are both handled, press first, so a quick click is not
// lost. Hover is updated inside those two steps, and dragging waits for a call with neither.
void BaseInputModule::ProcessPointer(PointerEventData& data, bool pressed, bool released) {
  GameObject* over = data.pointerCurrentRaycast.gameObject.get();
  if (pressed) ProcessPress(data);
  if (released) ProcessRelease(data);
  if (!pressed && !released) {
    if (data.pointerEnter.get() != over) HandlePointerExitAndEnter(data, over);
    ProcessDrag(data);
  }
}

void BaseInputModule::ProcessPress(PointerEventData& data) {
  GameObject* over = data.pointerCurrentRaycast.gameObject.get();
  EventSystem* es = eventSystem();
  data.eligibleForClick = true;
  data.delta = {};
  data.dragging = false;
  data.useDragThreshold = true;
  data.pressPosition = data.position;
  data.pressRay = data.ray;
  data.pointerPressRaycast = data.pointerCurrentRaycast;
  // A press elsewhere than on the selection takes the selection away.
  if (es && ExecuteEvents::GetEventHandler<ISelectHandler>(over) != es->currentSelectedGameObject())
    es->SetSelectedGameObject(nullptr);
  if (data.pointerEnter.get() != over) HandlePointerExitAndEnter(data, over);

  GameObject* pressed =
      ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(over, [&](IPointerDownHandler& h) { h.OnPointerDown(data); });
  // Without a pointer-down handler the click handler takes the press, so an object that only
  // handles clicks can still match on release.
  if (!pressed) pressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
  const double now = player().frameTime().unscaledTime;
  // The time runs from press to press, on the object last clicked: presses at 1.0 and 1.2 s count
  // 2, while one at 1.5 s after 1.0 starts again at 1.
  if (pressed && pressed == data.pointerClick.get() && now - data.clickTime < kDoubleClickSeconds)
    ++data.clickCount;
  else
    data.clickCount = 1;
  data.clickTime = now;
  data.pointerPress = Ref<GameObject>(pressed);
  data.rawPointerPress = Ref<GameObject>(over);
  // The drag target is looked up separately and may be another object than the pressed one, such
  // as a scrolling parent around a button.
  data.pointerDrag = Ref<GameObject>(ExecuteEvents::GetEventHandler<IDragHandler>(over));
  if (GameObject* drag = data.pointerDrag.get())
    ExecuteEvents::Execute<IInitializePotentialDragHandler>(
        drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(data); });
}

// Pointer-up goes to the pressed object wherever the pointer is now; the click needs the handler
// under the pointer to be that same object. The order is up, click, end of drag.
void BaseInputModule::ProcessRelease(PointerEventData& data) {
  GameObject* over = data.pointerCurrentRaycast.gameObject.get();
  GameObject* pressed = data.pointerPress.get();
  ExecuteEvents::Execute<IPointerUpHandler>(pressed, [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
  GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
  if (pressed && pressed == clickHandler && data.eligibleForClick) {
    data.pointerClick = Ref<GameObject>(pressed);
    ExecuteEvents::Execute<IPointerClickHandler>(pressed, [&](IPointerClickHandler& h) { h.OnPointerClick(data); });
    if (EventSystem* es = eventSystem()) {
      es->lastClicked = Ref<GameObject>(pressed);
      es->lastClickFrame = player().frameTime().frameCount;
    }
  }
  data.eligibleForClick = false;
  data.pointerPress.reset();
  data.rawPointerPress.reset();
  // Every press over a drag handler sets pointerDrag, so the dragging flag decides whether there
  // is a begun drag to end.
  if (GameObject* drag = data.pointerDrag.get(); drag && data.dragging)
    ExecuteEvents::Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(data); });
  data.dragging = false;
  data.pointerDrag.reset();
  if (over != data.pointerEnter.get()) {
    // Going through null makes all hovered objects exit first, so shared parents get an exit and a
    // new enter here, unlike in a plain move.
    HandlePointerExitAndEnter(data, nullptr);
    HandlePointerExitAndEnter(data, over);
  }
}

bool BaseInputModule::PastDragThreshold(const PointerEventData& data) const {
  if (!data.useDragThreshold) return true;
  if (data.isTrackedDevice) {
    float cos = Vector3::Dot(data.ray.direction.normalized(), data.pressRay.direction.normalized());
    // Rounding can push the cosine just past 1, where acos gives NaN and the comparison would
    // fail; the clamp prevents that.
    return std::acos(std::clamp(cos, -1.0f, 1.0f)) * kRad2Deg >= kTrackedDragDegrees;
  }
  EventSystem* es = eventSystem();
  float threshold = es ? static_cast<float>(es->pixelDragThreshold) : 10.0f;
  Vector2 d = data.position - data.pressPosition;
  // Squares are compared to avoid a root: with threshold 10, a move of (6, 8) gives 100 and starts
  // the drag.
  return d.x * d.x + d.y * d.y >= threshold * threshold;
}

void BaseInputModule::ProcessDrag(PointerEventData& data) {
  GameObject* drag = data.pointerDrag.get();
  if (!drag || !data.pointerPress) return;
  if (!data.dragging && PastDragThreshold(data)) {
    ExecuteEvents::Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(data); });
    data.dragging = true;
    // A drag handled by another object cancels the pending click; an object that is both pressed
    // and dragged keeps it.
    data.eligibleForClick = drag == data.pointerPress.get() && data.eligibleForClick;
  }
  if (data.dragging) ExecuteEvents::Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(data); });
}

void BaseInputModule::ProcessMouse() {
  InputState& input = InputState::Of(player());
  if (!input.mousePresent()) return;
  EventSystem* es = eventSystem();
  if (!es) return;
  PointerEventData& data = PointerData(kMousePointer);
  Vector2 position = input.mousePosition();
  // Taken before position is overwritten, as it needs the previous one.
  data.delta = position - data.position;
  data.position = position;
  data.isTrackedDevice = false;
  std::vector<RaycastResult> results;
  es->RaycastAll(data, results);
  data.pointerCurrentRaycast = results.empty() ? RaycastResult{} : results.front();
  ProcessPointer(data, input.mouseButtonDown(0), input.mouseButtonUp(0));
}

void BaseInputModule::ProcessTouches() {
  InputState& input = InputState::Of(player());
  EventSystem* es = eventSystem();
  if (!es) return;
  for (const Touch& touch : input.touches()) {
    const bool began = touch.phase == TouchPhase::Began;
    const bool lifted = !touch.isInProgress();
    PointerEventData& data = PointerData(touch.touchId);
    data.isTouch = true;
    data.isTrackedDevice = false;
    // A finger that has just landed has no earlier position to measure from.
    data.delta = began ? Vector2{} : touch.screenPosition - data.position;
    data.position = touch.screenPosition;
    std::vector<RaycastResult> results;
    es->RaycastAll(data, results);
    data.pointerCurrentRaycast = results.empty() ? RaycastResult{} : results.front();
    // A touch the system took away releases what it pressed without clicking it.
    if (touch.phase == TouchPhase::Canceled) data.eligibleForClick = false;
    ProcessPointer(data, began, lifted);
    if (lifted) {
      // A lifted finger is over nothing any more.
      HandlePointerExitAndEnter(data, nullptr);
      // Ends the life of data, so nothing may use it afterwards; a later touch with this id starts
      // with fresh state.
      pointers_.erase(touch.touchId);
    }
  }
}

void BaseInputModule::SendUpdateToSelected() {
  EventSystem* es = eventSystem();
  if (!es) return;
  GameObject* selected = es->currentSelectedGameObject();
  if (!selected) return;
  BaseEventData data;
  data.eventSystem = es;
  ExecuteEvents::Execute<IUpdateSelectedHandler>(selected, [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(data); });
}

void StandaloneInputModule::Process() {
  // Runs before the pointers, so this frame's keys reach the current selection before a press can
  // change it.
  SendUpdateToSelected();
  ProcessMouse();
  ProcessTouches();
}

// Ids are kept by component, so an interactor that is not a component, or that Process has not met
// yet, has no pointer.
const PointerEventData* XRUIInputModule::TrackedPointer(const IUIInteractor& interactor) const {
  auto* component = dynamic_cast<const Component*>(&interactor);
  if (!component) return nullptr;
  auto it = ids_.find(KeyOf(*component));
  if (it == ids_.end()) return nullptr;
  auto p = pointers_.find(it->second);
  return p == pointers_.end() ? nullptr : &p->second;
}

void XRUIInputModule::Process() {
  SendUpdateToSelected();
  if (enableMouseInput) ProcessMouse();
  if (enableTouchInput) ProcessTouches();
  EventSystem* es = eventSystem();
  if (!es) return;

  // Inactive interactors are not entered here, so the loop at the end drops their pointers as it
  // does those of vanished ones.
  std::set<int> seen;
  for (IUIInteractor* interactor : player().FindObjectsOfType<IUIInteractor>()) {
    auto* component = dynamic_cast<Component*>(interactor);
    if (!component || !component->isActiveAndEnabled()) continue;
    auto [it, added] = ids_.try_emplace(KeyOf(*component), 0);
    if (added) it->second = nextId_++;
    const int id = it->second;
    seen.insert(id);

    TrackedDeviceModel model;
    if (!interactor->UpdateUIModel(model)) {
      // Forgetting the held state means that a select still held when the interactor points at UI
      // again counts as a new press. The id itself is kept, since it is already in seen.
      heldSelect_.erase(id);
      ForgetPointer(id);
      interactor->OnUIRaycast(RaycastResult{}, PointerData(id));
      continue;
    }
    PointerEventData& data = PointerData(id);
    const bool wasSelect = heldSelect_.count(id) > 0;
    data.isTrackedDevice = true;
    // A unit direction makes distances along the ray comparable with maxDistance.
    data.ray = {model.ray.origin, model.ray.direction.normalized()};
    data.maxDistance = model.maxDistance;
    data.raycastMask = model.raycastMask;

    std::vector<RaycastResult> results;
    es->RaycastAll(data, results);
    std::erase_if(results, [&](const RaycastResult& r) { return r.distance > model.maxDistance; });
    RaycastHit hit;
    if (Physics::Raycast(data.ray.origin, data.ray.direction, hit, model.maxDistance, model.raycastMask)) {
      RaycastResult r;
      r.gameObject = Ref<GameObject>(&hit.collider->gameObject());
      r.collider = hit.collider;
      r.distance = hit.distance;
      r.worldPosition = hit.point;
      r.worldNormal = hit.normal;
      // The scene hit competes with the UI results under the same ordering. Added last and sorted
      // stably, it stays behind a UI result that ranks equal.
      results.push_back(r);
      std::stable_sort(results.begin(), results.end(), EventSystem::Better);
    }
    data.pointerCurrentRaycast = results.empty() ? RaycastResult{} : results.front();
    // A ray has no screen position of its own, so its hit point is projected through a camera.
    // With no hit or no camera the last position stays and delta is zero.
    Vector2 position = data.position;
    if (data.pointerCurrentRaycast.isValid()) {
      Camera* camera = data.enterEventCamera();
      if (!camera) camera = Camera::main();
      if (camera) {
        Vector3 s = camera->WorldToScreenPoint(data.pointerCurrentRaycast.worldPosition);
        position = {s.x, s.y};
      }
      data.pointerCurrentRaycast.screenPosition = position;
    }
    data.delta = position - data.position;
    data.position = position;

    // Compares the held state with that of the previous call: select going false, true, true,
    // false gives a press at the second and a release at the fourth.
    const bool pressed = model.select && !wasSelect;
    const bool released = !model.select && wasSelect;
    if (model.select)
      heldSelect_.insert(id);
    else
      heldSelect_.erase(id);
    ProcessPointer(data, pressed, released);
    interactor->OnUIRaycast(data.pointerCurrentRaycast, data);
  }
  // Interactors that went away: their pointers leave what they were over.
  for (auto it = ids_.begin(); it != ids_.end();) {
    if (seen.count(it->second)) {
      ++it;
      continue;
    }
    // The pointer is released before its id is erased, and erase returns the next entry to go on
    // from. An interactor that comes back gets a new number, as nextId_ only rises.
    heldSelect_.erase(it->second);
    ForgetPointer(it->second);
    it = ids_.erase(it);
  }
}

}  // namespace engine::ui
