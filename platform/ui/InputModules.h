#pragma once
// Input modules: what turns the mouse, the keyboard, the touch screen and tracked devices into
// UI events.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/core/Component.h"
#include "platform/ui/EventSystem.h"

namespace engine::ui {

// A tracked device's ray as its interactor describes it each frame.
struct TrackedDeviceModel {
  Ray ray;
  float maxDistance = 10;
  int raycastMask = -1;
  bool select = false;  // the UI press is held
};

// Implemented by what points at UI from the scene (ray and near-far interactors).
class IUIInteractor {
 public:
  virtual ~IUIInteractor() = default;
  // Fills this frame's ray and press; false while the interactor does not point at UI.
  virtual bool UpdateUIModel(TrackedDeviceModel& model) = 0;
  // What the module found along the ray this frame (an invalid result when nothing).
  virtual void OnUIRaycast(const RaycastResult& current, const PointerEventData& eventData) = 0;
};

class BaseInputModule : public Behaviour {
 public:
  virtual void Process() = 0;
  virtual bool ShouldActivateModule() const { return isActiveAndEnabled(); }
  virtual void ActivateModule() {}
  virtual void DeactivateModule();
  // Whether a pointer of this module is over the object (or one of its children).
  bool IsHovered(const GameObject& go) const;
  bool IsPointerOverGameObject(int pointerId) const;

 protected:
  EventSystem* eventSystem() const { return GetComponent<EventSystem>(); }
  PointerEventData& PointerData(int pointerId);
  void ForgetPointer(int pointerId);
  // Enter and exit events from the object the pointer was over to the new one.
  void HandlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter);
  // Press, release and drag for a pointer whose current raycast is set.
  void ProcessPointer(PointerEventData& data, bool pressed, bool released);
  void ProcessMouse();
  // Every finger is a pointer of its own (its touch id): down when it touches, up (and out of
  // what it was over) when it lifts.
  void ProcessTouches();
  void SendUpdateToSelected();

  std::map<int, PointerEventData> pointers_;

 private:
  void ProcessPress(PointerEventData& data);
  void ProcessRelease(PointerEventData& data);
  void ProcessDrag(PointerEventData& data);
  bool PastDragThreshold(const PointerEventData& data) const;
};

// The mouse, the touch screen and the keyboard.
class StandaloneInputModule : public BaseInputModule {
 public:
  void Process() override;
};

// Tracked devices (every interactor that points at UI), and the mouse, touch screen and keyboard
// as well.
class XRUIInputModule : public BaseInputModule {
 public:
  bool enableMouseInput = true;
  bool enableTouchInput = true;
  void Process() override;
  // The tracked pointer of an interactor, when it has one.
  const PointerEventData* TrackedPointer(const IUIInteractor& interactor) const;

 private:
  std::map<std::uint64_t, int> ids_;  // pointer ids by interactor
  std::set<int> heldSelect_;          // pointers whose press is held
  int nextId_ = 1000;
};

}  // namespace engine::ui
