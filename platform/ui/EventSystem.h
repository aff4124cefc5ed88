#pragma once
// The UI event system: each frame its active input module turns pointers (the mouse, tracked
// devices' rays) into raycasts through the scene's raycasters and sends enter, exit, down,
// up, click and drag events to what they hit; it keeps the selected object, which gets the
// keyboard.
#include <cstdint>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/ui/EventHandlers.h"

namespace engine::ui {

class BaseInputModule;
class Canvas;

// What the event system keeps of a raycaster that only tracked rays can meet, to pass it by
// for a ray that misses the box of all it could hit, without reading the raycaster itself.
// The box lies in the space of a world-space root canvas; it holds while the canvas stays in
// world space, nothing below its transform and no rectangle of the process changed. The canvas
// may move: the matrix into its space is taken again when its pose version grew.
struct RayCull {
  const Canvas* canvas = nullptr;  // null: no record, the raycaster is asked
  const Transform* space = nullptr;
  bool meetsNothing = false;       // no graphic at all: every ray passes it by
  std::uint64_t below = 0, layoutWrites = 0, pose = 0;
  Matrix4x4 toSpace;
  Vector3 min, max;
};

// Finds what a pointer is over; one per canvas (graphics), or any other source.
class BaseRaycaster : public Behaviour {
 public:
  virtual void Raycast(PointerEventData& eventData, std::vector<RaycastResult>& results) = 0;
  // The camera the raycaster sees through (world canvases and screen pointers); may be null.
  virtual Camera* eventCamera() const { return nullptr; }
  // Fills the record that lets the event system pass this raycaster by (canvas null: none).
  virtual void FillCull(RayCull& cull) const { cull = {}; }
};

class EventSystem : public Behaviour {
 public:
  // The current player's: the first active and enabled one; null when the scene has none.
  static EventSystem* current();

  int pixelDragThreshold = 10;

  GameObject* currentSelectedGameObject() const { return selected_.get(); }
  // Sends deselect to the old selection and select to the new one.
  void SetSelectedGameObject(GameObject* selected);
  bool alreadySelecting() const { return selecting_; }

  // Every raycaster's hits for the pointer, best first: nearer first; at the same distance
  // the higher sorting order, then what is drawn on top.
  void RaycastAll(PointerEventData& eventData, std::vector<RaycastResult>& results);
  static bool Better(const RaycastResult& a, const RaycastResult& b);

  // The module that processed the last frame.
  BaseInputModule* currentInputModule() const;
  // Whether any pointer of the current module is over the object.
  bool IsHovered(const GameObject& go) const;
  // Whether the mouse (or a given pointer) is over a UI object.
  bool IsPointerOverGameObject(int pointerId = -1) const;

  // The last click any module delivered, and the frame it came in.
  Ref<GameObject> lastClicked;
  int lastClickFrame = -1;

 protected:
  void Update() override;
  void OnDisable() override;

 private:
  Ref<GameObject> selected_;
  Ref<BaseInputModule> current_;
  bool selecting_ = false;
  // The raycasters that are active and enabled, as of one version of the tree and of the
  // components' switches: every pointer of every frame asks for them.
  std::vector<BaseRaycaster*> active_;
  std::vector<RayCull> culls_;  // one per active raycaster
  std::uint64_t activeTree_ = ~std::uint64_t{0}, activeSteps_ = ~std::uint64_t{0};
  bool raycasting_ = false;  // walking the kept list (a raycaster may ask again from inside)
};

}  // namespace engine::ui
