/*
 * Shows short messages on a panel that follows the user's view. Show looks up the instance
 * registered in the player's statics and passes the text to ShowText, which activates the panel
 * and starts a routine that fades in, waits and fades out. Meanwhile LateUpdate keeps the root at
 * the camera and lets its rotation trail behind. BuildPlayerHudNotification puts the objects
 * together.
 */
#include "app/multiplayer/PlayerHudNotification.h"

#include <algorithm>

#include "app/multiplayer/SceneLookup.h"
#include "app/multiplayer/Utils.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer {

namespace {
struct ToastState {
  engine::Ref<PlayerHudNotification> instance;
};
}  // namespace

PlayerHudNotification* PlayerHudNotification::Instance() {
  auto* p = engine::Player::CurrentOrNull();
  return p ? p->Statics<ToastState>().instance.get() : nullptr;
}

void PlayerHudNotification::Show(const std::string& text, float seconds) {
  if (auto* toast = Instance(); toast && toast->isActiveAndEnabled()) toast->ShowText(text, seconds);
}

void PlayerHudNotification::Awake() {
  auto& slot = player().Statics<ToastState>().instance;
  // The first toast keeps the slot. A second one disables itself, so Show goes on reaching the
  // first.
  if (slot && slot.get() != this) {
    Utils::LogError("Instance is not null for PlayerHudNotification.");
    set_enabled(false);
    return;
  }
  slot = engine::Ref(this);
}

void PlayerHudNotification::Start() {
  if (!m_CanvasGroup) m_CanvasGroup = engine::Ref(GetComponentInChildren<engine::ui::CanvasGroup>(true));
  SetAlpha(0.0f);
  if (m_LayoutGroupTransform) m_LayoutGroupTransform->SetActive(false);
}

void PlayerHudNotification::OnDestroy() {
  auto& slot = player().Statics<ToastState>().instance;
  // The comparison keeps a rejected duplicate from clearing the slot of the registered toast.
  if (slot.getEvenIfDestroying() == this) slot.reset();
}

void PlayerHudNotification::ShowText(const std::string& textToShow, float displayTime) {
  m_DisplayTime = displayTime;
  m_Shown = textToShow;
  if (m_Text) m_Text->text = textToShow;
  if (m_LayoutGroupTransform) m_LayoutGroupTransform->SetActive(true);
  // Stops the earlier message's routines, whose fade-out could otherwise hide the new text. The
  // new fade starts from the current m_Alpha, so a message that replaces a visible one does not
  // blink.
  StopAllRoutines();
  StartRoutine(FadeIn());
  onShown.Invoke(textToShow);
}

void PlayerHudNotification::SetAlpha(float a) {
  // m_Alpha itself is not clamped and may pass 0 or 1 by part of a step, which is what ends the
  // fade loops. Only the value given to the canvas group is limited.
  m_Alpha = a;
  if (m_CanvasGroup) m_CanvasGroup->alpha = std::clamp(a, 0.0f, 1.0f);
}

engine::Routine PlayerHudNotification::FadeIn() {
  while (m_Alpha < 1.0f) {
    // At the default speed of 5 a full fade takes about 0.2 s, whatever the frame rate.
    SetAlpha(m_Alpha + static_cast<float>(engine::Time::deltaTime()) * m_ShowHideSpeed);
    co_await engine::NextFrame{};
  }
  co_await engine::WaitSeconds{m_DisplayTime};
  co_await FadeOut();
}

engine::Routine PlayerHudNotification::FadeOut() {
  while (m_Alpha > 0.0f) {
    SetAlpha(m_Alpha - static_cast<float>(engine::Time::deltaTime()) * m_ShowHideSpeed);
    co_await engine::NextFrame{};
  }
  if (m_LayoutGroupTransform) m_LayoutGroupTransform->SetActive(false);
}

void PlayerHudNotification::LateUpdate() {
  engine::Transform* cam = FindMainCamera();
  if (!cam) return;
  // The position follows at once and only the rotation lags. As the panel is a child set ahead of
  // the root, it swings round the user to the new heading.
  transform().set_position(cam->position());
  engine::Vector3 e = engine::Quaternion::LookRotation(cam->forward(), engine::Vector3::up()).eulerAngles();
  // With pitch and roll locked only the heading is followed, so the panel stays level when the
  // user looks up or down.
  if (m_LockPitch) e.x = 0;
  if (m_LockRoll) e.z = 0;
  // At 0.02 s a frame and speed 5, a tenth of the remaining turn is made each frame.
  float t = static_cast<float>(engine::Time::deltaTime()) * m_FollowSpeed;
  transform().set_rotation(engine::Quaternion::Slerp(transform().rotation(), engine::Quaternion::Euler(e), t));
}

engine::GameObject* BuildPlayerHudNotification() {
  auto* root = engine::GameObject::Create("PlayerHudNotification");
  auto* panel = engine::GameObject::Create("Panel");
  panel->transform().SetParent(&root->transform(), false);
  panel->transform().set_localPosition({0, -0.1f, 0.6f});
  // A small world-space panel 0.6 m ahead: 640 x 120 units at 0.0006, drawn over the scene's boards.
  auto* canvas = panel->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = 30000;
  // The RectTransform is fetched, not added, so the canvas has to be added first. At the scale set
  // below, the panel measures 0.384 m by 0.072 m.
  panel->GetComponent<engine::ui::RectTransform>()->sizeDelta = {640, 120};
  panel->transform().set_localScale(engine::Vector3::one() * 0.0006f);
  // Start finds this group through its child search, since m_CanvasGroup is not set here.
  panel->AddComponent<engine::ui::CanvasGroup>();
  auto* bg = panel->AddComponent<engine::ui::Image>();
  bg->color = {0.05f, 0.06f, 0.08f, 0.8f};
  bg->raycastTarget = false;
  auto* text = engine::GameObject::Create("Text");
  text->transform().SetParent(&panel->transform(), false);
  text->AddComponent<engine::ui::RectTransform>()->Stretch({0.04f, 0.05f}, {0.96f, 0.95f});
  auto* label = text->AddComponent<engine::ui::Text>();
  label->fontSize = 24;
  label->color = engine::Color::white();
  label->alignment = engine::ui::TextAnchor::MiddleCenter;
  label->raycastTarget = false;
  // The component sits on the root and not on the panel, so hiding the panel leaves it active and
  // Show still accepts the next message.
  auto* toast = root->AddComponent<PlayerHudNotification>();
  toast->m_Text = engine::Ref(label);
  toast->m_LayoutGroupTransform = engine::Ref(panel);
  return root;
}

}  // namespace XRMultiplayer
