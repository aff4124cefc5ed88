#pragma once
// Local gaze feedback of the shared room's panels: CalloutGazeController tells when the user
// faces an object; UIComponentToggler fades a world-space panel in while the user faces it from
// near enough and out when the user looks away or walks off.
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Transform.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace engine::ui {
class CanvasGroup;
}

namespace XRMultiplayer {

class TooltipUI;

class CalloutGazeController : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> m_GazeTransform;
  float m_FacingThreshold = 0.85f;
  engine::Event<> m_FacingEntered;
  engine::Event<> m_FacingExited;
  float m_LargeMovementDistanceThreshold = 0.05f;
  float m_LargeMovementCoolDownTime = 0.25f;
  bool m_UseDistanceThreshold = false;
  float m_MaxDistanceThreshold = 10;

  bool isFacing() const { return m_IsFacing; }
  void CheckPointerExit();
  void FacingEntered();
  void FacingExited();

 protected:
  void Start() override;
  void Update() override { GazeStep(); }
  virtual void GazeStep();
  float Facing() const;  // the cosine between the gaze and the direction to the object

 private:
  bool m_IsFacing = false;
  float m_LargeMovementCoolDown = 0;
  engine::Vector3 m_LastPosition;
};

class UIComponentToggler : public CalloutGazeController {
 public:
  engine::Ref<engine::ui::CanvasGroup> m_CanvasGroup;
  engine::Ref<TooltipUI> m_TooltipUI;
  float m_FadeDuration = 0.25f;
  engine::Vector2 m_MinMaxThresholdDistance{2, 5};
  engine::Vector2 m_MinMaxFacingThreshold{0.8f, 0.995f};
  float m_MaxRenderingDistance = 15;
  std::vector<engine::Ref<engine::Behaviour>> m_ComponentsToToggle;
  std::vector<engine::Ref<engine::GameObject>> m_ObjectsToToggle;
  bool m_StartHidden = true;
  bool m_DisableCanvasGroupObject = false;

  float fadeValue() const { return m_FloatFadeTweenableVariable; }
  bool hidden() const { return m_Hidden; }
  void ToggleFade(bool hide);
  void ToggleFade() { ToggleFade(!m_Hidden); }
  void ToggleShow(bool show);
  void ToggleComponents(bool show);
  void UpdateFade(float value);
  void CompleteFade();
  void FindRendererReferences();

 protected:
  void Start() override;
  void GazeStep() override;

 private:
  engine::Routine Fade(float from, float to);
  float m_FloatFadeTweenableVariable = 0;
  bool m_Hidden = false;
  bool m_InRange = false;
  engine::RoutineHandle m_FadeRoutine;
  engine::ScopedConnection entered_, exited_;
};

}  // namespace XRMultiplayer
