#pragma once
// The head-locked toast: one per app instance, placed by the scene.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer {

class PlayerHudNotification : public engine::Behaviour {
 public:
  static PlayerHudNotification* Instance();
  // Shows the text on the toast when the scene has one; nothing otherwise.
  static void Show(const std::string& text, float seconds = 3.0f);

  bool m_LockPitch = true;
  bool m_LockRoll = true;
  float m_FollowSpeed = 5.0f;
  float m_DisplayTime = 3.0f;
  float m_ShowHideSpeed = 5.0f;
  engine::Ref<engine::ui::Text> m_Text;
  engine::Ref<engine::GameObject> m_LayoutGroupTransform;  // the panel
  engine::Ref<engine::ui::CanvasGroup> m_CanvasGroup;      // the panel's opacity; a child's when empty

  void ShowText(const std::string& textToShow, float displayTime);
  void ShowTextTest() { ShowText("Test Text", m_DisplayTime); }
  engine::Signal<const std::string&> onShown;  // every text shown, for bindings and checks

  float alpha() const { return m_Alpha; }
  const std::string& text() const { return m_Shown; }
  bool panelShown() const { return m_LayoutGroupTransform && m_LayoutGroupTransform->activeSelf(); }
  std::optional<std::string> DebugText() const override { return m_Shown; }

 protected:
  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  engine::Routine FadeIn();
  engine::Routine FadeOut();
  void SetAlpha(float a);
  float m_Alpha = 0.0f;  // the panel's opacity, mirrored into m_CanvasGroup
  std::string m_Shown;
};

// Builds the toast object: the component, its panel and text.
engine::GameObject* BuildPlayerHudNotification();

}  // namespace XRMultiplayer
