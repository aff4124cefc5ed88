/*
 * Declares four components that keep a wanted state apart from the shown one. Input or gaze events
 * set the wanted state, and per-frame steps or routines bring the shown values towards it.
 * UIComponentToggler extends CalloutGazeController by overriding GazeStep and listening to the
 * inherited events, so the base decides when and the subclass decides what is shown. AnchorVisuals
 * and XRPokeFollowAffordanceFill stand alone, the first driven by calls from outside and the
 * second by poke data.
 */
#pragma once
// Local gaze feedback of the shared room's panels: CalloutGazeController tells when the user
// faces an object; UIComponentToggler fades a world-space panel in while the user faces it from
// near enough and out when the user looks away or walks off; AnchorVisuals raises a teleport
// anchor's arrow while something points at it; XRPokeFollowAffordanceFill moves a pressable
// button's face with the poking finger and fills a bar with the poke strength.
#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Transform.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace engine {
class Animation;
}
namespace engine::ui {
class CanvasGroup;
class RectTransform;
}
namespace engine::xr {
class XRPokeFilter;
struct PokeStateData;
}

namespace XRMultiplayer {

class TooltipUI;

class CalloutGazeController : public engine::Behaviour {
 public:
  // May be set in the scene; when empty, Start takes the main camera's transform.
  engine::Ref<engine::Transform> m_GazeTransform;
  // A cosine, so a higher value means a narrower cone: 0.85 is about 32 degrees off the gaze
  // direction.
  float m_FacingThreshold = 0.85f;
  engine::Event<> m_FacingEntered;
  engine::Event<> m_FacingExited;
  float m_LargeMovementDistanceThreshold = 0.05f;
  // Seconds without a large movement before facing is judged again.
  float m_LargeMovementCoolDownTime = 0.25f;
  bool m_UseDistanceThreshold = false;
  // Read only while m_UseDistanceThreshold is on.
  float m_MaxDistanceThreshold = 10;

  bool isFacing() const { return m_IsFacing; }
  void CheckPointerExit();
  void FacingEntered();
  void FacingExited();

 protected:
  void Start() override;
  // Subclasses extend GazeStep rather than Update, and must call the base version to keep the
  // facing events coming.
  void Update() override { GazeStep(); }
  virtual void GazeStep();
  float Facing() const;  // the cosine between the gaze and the direction to the object

 private:
  bool m_IsFacing = false;
  float m_LargeMovementCoolDown = 0;
  // The position at the previous step, from which the movement per step is measured.
  engine::Vector3 m_LastPosition;
};

class UIComponentToggler : public CalloutGazeController {
 public:
  engine::Ref<engine::ui::CanvasGroup> m_CanvasGroup;
  engine::Ref<TooltipUI> m_TooltipUI;
  float m_FadeDuration = 0.25f;
  // x is the near and y the far distance between which the facing threshold is blended.
  engine::Vector2 m_MinMaxThresholdDistance{2, 5};
  // The thresholds at those near and far distances: a close panel accepts a loose glance of about
  // 37 degrees, a distant one needs the gaze within about 6 degrees.
  engine::Vector2 m_MinMaxFacingThreshold{0.8f, 0.995f};
  // Beyond this distance the panel fades out even if it is still being faced.
  float m_MaxRenderingDistance = 15;
  // Switched on before a fade-in and off after a completed fade-out; FindRendererReferences
  // replaces this list but leaves m_ObjectsToToggle alone.
  std::vector<engine::Ref<engine::Behaviour>> m_ComponentsToToggle;
  std::vector<engine::Ref<engine::GameObject>> m_ObjectsToToggle;
  bool m_StartHidden = true;
  bool m_DisableCanvasGroupObject = false;

  float fadeValue() const { return m_FloatFadeTweenableVariable; }
  bool hidden() const { return m_Hidden; }
  void ToggleFade(bool hide);
  // Flips the last requested state, not the visible one, so a call during a fade turns it round.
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
  // The alpha last reached, and the starting point of the next fade.
  float m_FloatFadeTweenableVariable = 0;
  bool m_Hidden = false;
  // While false the facing threshold is not updated; it turns true once the panel is within
  // m_MaxRenderingDistance.
  bool m_InRange = false;
  engine::RoutineHandle m_FadeRoutine;
  // Being members of the subclass, these are destroyed before the base class's events they are
  // connected to.
  engine::ScopedConnection entered_, exited_;
};

class AnchorVisuals : public engine::Behaviour {
 public:
  engine::Ref<engine::Animation> m_FadeAnimation;
  engine::Ref<engine::Transform> m_Arrow;
  float m_TargetArrowHeight = 1;
  float m_ArrowAnimationDuration = 0.2f;
  // The scene's easing, from 0..1 to 0..1; unset, linear.
  std::function<float(float)> m_AnimationCurve;

  engine::Vector3 arrowHeight() const { return m_ArrowHeight; }
  void OnAnchorEnter();
  void OnAnchorExit();
  void HideArrowOnTeleport();

 protected:
  void Start() override;
  void Update() override;

 private:
  void TweenArrow(float y);
  engine::Routine ArrowTween(engine::Vector3 from, engine::Vector3 to);
  engine::RoutineHandle m_ArrowTween;
  // A whole local position although only y is animated; Update writes it to the arrow each frame,
  // so a position set on the arrow elsewhere does not last.
  engine::Vector3 m_ArrowHeight;
  engine::Vector3 m_InitialArrowScale{1, 1, 1};
};

class XRPokeFollowAffordanceFill : public engine::Behaviour {
 public:
  engine::Ref<engine::Transform> m_PokeFollowTransform;
  engine::Ref<engine::ui::RectTransform> m_PokeFill;
  float m_PokeFillMaxSizeX = 0;
  float m_PokeFillMaxSizeY = 0;
  // A rate per second for closing the gap to the target, not a distance per second.
  float m_SmoothingSpeed = 8;
  bool m_ReturnToInitialPosition = true;
  bool m_ApplyIfChildIsTarget = true;
  bool m_ClampToMinDistance = false;
  float m_MinDistance = 0;
  bool m_ClampToMaxDistance = false;
  // Start limits this to the length of the rest position; a later set_maxDistance is taken as
  // given.
  float m_MaxDistance = 0;

  engine::Transform* pokeFollowTransform() const { return m_PokeFollowTransform.get(); }
  void set_pokeFollowTransform(engine::Transform* t) { m_PokeFollowTransform = engine::Ref(t); }
  float smoothingSpeed() const { return m_SmoothingSpeed; }
  void set_smoothingSpeed(float v) { m_SmoothingSpeed = v; }
  bool returnToInitialPosition() const { return m_ReturnToInitialPosition; }
  void set_returnToInitialPosition(bool v) { m_ReturnToInitialPosition = v; }
  bool applyIfChildIsTarget() const { return m_ApplyIfChildIsTarget; }
  void set_applyIfChildIsTarget(bool v) { m_ApplyIfChildIsTarget = v; }
  bool clampToMinDistance() const { return m_ClampToMinDistance; }
  void set_clampToMinDistance(bool v) { m_ClampToMinDistance = v; }
  float minDistance() const { return m_MinDistance; }
  void set_minDistance(float v) { m_MinDistance = v; }
  bool clampToMaxDistance() const { return m_ClampToMaxDistance; }
  void set_clampToMaxDistance(bool v) { m_ClampToMaxDistance = v; }
  float maxDistance() const { return m_MaxDistance; }
  void set_maxDistance(float v) { m_MaxDistance = v; }

  // The target values may run ahead of what is shown; pokeStrength() gives the smoothed value.
  engine::Vector3 followTarget() const { return m_FollowTarget; }
  float strengthTarget() const { return m_StrengthTarget; }
  float pokeStrength() const { return m_PokeStrengthTweenableVariable; }

  void OnPokeStateDataUpdated(const engine::xr::PokeStateData& data);
  void OnTransformTweenableVariableUpdated(engine::Vector3 position);
  void OnPokeStrengthChanged(float strength);

 protected:
  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::xr::XRPokeFilter> m_PokeDataProvider;
  // The smoothed local position, which trails m_FollowTarget.
  engine::Vector3 m_TransformTweenableVariable;
  engine::Vector3 m_FollowTarget;
  float m_PokeStrengthTweenableVariable = 0;
  float m_StrengthTarget = 0;
  std::vector<engine::ScopedConnection> m_BindingsGroup;
  // The follow transform's local position at Start, to which the button face returns when the poke
  // ends.
  engine::Vector3 m_InitialPosition;
  bool m_IsFirstFrame = false;
};

}  // namespace XRMultiplayer
