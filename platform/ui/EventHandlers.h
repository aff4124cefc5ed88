#pragma once
// The events a pointer and the selection send to UI objects, and the calls that deliver them:
// a component takes an event by deriving from its handler.
#include <type_traits>

#include "platform/core/GameObject.h"
#include "platform/ui/PointerEventData.h"

namespace engine::ui {

struct IEventSystemHandler {
  virtual ~IEventSystemHandler() = default;
};
struct IPointerEnterHandler : virtual IEventSystemHandler {
  virtual void OnPointerEnter(PointerEventData& eventData) = 0;
};
struct IPointerExitHandler : virtual IEventSystemHandler {
  virtual void OnPointerExit(PointerEventData& eventData) = 0;
};
struct IPointerDownHandler : virtual IEventSystemHandler {
  virtual void OnPointerDown(PointerEventData& eventData) = 0;
};
struct IPointerUpHandler : virtual IEventSystemHandler {
  virtual void OnPointerUp(PointerEventData& eventData) = 0;
};
struct IPointerClickHandler : virtual IEventSystemHandler {
  virtual void OnPointerClick(PointerEventData& eventData) = 0;
};
struct IInitializePotentialDragHandler : virtual IEventSystemHandler {
  virtual void OnInitializePotentialDrag(PointerEventData& eventData) = 0;
};
struct IBeginDragHandler : virtual IEventSystemHandler {
  virtual void OnBeginDrag(PointerEventData& eventData) = 0;
};
struct IDragHandler : virtual IEventSystemHandler {
  virtual void OnDrag(PointerEventData& eventData) = 0;
};
struct IEndDragHandler : virtual IEventSystemHandler {
  virtual void OnEndDrag(PointerEventData& eventData) = 0;
};
struct ISelectHandler : virtual IEventSystemHandler {
  virtual void OnSelect(BaseEventData& eventData) = 0;
};
struct IDeselectHandler : virtual IEventSystemHandler {
  virtual void OnDeselect(BaseEventData& eventData) = 0;
};
// Sent every frame to the selected object (an input field reads the keyboard there).
struct IUpdateSelectedHandler : virtual IEventSystemHandler {
  virtual void OnUpdateSelected(BaseEventData& eventData) = 0;
};

namespace ExecuteEvents {

// Whether the object has an active, enabled component taking the event.
template <class Handler>
bool CanHandle(const GameObject& go) {
  for (const auto& c : go.components())
    if (c->alive() && c->isActiveAndEnabled() && dynamic_cast<Handler*>(c.get())) return true;
  return false;
}

// Sends the event to every such component of the object; true when one took it.
template <class Handler, class F>
bool Execute(GameObject* go, F&& call) {
  if (!go || !go->alive()) return false;
  std::vector<Handler*> handlers;
  for (const auto& c : go->components())
    if (c->alive() && c->isActiveAndEnabled())
      if (auto* h = dynamic_cast<Handler*>(c.get())) handlers.push_back(h);
  for (Handler* h : handlers) call(*h);
  return !handlers.empty();
}

// The object itself or its nearest ancestor that takes the event; null when none does.
template <class Handler>
GameObject* GetEventHandler(GameObject* go) {
  for (Transform* t = go ? &go->transform() : nullptr; t; t = t->parent())
    if (CanHandle<Handler>(t->gameObject())) return &t->gameObject();
  return nullptr;
}

// Sends the event to the first object up the hierarchy that takes it; that object, or null.
template <class Handler, class F>
GameObject* ExecuteHierarchy(GameObject* go, F&& call) {
  GameObject* target = GetEventHandler<Handler>(go);
  if (target) Execute<Handler>(target, call);
  return target;
}

}  // namespace ExecuteEvents

}  // namespace engine::ui
