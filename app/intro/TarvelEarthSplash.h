#pragma once
// The flat Earth splash board, and the completion half of the intro-done signal
// (app-wide state, one per player). The board runs only where a scene places it and
// gives way to the Earth-arrival intro.
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace engine {
class Camera;
namespace ui {
class RawImage;
class Text;
}  // namespace ui
}  // namespace engine

namespace Tarvel::UI {

class TarvelEarthSplash : public engine::Behaviour {
 public:
  float holdSeconds = 5.2f;
  float boardDistance = 2;

  static bool IsComplete();
  static void MarkComplete();
  static void ResetFlag();
  static engine::Signal<>& Completed();

 protected:
  void Start() override;
  void LateUpdate() override;
  // Throws on failure; the board then finishes at once.
  virtual void BuildBoard();

 private:
  engine::Routine Run();
  void FinishBoard();
  static engine::Camera* ResolveCamera();
  static engine::Quaternion FlatLook(engine::Vector3 forward);

  engine::Ref<engine::GameObject> _follow;
  engine::Ref<engine::ui::RawImage> _bg;
  engine::Ref<engine::ui::Text> _title;
  engine::Ref<engine::ui::Text> _subtitle;
  engine::Ref<engine::ui::Text> _tag;
  float _t = 0;
};

}  // namespace Tarvel::UI
