/*
 * Turns gaze, pointer and poke input into smoothed visual feedback. For panels, the per-frame
 * GazeStep compares a cosine with a threshold and raises the entered and exited events, and
 * UIComponentToggler listens to its own inherited events to start a fade routine. The anchor arrow
 * works in two stages: a routine changes a stored height and Update writes it to the transform.
 * The poke button is alike: the poke callback only sets targets, and LateUpdate moves the shown
 * values towards them. Start must run first in each class, as it captures the references or rest
 * values that later steps use.
 */
#include "app/shared_space/GazeFadedPanel.h"

#include <algorithm>

#include "app/multiplayer/UiHelpers.h"
#include "app/multiplayer/Utils.h"
#include "platform/core/Animation.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/Poke.h"

namespace XRMultiplayer {

using engine::Vector3;

void CalloutGazeController::Start() {
  if (!m_GazeTransform)
    if (engine::Camera* main = engine::Camera::main()) m_GazeTransform = engine::Ref(&main->transform());
}

float CalloutGazeController::Facing() const {
  const engine::Transform* gaze = m_GazeTransform.get();
  if (!gaze) return 0;
  // The dot product of two unit vectors is the cosine of the angle between them: 1 is straight
  // ahead, 0 is at right angles. Closer than 0.00001 there is no usable direction, so the zero
  // vector makes the result 0.
  Vector3 to = transform().position() - gaze->position();
  Vector3 direction = to.magnitude() <= 0.00001f ? Vector3{} : to.normalized();
  return Vector3::Dot(direction, gaze->forward());
}

void CalloutGazeController::GazeStep() {
  const Vector3 now = transform().position();
  // The threshold is a distance per step, not a speed. A jump ends the facing state at once and
  // restarts the cool-down, so an object being carried or thrown cannot count as faced until it
  // has moved little for m_LargeMovementCoolDownTime.
  if ((now - m_LastPosition).magnitude() > m_LargeMovementDistanceThreshold) {
    m_LargeMovementCoolDown = 0;
    FacingExited();
  }
  m_LargeMovementCoolDown += static_cast<float>(player().frameTime().deltaTime);
  m_LastPosition = now;
  if (m_LargeMovementCoolDown < m_LargeMovementCoolDownTime) return;
  const engine::Transform* gaze = m_GazeTransform.get();
  if (!gaze) return;
  if (m_UseDistanceThreshold && (now - gaze->position()).magnitude() > m_MaxDistanceThreshold) {
    if (m_IsFacing) FacingExited();
    return;
  }
  const float dot = Facing();
  // Both comparisons are strict, so a value exactly on the threshold keeps the present state, and
  // each event fires only on a change of state here.
  if (dot > m_FacingThreshold && !m_IsFacing) FacingEntered();
  else if (dot < m_FacingThreshold && m_IsFacing) FacingExited();
}

void CalloutGazeController::CheckPointerExit() {
  const engine::Transform* gaze = m_GazeTransform.get();
  const bool tooFar = gaze && m_UseDistanceThreshold &&
                      (transform().position() - gaze->position()).magnitude() > m_MaxDistanceThreshold;
  // Without a gaze transform Facing() is 0, which is below any positive threshold, so the exit
  // fires.
  if (Facing() < m_FacingThreshold || tooFar) FacingExited();
}

void CalloutGazeController::FacingEntered() {
  m_IsFacing = true;
  m_FacingEntered.Invoke();
}

void CalloutGazeController::FacingExited() {
  m_IsFacing = false;
  m_FacingExited.Invoke();
}

// ---------------------------------------------------------------- the faded panel

void UIComponentToggler::Start() {
  // The base Start comes first because it finds the gaze transform that GazeStep measures from.
  CalloutGazeController::Start();
  if (!m_CanvasGroup) m_CanvasGroup = engine::Ref(GetComponentInChildren<engine::ui::CanvasGroup>(true));
  if (!m_TooltipUI) m_TooltipUI = engine::Ref(GetComponentInChildren<TooltipUI>(true));
  // Replaces whatever the scene set; it holds until the panel is in range, when GazeStep works the
  // threshold out from the distance.
  m_FacingThreshold = 0.98f;
  entered_ = m_FacingEntered.AddScopedListener([this] { ToggleFade(false); });
  exited_ = m_FacingExited.AddScopedListener([this] { ToggleFade(true); });
  // The fade value starts at 0, so this fade runs from 0 to 0: it holds the alpha at 0 for
  // m_FadeDuration and then switches the components off.
  if (m_StartHidden) ToggleFade(true);
}

void UIComponentToggler::GazeStep() {
  // The base step judges facing with the threshold left by the previous step; the new one worked
  // out below counts from the next step on.
  CalloutGazeController::GazeStep();
  const engine::Transform* gaze = m_GazeTransform.get();
  if (!gaze) return;
  const float d = (transform().position() - gaze->position()).magnitude();
  if (m_InRange) {
    const Vector3 range{m_MinMaxThresholdDistance.x, m_MinMaxThresholdDistance.y, 0};
    const float span = range.y - range.x;
    // Maps the distance to 0..1 and then to a threshold. With the defaults, d = 3.5 gives t = (3.5
    // - 2) / 3 = 0.5 and a threshold of 0.8 + 0.195 * 0.5 = 0.8975. An empty or reversed range
    // gives t = 0, which also avoids a division by zero.
    const float t = span > 0 ? (std::clamp(d, range.x, range.y) - range.x) / span : 0;
    m_FacingThreshold = m_MinMaxFacingThreshold.x + (m_MinMaxFacingThreshold.y - m_MinMaxFacingThreshold.x) * t;
    if (d > m_MaxRenderingDistance) {
      m_InRange = false;
      ToggleFade(true);
    }
  } else if (d <= m_MaxRenderingDistance) {
    m_InRange = true;
  }
}

void UIComponentToggler::ToggleShow(bool show) {
  if (show) m_FacingEntered.Invoke();
  else CheckPointerExit();
}

void UIComponentToggler::ToggleFade(bool hide) {
  m_Hidden = hide;
  // Components must be on before a fade-in can be seen; for a fade-out they stay on until
  // CompleteFade.
  if (!hide) ToggleComponents(true);
  // Two running fades would both write the same fade value, so the old one is stopped first. The
  // new one starts from the value reached so far, which avoids a jump when the direction turns
  // midway.
  if (m_FadeRoutine.running()) StopRoutine(m_FadeRoutine);
  if (isActiveAndEnabled()) m_FadeRoutine = StartRoutine(Fade(m_FloatFadeTweenableVariable, hide ? 0.0f : 1.0f));
}

engine::Routine UIComponentToggler::Fade(float from, float to) {
  float elapsed = 0;
  // With the default 0.25 s, a fade from 0 to 1 stands at 0.4 after 0.1 s. The full duration is
  // used however small the remaining change is, and a duration of 0 goes straight to the end
  // value.
  while (m_FadeDuration > 0 && elapsed < m_FadeDuration) {
    m_FloatFadeTweenableVariable = from + (to - from) * (elapsed / m_FadeDuration);
    UpdateFade(m_FloatFadeTweenableVariable);
    co_await engine::NextFrame{};
    elapsed += static_cast<float>(player().frameTime().deltaTime);
  }
  // Sets the end value exactly, since the loop stops short of it and CompleteFade tests for 0.
  m_FloatFadeTweenableVariable = to;
  UpdateFade(to);
  CompleteFade();
}

void UIComponentToggler::UpdateFade(float value) {
  if (auto* group = m_CanvasGroup.get()) group->alpha = value;
}

void UIComponentToggler::CompleteFade() {
  if (m_FloatFadeTweenableVariable <= 0) ToggleComponents(false);
}

void UIComponentToggler::ToggleComponents(bool show) {
  for (auto& c : m_ComponentsToToggle) {
    if (auto* b = c.get()) b->set_enabled(show);
    else Utils::Log("Component Toggler is missing references", 1);
  }
  for (auto& o : m_ObjectsToToggle) {
    if (auto* go = o.get()) go->SetActive(show);
    else Utils::Log("Component Toggler is missing references", 1);
  }
  if (m_DisableCanvasGroupObject) {
    if (auto* group = m_CanvasGroup.get()) group->gameObject().SetActive(show);
    else Utils::Log("Component Toggler is missing references", 1);
  }
  if (!show)
    if (auto* tooltip = m_TooltipUI.get()) tooltip->ResetTooltip();
}

void UIComponentToggler::FindRendererReferences() {
  m_ComponentsToToggle.clear();
  for (auto* image : gameObject().GetComponentsInChildren<engine::ui::Image>(true)) m_ComponentsToToggle.emplace_back(image);
  for (auto* text : gameObject().GetComponentsInChildren<engine::ui::Text>(true)) m_ComponentsToToggle.emplace_back(text);
}

}  // namespace XRMultiplayer

namespace XRMultiplayer {

// ---------------------------------------------------------------- anchor arrow

void AnchorVisuals::Start() {
  if (auto* fade = m_FadeAnimation.get()) fade->Play(1, 0);
  // Kept so that OnAnchorEnter can bring back the arrow after HideArrowOnTeleport has set its
  // scale to zero.
  if (auto* arrow = m_Arrow.get()) m_InitialArrowScale = arrow->localScale();
}

void AnchorVisuals::Update() {
  if (auto* arrow = m_Arrow.get()) arrow->set_localPosition(m_ArrowHeight);
}

void AnchorVisuals::OnAnchorEnter() {
  if (auto* arrow = m_Arrow.get()) arrow->set_localScale(m_InitialArrowScale);
  if (auto* fade = m_FadeAnimation.get()) fade->Play(0, 1);
  TweenArrow(m_TargetArrowHeight);
}

void AnchorVisuals::OnAnchorExit() {
  if (auto* fade = m_FadeAnimation.get()) fade->Play(1, -1.5f);
  TweenArrow(0);
}

void AnchorVisuals::HideArrowOnTeleport() {
  if (auto* arrow = m_Arrow.get()) arrow->set_localScale(Vector3{});
}

void AnchorVisuals::TweenArrow(float y) {
  if (m_ArrowTween.running()) StopRoutine(m_ArrowTween);
  // Starts from the current height, so an exit during the rise turns back from there; x and z are
  // left as they are.
  const Vector3 from = m_ArrowHeight;
  m_ArrowTween = StartRoutine(ArrowTween(from, {from.x, y, from.z}));
}

engine::Routine AnchorVisuals::ArrowTween(Vector3 from, Vector3 to) {
  float elapsed = 0;
  while (m_ArrowAnimationDuration > 0 && elapsed < m_ArrowAnimationDuration) {
    float t = elapsed / m_ArrowAnimationDuration;
    // The curve reshapes the time fraction only; the line after the loop sets the end position
    // whatever the curve returns.
    if (m_AnimationCurve) t = m_AnimationCurve(t);
    m_ArrowHeight = Vector3::Lerp(from, to, t);
    co_await engine::NextFrame{};
    elapsed += static_cast<float>(player().frameTime().deltaTime);
  }
  m_ArrowHeight = to;
}

// ---------------------------------------------------------------- poke follow and fill

void XRPokeFollowAffordanceFill::Awake() {
  m_PokeDataProvider = engine::Ref(GetComponentInParent<engine::xr::XRPokeFilter>());
}

void XRPokeFollowAffordanceFill::Start() {
  engine::Transform* follow = m_PokeFollowTransform.get();
  if (!follow) {
    Utils::Log("Missing Poke Follow Transform assignment on " + gameObject().name() + ". Disabling component.", 1);
    set_enabled(false);
    return;
  }
  m_InitialPosition = follow->localPosition();
  const float rest = m_InitialPosition.magnitude();
  // The rest offset is the upper limit: with a rest length of 0.02, a setting of 0.05 or 0 becomes
  // 0.02, while 0.01 is kept.
  m_MaxDistance = m_MaxDistance > 0 && m_MaxDistance < rest ? m_MaxDistance : rest;
  // The rest values must be in place before the subscription below, because the handler falls back
  // to m_InitialPosition.
  m_TransformTweenableVariable = m_FollowTarget = m_InitialPosition;
  if (auto* provider = m_PokeDataProvider.get()) {
    m_BindingsGroup.push_back(provider->pokeStateData().SubscribeScoped(
        [this](const engine::xr::PokeStateData& data) { OnPokeStateDataUpdated(data); }));
    // Applies the present state once, so a poke already under way need not change before it
    // counts.
    OnPokeStateDataUpdated(provider->pokeStateData().Value());
  }
}

void XRPokeFollowAffordanceFill::OnPokeStateDataUpdated(const engine::xr::PokeStateData& data) {
  engine::Transform* target = data.target.get();
  bool applies = false;
  if (target) {
    if (m_ApplyIfChildIsTarget) {
      // Walks from the poked transform up through its parents, so a poke on a nested child counts
      // as a poke on this object.
      for (engine::Transform* t = target; t && !applies; t = t->parent()) applies = t == &transform();
    } else {
      applies = target == &transform();
    }
  }
  if (!applies) {
    // With the return switched off, the last targets stay and the button face rests where the
    // finger left it.
    if (m_ReturnToInitialPosition) {
      m_FollowTarget = m_InitialPosition;
      m_StrengthTarget = 0;
    }
    return;
  }
  Vector3 local = target->InverseTransformPoint(data.axisAlignedPokeInteractionPoint);
  const float length = local.magnitude();
  // Scaling keeps the direction: a length of 0.005 with a minimum of 0.01 is doubled. A zero
  // length has no direction and is left alone.
  if (m_ClampToMinDistance && length > 0 && length < m_MinDistance) local = local * (m_MinDistance / length);
  if (m_ClampToMaxDistance && length > m_MaxDistance) local = length > 0 ? local * (m_MaxDistance / length) : local;
  m_FollowTarget = local;
  m_StrengthTarget = std::clamp(data.interactionStrength, 0.0f, 1.0f);
}

void XRPokeFollowAffordanceFill::OnTransformTweenableVariableUpdated(Vector3 position) {
  if (auto* follow = m_PokeFollowTransform.get()) follow->set_localPosition(position);
}

void XRPokeFollowAffordanceFill::OnPokeStrengthChanged(float strength) {
  if (auto* fill = m_PokeFill.get()) fill->sizeDelta = {m_PokeFillMaxSizeX * strength, m_PokeFillMaxSizeY * strength};
}

void XRPokeFollowAffordanceFill::LateUpdate() {
  const float dt = static_cast<float>(player().frameTime().deltaTime);
  // The share of the remaining gap closed this frame: speed 8 at 0.0125 s closes a tenth. The cap
  // at 1 stops a long frame from overshooting, and a speed of 0 or less jumps to the target.
  const float step = m_SmoothingSpeed <= 0 ? 1.0f : std::min(dt * m_SmoothingSpeed, 1.0f);
  const Vector3 oldPosition = m_TransformTweenableVariable;
  const float oldStrength = m_PokeStrengthTweenableVariable;
  if (m_IsFirstFrame) {
    m_TransformTweenableVariable = m_FollowTarget;
    m_StrengthTarget = 0;
    m_PokeStrengthTweenableVariable = 0;
    m_IsFirstFrame = false;
  } else {
    m_TransformTweenableVariable = Vector3::Lerp(m_TransformTweenableVariable, m_FollowTarget, step);
    m_PokeStrengthTweenableVariable += (m_StrengthTarget - m_PokeStrengthTweenableVariable) * step;
  }
  // The transform and the bar are written only when their values changed, so a button at rest is
  // not written every frame.
  if (!(m_TransformTweenableVariable == oldPosition)) OnTransformTweenableVariableUpdated(m_TransformTweenableVariable);
  if (m_PokeStrengthTweenableVariable != oldStrength) OnPokeStrengthChanged(m_PokeStrengthTweenableVariable);
}

// The subscription's lambda captures this, so it is dropped before the component goes away.
void XRPokeFollowAffordanceFill::OnDestroy() { m_BindingsGroup.clear(); }

}  // namespace XRMultiplayer
