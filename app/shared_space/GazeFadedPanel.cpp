#include "app/shared_space/GazeFadedPanel.h"

#include <algorithm>

#include "app/multiplayer/UiHelpers.h"
#include "app/multiplayer/Utils.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer {

using engine::Vector3;

void CalloutGazeController::Start() {
  if (!m_GazeTransform)
    if (engine::Camera* main = engine::Camera::main()) m_GazeTransform = engine::Ref(&main->transform());
}

float CalloutGazeController::Facing() const {
  const engine::Transform* gaze = m_GazeTransform.get();
  if (!gaze) return 0;
  Vector3 to = transform().position() - gaze->position();
  Vector3 direction = to.magnitude() <= 0.00001f ? Vector3{} : to.normalized();
  return Vector3::Dot(direction, gaze->forward());
}

void CalloutGazeController::GazeStep() {
  const Vector3 now = transform().position();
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
  if (dot > m_FacingThreshold && !m_IsFacing) FacingEntered();
  else if (dot < m_FacingThreshold && m_IsFacing) FacingExited();
}

void CalloutGazeController::CheckPointerExit() {
  const engine::Transform* gaze = m_GazeTransform.get();
  const bool tooFar = gaze && m_UseDistanceThreshold &&
                      (transform().position() - gaze->position()).magnitude() > m_MaxDistanceThreshold;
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
  CalloutGazeController::Start();
  if (!m_CanvasGroup) m_CanvasGroup = engine::Ref(GetComponentInChildren<engine::ui::CanvasGroup>(true));
  if (!m_TooltipUI) m_TooltipUI = engine::Ref(GetComponentInChildren<TooltipUI>(true));
  m_FacingThreshold = 0.98f;
  entered_ = m_FacingEntered.AddScopedListener([this] { ToggleFade(false); });
  exited_ = m_FacingExited.AddScopedListener([this] { ToggleFade(true); });
  if (m_StartHidden) ToggleFade(true);
}

void UIComponentToggler::GazeStep() {
  CalloutGazeController::GazeStep();
  const engine::Transform* gaze = m_GazeTransform.get();
  if (!gaze) return;
  const float d = (transform().position() - gaze->position()).magnitude();
  if (m_InRange) {
    const Vector3 range{m_MinMaxThresholdDistance.x, m_MinMaxThresholdDistance.y, 0};
    const float span = range.y - range.x;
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
  if (!hide) ToggleComponents(true);
  if (m_FadeRoutine.running()) StopRoutine(m_FadeRoutine);
  if (isActiveAndEnabled()) m_FadeRoutine = StartRoutine(Fade(m_FloatFadeTweenableVariable, hide ? 0.0f : 1.0f));
}

engine::Routine UIComponentToggler::Fade(float from, float to) {
  float elapsed = 0;
  while (m_FadeDuration > 0 && elapsed < m_FadeDuration) {
    m_FloatFadeTweenableVariable = from + (to - from) * (elapsed / m_FadeDuration);
    UpdateFade(m_FloatFadeTweenableVariable);
    co_await engine::NextFrame{};
    elapsed += static_cast<float>(player().frameTime().deltaTime);
  }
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
