#include "platform/ui/EventSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/RectTransform.h"

namespace engine::ui {

Camera* PointerEventData::enterEventCamera() const {
  auto* m = pointerCurrentRaycast.module.get();
  return m ? m->eventCamera() : nullptr;
}

Camera* PointerEventData::pressEventCamera() const {
  auto* m = pointerPressRaycast.module.get();
  return m ? m->eventCamera() : nullptr;
}

bool PointerEventData::LocalPointOn(const RectTransform& element, Vector2& local) const {
  Ray r = ray;
  if (!isTrackedDevice) {
    Camera* camera = pressEventCamera();
    if (!camera) camera = enterEventCamera();
    if (!camera) {
      // An overlay canvas: the screen is its world.
      Vector3 p = element.localToWorldMatrix().inverse().MultiplyPoint({position.x, position.y, 0});
      local = {p.x, p.y};
      return true;
    }
    r = camera->ScreenPointToRay(position);
  }
  Matrix4x4 toLocal = element.localToWorldMatrix().inverse();
  Vector3 o = toLocal.MultiplyPoint(r.origin);
  Vector3 d = toLocal.MultiplyVector(r.direction);
  if (std::fabs(d.z) < 1e-9f) return false;
  float t = -o.z / d.z;
  local = {o.x + d.x * t, o.y + d.y * t};
  return true;
}

EventSystem* EventSystem::current() {
  for (EventSystem* es : Player::Current().FindObjectsOfType<EventSystem>())
    if (es->isActiveAndEnabled()) return es;
  return nullptr;
}

void EventSystem::SetSelectedGameObject(GameObject* selected) {
  if (selecting_) return;  // a select or deselect handler asked again: the first change stands
  if (selected == selected_.get()) return;
  selecting_ = true;
  BaseEventData data;
  data.eventSystem = this;
  if (GameObject* old = selected_.get())
    ExecuteEvents::Execute<IDeselectHandler>(old, [&](IDeselectHandler& h) { h.OnDeselect(data); });
  selected_ = Ref<GameObject>(selected);
  if (selected) ExecuteEvents::Execute<ISelectHandler>(selected, [&](ISelectHandler& h) { h.OnSelect(data); });
  selecting_ = false;
}

bool EventSystem::Better(const RaycastResult& a, const RaycastResult& b) {
  constexpr float kSameDistance = 1e-4f;
  if (std::fabs(a.distance - b.distance) > kSameDistance) return a.distance < b.distance;
  if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
  if (a.depth != b.depth) return a.depth > b.depth;
  // A collider at the same distance as a graphic stands in front of it.
  return static_cast<bool>(a.collider) && !b.collider;
}

void EventSystem::RaycastAll(PointerEventData& eventData, std::vector<RaycastResult>& results) {
  results.clear();
  eventData.eventSystem = this;
  Player& owner = player();
  if (raycasting_) {
    // Asked again from inside a raycaster: a walk of its own, leaving the kept lists alone.
    std::vector<BaseRaycaster*> active;
    for (BaseRaycaster* r : owner.FindObjectsOfType<BaseRaycaster>())
      if (r->isActiveAndEnabled()) active.push_back(r);
    for (BaseRaycaster* r : active)
      if (r->isActiveAndEnabled()) r->Raycast(eventData, results);
    std::stable_sort(results.begin(), results.end(), Better);
    return;
  }
  if (activeTree_ != owner.treeVersion() || activeSteps_ != owner.stepsVersion()) {
    active_.clear();
    for (BaseRaycaster* r : owner.FindObjectsOfType<BaseRaycaster>())
      if (r->isActiveAndEnabled()) active_.push_back(r);
    culls_.assign(active_.size(), RayCull{});
    for (std::size_t i = 0; i < active_.size(); ++i) active_[i]->FillCull(culls_[i]);
    activeTree_ = owner.treeVersion();
    activeSteps_ = owner.stepsVersion();
  }
  const std::uint64_t tree = activeTree_, steps = activeSteps_;
  const std::uint64_t writes = rectLayoutWrites.load(std::memory_order_relaxed);
  // The canvases and their transforms are far apart in memory and each record reads its own: ask
  // for them all at once (a hint only; the transform's change counts sit at its end).
  for (const RayCull& cull : culls_)
    if (cull.canvas) {
      __builtin_prefetch(&cull.canvas->renderMode);
      __builtin_prefetch(reinterpret_cast<const char*>(cull.space) + sizeof(Transform) - 1);
    }
  struct Walking {
    bool& flag;
    ~Walking() { flag = false; }
  } walking{raycasting_ = true};
  for (std::size_t i = 0; i < active_.size(); ++i) {
    const bool same = owner.treeVersion() == tree && owner.stepsVersion() == steps;
    CullVerdict verdict = CullVerdict::Ask;
    if (same && culls_[i].canvas) {
      if (!eventData.isTrackedDevice) continue;  // only tracked rays meet what a record stands for
      verdict = CullFor(culls_[i], writes, eventData.ray, eventData.maxDistance);
      if (verdict == CullVerdict::PassBy) continue;
    }
    BaseRaycaster* r = active_[i];
    // A raycaster that switched another off or changed the tree leaves the rest to live checks.
    if (!same && !r->isActiveAndEnabled()) continue;
    r->Raycast(eventData, results);
    if (verdict == CullVerdict::Stale && owner.treeVersion() == tree && owner.stepsVersion() == steps)
      r->FillCull(culls_[i]);
  }
  std::stable_sort(results.begin(), results.end(), Better);
}

BaseInputModule* EventSystem::currentInputModule() const { return current_.get(); }

bool EventSystem::IsHovered(const GameObject& go) const {
  BaseInputModule* m = current_.get();
  return m && m->IsHovered(go);
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  BaseInputModule* m = current_.get();
  return m && m->IsPointerOverGameObject(pointerId);
}

void EventSystem::Update() {
  if (current() != this) return;  // a second event system stays idle
  // The first module on this object that wants to run processes the frame.
  BaseInputModule* chosen = nullptr;
  for (BaseInputModule* m : gameObject().GetComponents<BaseInputModule>())
    if (m->ShouldActivateModule()) {
      chosen = m;
      break;
    }
  BaseInputModule* previous = current_.get();
  if (chosen != previous) {
    if (previous) previous->DeactivateModule();
    current_ = Ref<BaseInputModule>(chosen);
    if (chosen) chosen->ActivateModule();
  }
  if (chosen) chosen->Process();
}

void EventSystem::OnDisable() {
  if (BaseInputModule* m = current_.get()) m->DeactivateModule();
  current_.reset();
}

}  // namespace engine::ui
