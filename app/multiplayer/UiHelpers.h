#pragma once
// Small UI pieces of the framework: a button with its label, a toggle-driven tooltip, an
// integer stepper, and the circle helper for drawing views.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

namespace XRMultiplayer {

// A button and its label, held by other components.
struct TextButton {
  engine::Ref<engine::ui::Button> button;
  engine::Ref<engine::ui::Text> buttonText;

  void UpdateButton(std::function<void()> clickFunction, const std::string& newText, bool removeAllListeners = true,
                    bool isInteractable = true);
};

// Shows its tooltip object while the toggle beside it is on.
class TooltipUI : public engine::Behaviour {
 public:
  static constexpr const char* k_MissingSetup = " Missing Setup Requirements! Disabling Now.";

  engine::Ref<engine::GameObject> m_TooltipObject;
  bool m_StartShowing = false;

  void ResetTooltip();
  void OnToggle(bool toggle);
  void ShowTooltip();
  void HideTooltip();
  engine::ui::Toggle* toggle() const { return m_Toggle.get(); }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::ui::Toggle> m_Toggle;
  engine::ScopedConnection m_ToggleListener;
};

// Steps an integer between two bounds with two buttons.
class IntButtonUI : public engine::Behaviour {
 public:
  engine::Event<int> m_ValueUpdated;
  struct MinMax {
    int x = 0, y = 0;  // minimum, maximum
  } m_MinMaxValue;
  engine::Ref<engine::ui::Button> m_IncrementButton, m_DecrementButton;
  int m_UpdateValue = 1;
  int m_CurrentValue = 0;
  engine::Ref<engine::ui::Text> m_CurrentValueText;

  void UpdateValue(bool increment);

 protected:
  void Start() override;
  void OnDestroy() override;

 private:
  void Publish();
  engine::ScopedConnection m_IncrementClick, m_DecrementClick;
};

// Lights are baked by the authoring tool; at run time this does nothing.
class LightBakeUtility : public engine::Behaviour {};

struct Extensions {
  // The points of a circle facing `viewer` (or lying flat when there is none): segments + 1
  // points, the last closing the loop; none for fewer than one segment.
  static std::vector<engine::Vector3> CirclePoints(engine::Vector3 center, float radius, int segments,
                                                   const engine::Vector3* viewer);
  // Draws into the player's line list (the drawing view of debug builds); nothing without a
  // main camera.
  static void DrawCircle(engine::Vector3 center, float radius, int segments, bool faceCamera = true);
  static std::vector<std::pair<engine::Vector3, engine::Vector3>>& DrawnLines();
};

}  // namespace XRMultiplayer
