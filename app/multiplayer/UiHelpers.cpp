/*
 * Handles clicks and toggles for small UI widgets and builds circle outlines for a debug view. The
 * tooltip's listener leads to OnToggle, and both stepper buttons lead to UpdateValue, which stores
 * the new number and hands it to Publish. Circles are first computed as points, then stored as
 * point pairs in a line list kept with the current player.
 */
#include "app/multiplayer/UiHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/multiplayer/SceneLookup.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"

namespace XRMultiplayer {

void TextButton::UpdateButton(std::function<void()> clickFunction, const std::string& newText, bool removeAllListeners,
                              bool isInteractable) {
  if (!button) return;
  // Clearing comes before adding, or the new click function would be removed together with the old
  // ones.
  if (removeAllListeners) button->onClick.RemoveAllListeners();
  button->interactable = isInteractable;
  if (clickFunction) button->onClick.AddListener(std::move(clickFunction));
  if (buttonText) buttonText->text = newText;
}

void TooltipUI::Awake() {
  m_Toggle = engine::Ref(GetComponent<engine::ui::Toggle>());
  if (!m_Toggle || !m_TooltipObject) {
    engine::Debug::LogError(gameObject().name() + k_MissingSetup);
    gameObject().SetActive(false);
    set_enabled(false);
    return;
  }
  engine::Ref<TooltipUI> self(this);
  m_ToggleListener = m_Toggle->onValueChanged.AddScopedListener([self](bool on) {
    if (self) self->OnToggle(on);
  });
  // Runs after the listener is connected, because with m_StartShowing the tooltip is shown through
  // the toggle's notification to OnToggle.
  ResetTooltip();
}

void TooltipUI::OnDestroy() {
  m_ToggleListener.Reset();
}

void TooltipUI::ResetTooltip() {
  if (!m_Toggle) return;
  // Switched off silently first, since HideTooltip refuses to hide while the toggle is on. Setting
  // it on afterwards is then a real change from off to on.
  m_Toggle->SetIsOnWithoutNotify(false);
  HideTooltip();
  if (m_StartShowing) m_Toggle->set_isOn(true);
}

void TooltipUI::OnToggle(bool toggle) {
  if (toggle) ShowTooltip();
  else HideTooltip();
}

void TooltipUI::ShowTooltip() {
  if (m_TooltipObject) m_TooltipObject->SetActive(true);
}

void TooltipUI::HideTooltip() {
  if (m_Toggle && m_Toggle->isOn()) return;
  if (m_TooltipObject) m_TooltipObject->SetActive(false);
}

void IntButtonUI::Start() {
  engine::Ref<IntButtonUI> self(this);
  if (m_IncrementButton) m_IncrementClick = m_IncrementButton->onClick.AddScopedListener([self] {
      if (self) self->UpdateValue(true);
    });
  if (m_DecrementButton) m_DecrementClick = m_DecrementButton->onClick.AddScopedListener([self] {
      if (self) self->UpdateValue(false);
    });
  Publish();
}

void IntButtonUI::OnDestroy() {
  m_IncrementClick.Reset();
  m_DecrementClick.Reset();
}

void IntButtonUI::UpdateValue(bool increment) {
  // Widened before the negation and the addition, so neither can overflow an int. With a value of
  // 9, a step of 5 and bounds of 0 and 10, an increment gives 14 here and is stored as 10.
  long long next = static_cast<long long>(m_CurrentValue) + (increment ? m_UpdateValue : -static_cast<long long>(m_UpdateValue));
  // Bounds set the wrong way round must not make the clamp undefined.
  long long lo = std::min(m_MinMaxValue.x, m_MinMaxValue.y), hi = std::max(m_MinMaxValue.x, m_MinMaxValue.y);
  m_CurrentValue = static_cast<int>(std::clamp(next, lo, hi));
  Publish();
}

void IntButtonUI::Publish() {
  if (m_CurrentValueText) m_CurrentValueText->text = std::to_string(m_CurrentValue);
  m_ValueUpdated.Invoke(m_CurrentValue);
}

std::vector<engine::Vector3> Extensions::CirclePoints(engine::Vector3 center, float radius, int segments,
                                                      const engine::Vector3* viewer) {
  using engine::Vector3;
  std::vector<Vector3> points;
  if (segments < 1) return points;  // zero segments would divide the turn by zero
  Vector3 normal = Vector3::up();
  if (viewer) normal = (*viewer - center).magnitude() <= 0.00001f ? Vector3::zero() : (*viewer - center).normalized();
  // A cross product of nearly parallel vectors is close to zero and gives no usable direction, so
  // a normal almost along up is paired with forward. The flat circle is such a case: its normal is
  // up and the dot product is 1.
  Vector3 reference = std::abs(Vector3::Dot(normal, Vector3::up())) > 0.99f ? Vector3::forward() : Vector3::up();
  Vector3 a = Vector3::Cross(normal, reference).normalized();
  Vector3 b = Vector3::Cross(a, normal).normalized();
  // The end is included: 4 segments give the angles 0, 90, 180, 270 and 360 degrees.
  for (int i = 0; i <= segments; ++i) {
    float theta = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(segments);
    points.push_back(center + (a * std::cos(theta) + b * std::sin(theta)) * radius);
  }
  return points;
}

namespace {
struct DrawnLinesSlot {
  std::vector<std::pair<engine::Vector3, engine::Vector3>> lines;
};
}  // namespace

std::vector<std::pair<engine::Vector3, engine::Vector3>>& Extensions::DrawnLines() {
  return engine::Player::Current().Statics<DrawnLinesSlot>().lines;
}

void Extensions::DrawCircle(engine::Vector3 center, float radius, int segments, bool faceCamera) {
  auto* cam = FindMainCamera();
  if (!cam) return;
  engine::Vector3 viewer = cam->position();
  auto points = CirclePoints(center, radius, segments, faceCamera ? &viewer : nullptr);
  auto& lines = DrawnLines();
  // Starting at 1 makes an empty point list add nothing; new lines go after those already stored.
  for (std::size_t i = 1; i < points.size(); ++i) lines.emplace_back(points[i - 1], points[i]);
}

}  // namespace XRMultiplayer
