// The phone rig's screen HUD: a status line along the top and a bottom row of seventeen icon
// buttons (walk, turn, look, stand, sit, rise, drop, walk to the task panel, confirm it, volume,
// microphone, and the eye that shows or hides the rest). Built once, when the rig starts, under
// the rig's kept object, so it lives as long as the rig.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "app/phone/HoldButton.h"
#include "app/phone/PhoneMarks.h"
#include "app/phone/TarvelPhoneRig.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/shared/TarvelLobbyClickCalls.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/signin/AuthSession.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/storage/Prefs.h"
#include "platform/text/Strings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/Text.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::XR {

using engine::Color;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;

namespace {

// Holds 1 while the marks are shown and 0 while they are hidden. OnToggleControls writes it and
// BuildHud reads it, so renaming it loses the stored choice.
constexpr const char* kControlsKey = "tarq.phone.controls";
// The row's width is divided by this number, so it must stay above the highest slot used in
// BuildHud, which is 16.
constexpr int kSlots = 17;

// min and max are fractions of the parent's area, with (0, 0) at the bottom left, so children
// follow their parent's size.
GameObject* UiChild(GameObject& parent, const std::string& name, Vector2 min, Vector2 max) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
  return go;
}

// Slot i of the bottom row, with a gap of w at both sides.
std::pair<Vector2, Vector2> Slot(int i) {
  // With 17 slots w is about 0.0071, so slot 0 runs from 0.0071 to 0.0518 and slot 1 starts at
  // 0.0659. Neighbours therefore stand 2 * w apart.
  const float w = 0.12f / kSlots;
  const float left = static_cast<float>(i) / kSlots + w, right = static_cast<float>(i + 1) / kSlots - w;
  return {{left, 0.012f}, {right, 0.155f}};
}

engine::ui::Text* Label(GameObject& parent, const std::string& name, Vector2 min, Vector2 max, int size) {
  GameObject* go = UiChild(parent, name, min, max);
  auto* text = go->AddComponent<engine::ui::Text>();
  // The system's sans-serif; the UI takes every font name for the one font it has.
  text->font = "sans-serif";
  text->fontSize = size;
  text->color = Color::white();
  text->alignment = engine::ui::TextAnchor::MiddleLeft;
  text->horizontalOverflow = engine::ui::HorizontalWrapMode::Wrap;
  text->verticalOverflow = engine::ui::VerticalWrapMode::Truncate;
  go->AddComponent<engine::ui::Shadow>()->effectColor = {0, 0, 0, 0.8f};
  return text;
}

struct IconButtonParts {
  engine::ui::Button* button;
  engine::ui::Image* icon;
};

// Returns the two parts that BuildHud may still adjust. An empty action adds no listener, and hold
// puts a HoldButton on the same object as the button, which is where BuildHud looks for it.
IconButtonParts IconButton(GameObject& parent, const std::string& name, const std::string& icon, int slot,
                           std::function<void()> action, bool hold) {
  auto [min, max] = Slot(slot);
  GameObject* go = UiChild(parent, name, min, max);
  auto* image = go->AddComponent<engine::ui::Image>();
  image->color = {1, 1, 1, 1};
  image->raycastTarget = true;
  auto* button = go->AddComponent<PhoneTapButton>();
  button->targetGraphic = engine::Ref<engine::ui::Graphic>(image);
  engine::ui::ColorBlock colors;
  colors.normalColor = {1, 1, 1, 0.07f};
  colors.highlightedColor = {1, 1, 1, 0.16f};
  colors.pressedColor = {1, 1, 1, 0.32f};
  colors.selectedColor = {1, 1, 1, 0.07f};
  colors.disabledColor = {1, 1, 1, 0.04f};
  colors.colorMultiplier = 1;
  colors.fadeDuration = 0.04f;
  button->colors = colors;
  if (action) button->onClick.AddListener(std::move(action));

  GameObject* iconGo = UiChild(*go, "Icon", {0.16f, 0.1f}, {0.84f, 0.9f});
  auto* iconImage = iconGo->AddComponent<engine::ui::Image>();
  iconImage->sprite = PhoneMarks::Get(icon);
  iconImage->color = {1, 1, 1, 0.45f};
  // The icon takes no raycasts, so a tap lands on the larger box behind it, which carries the
  // button.
  iconImage->raycastTarget = false;
  iconImage->preserveAspect = true;
  if (hold) go->AddComponent<HoldButton>();
  return {button, iconImage};
}

// The task panel the worker is to walk to: the object "TQ_Task_Button", else the first task card.
engine::Transform* TaskPanel() {
  if (GameObject* button = GameObject::Find("TQ_Task_Button")) return &button->transform();
  // Takes the first match in the order the search returns them, not the nearest one. With no match
  // the result is nullptr, which both callers test for.
  for (engine::ui::Canvas* canvas : engine::FindObjectsOfType<engine::ui::Canvas>())
    if (engine::StartsWith(canvas->gameObject().name(), "TQ_Task_")) return &canvas->transform();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- building

void TarvelPhoneRig::BuildHud() {
  // An event system is added only when there is none yet. It gets no parent, unlike the HUD
  // itself, which hangs under the rig.
  if (!engine::FindObjectOfType<engine::ui::EventSystem>()) {
    GameObject* events = GameObject::Create("PhoneEventSystem");
    events->AddComponent<engine::ui::EventSystem>();
    events->AddComponent<engine::ui::StandaloneInputModule>();
  }

  GameObject* hud = GameObject::Create("TQ_PhoneHud");
  hud->transform().SetParent(&transform(), false);
  auto* canvas = hud->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::ScreenSpaceOverlay;
  canvas->sortingOrder = 50;
  auto* scaler = hud->AddComponent<engine::ui::CanvasScaler>();
  scaler->uiScaleMode = engine::ui::ScaleMode::ScaleWithScreenSize;
  // Sizes such as the status line's 13 are meant for a screen of 800 by 400 and scale with the
  // real one.
  scaler->referenceResolution = {800, 400};
  hud->AddComponent<engine::ui::GraphicRaycaster>();

  engine::ui::Text* status = Label(*hud, "Status", {0.12f, 0.93f}, {0.88f, 0.995f}, 13);
  status->alignment = engine::ui::TextAnchor::MiddleCenter;
  status->color = {1, 1, 1, 0.78f};
  if (auto* shadow = status->GetComponent<engine::ui::Shadow>()) shadow->set_enabled(false);
  _statusLabel = engine::Ref(status);

  // All buttons but the eye go under this group, so fading the group leaves the eye in sight to
  // bring them back.
  GameObject* controls = UiChild(*hud, "PhoneControls", {0, 0}, {1, 1});
  auto* group = controls->AddComponent<engine::ui::CanvasGroup>();
  group->blocksRaycasts = true;
  group->interactable = true;
  _controls = engine::Ref(group);

  // The button callbacks hold this reference instead of a bare pointer and test it on each call,
  // so a press does nothing once it no longer leads to a rig.
  engine::Ref<TarvelPhoneRig> self(this);
  auto act = [self](void (TarvelPhoneRig::*action)()) -> std::function<void()> {
    return [self, action] {
      if (TarvelPhoneRig* rig = self.get()) (rig->*action)();
    };
  };
  // Held marks move the rig in its drive step; their click does nothing.
  const std::function<void()> none = [] {};

  IconButtonParts eye = IconButton(*hud, "ShowControls", "eye", 0, act(&TarvelPhoneRig::OnToggleControls), false);
  // Starts from the shared colours and raises three states; the selected and disabled ones keep
  // the values set in IconButton.
  engine::ui::ColorBlock eyeColors = eye.button->colors;
  eyeColors.normalColor = {1, 1, 1, 0.28f};
  eyeColors.highlightedColor = {1, 1, 1, 0.45f};
  eyeColors.pressedColor = {1, 1, 1, 0.6f};
  eye.button->colors = eyeColors;
  eye.icon->color = {1, 1, 1, 0.82f};
  _eyeIcon = engine::Ref(eye.icon);

  struct HoldMark {
    const char* name;
    int slot;
    Mark mark;
  };
  // Each row ties an icon, whose name is also the object's name, to its slot and its mark. Slot 0
  // belongs to the eye, and 9, 10 and 13 to 16 to the tap buttons below, so a new row needs a free
  // slot.
  const HoldMark holds[] = {{"left", 1, Left},     {"up", 2, Forward},     {"down", 3, Back},
                            {"right", 4, Right},   {"turnl", 5, TurnLeft}, {"turnr", 6, TurnRight},
                            {"lookup", 7, LookUp}, {"lookdown", 8, LookDown}, {"rise", 11, Rise},
                            {"drop", 12, Drop}};
  for (const HoldMark& h : holds) {
    IconButtonParts parts = IconButton(*controls, h.name, h.name, h.slot, none, true);
    // Stored by the mark's own value, so the order of the table is free. This reference is how a
    // mark's Held state can be read later.
    _marks[static_cast<std::size_t>(h.mark)] = engine::Ref(parts.button->GetComponent<HoldButton>());
  }
  IconButton(*controls, "Stand", "stand", 9, act(&TarvelPhoneRig::OnStand), false);
  IconButton(*controls, "Sit", "sit", 10, act(&TarvelPhoneRig::OnSit), false);
  IconButtonParts walk = IconButton(*controls, "WalkToPanel", "panel", 13, act(&TarvelPhoneRig::OnWalkToPanel), false);
  // Starts switched off; RefreshHud turns it on once there is a panel to walk to. The reference
  // kept below is how RefreshHud reaches it while it is inactive.
  walk.button->gameObject().SetActive(false);
  _walkToPanel = engine::Ref(&walk.button->gameObject());
  IconButtonParts confirm = IconButton(*controls, "ConfirmPanel", "check", 14, act(&TarvelPhoneRig::OnConfirm), false);
  confirm.button->gameObject().SetActive(false);
  _confirmPanel = engine::Ref(&confirm.button->gameObject());
  IconButton(*controls, "Volume", "vol", 15, act(&TarvelPhoneRig::OnVolume), false);
  IconButton(*controls, "Mic", "mic", 16, act(&TarvelPhoneRig::OnMic), false);

  // With nothing stored the marks are shown; a stored number other than 1 hides them. The
  // visibility call has to follow the building above, because it skips a group or eye that is not
  // set yet.
  _controlsOn = engine::Player::Current().prefs().GetInt(kControlsKey, 1) == 1;
  ApplyControlVisibility();
}

void TarvelPhoneRig::ApplyControlVisibility() {
  if (engine::ui::CanvasGroup* group = _controls.get()) {
    group->alpha = _controlsOn ? 1.0f : 0.0f;
    // Hidden marks still take taps and holds.
    group->blocksRaycasts = true;
    group->interactable = true;
  }
  if (engine::ui::Image* eye = _eyeIcon.get()) eye->sprite = PhoneMarks::Get(_controlsOn ? "eye" : "eyeoff");
}

// ---------------------------------------------------------------- every frame

void TarvelPhoneRig::RefreshHud() {
  Net::TarvelSessionBridge* bridge = engine::FindObjectOfType<Net::TarvelSessionBridge>();
  // Later steps win: the bridge's status is taken first, then a pending sign-in code replaces it,
  // since the user needs that code to go on. An empty status leaves the previous line standing.
  if (bridge && !bridge->LastStatus.empty()) _statusLine = bridge->LastStatus;
  Auth::DeviceCodeLoginController* login = engine::FindObjectOfType<Auth::DeviceCodeLoginController>();
  const bool signedIn = Auth::AuthSession::IsAuthenticated();
  if (login && !signedIn && !login->LastUserCode().empty()) {
    _statusLine = "Code " + login->LastUserCode() + ". In the Tarvel app, open Me and approve this headset code. Then return here.";
  } else if (signedIn && _statusLabel && engine::StartsWith(_statusLine, "Sign in")) {
    // Replaces only a line that still asks to sign in. The new text begins with "Signed", which
    // does not match "Sign in", so other messages are left alone.
    _statusLine = "Signed in as " + Auth::AuthSession::DisplayName() + ". Type the workplace code.";
  }
  if (engine::ui::Text* label = _statusLabel.get()) label->text = _statusLine;

  const bool joined = bridge && bridge->LastJoin;
  const bool panel = TaskPanel() != nullptr;
  // Both buttons need a panel and a bridge that reports a join. The comparison means SetActive is
  // called only when the state really changes, although this runs again and again.
  for (const engine::Ref<GameObject>& button : {_walkToPanel, _confirmPanel})
    if (GameObject* go = button.get(); go && go->activeSelf() != (panel && joined)) go->SetActive(panel && joined);
}

// ---------------------------------------------------------------- taps on the HUD

engine::ui::Button* TarvelPhoneRig::HudButton(Vector2 screen) const {
  // Finds the HUD by the name given in BuildHud, so the two must match. Without a HUD, raycaster
  // or event system no button is reported.
  GameObject* hud = GameObject::Find("TQ_PhoneHud");
  auto* raycaster = hud ? hud->GetComponent<engine::ui::GraphicRaycaster>() : nullptr;
  engine::ui::EventSystem* events = engine::ui::EventSystem::current();
  if (!raycaster || !events) return nullptr;
  engine::ui::PointerEventData probe;
  probe.eventSystem = events;
  probe.position = screen;
  std::vector<engine::ui::RaycastResult> results;
  raycaster->Raycast(probe, results);
  // Puts the hits in the event system's order of preference; the stable sort keeps equal hits in
  // the order the raycaster gave them.
  std::stable_sort(results.begin(), results.end(), engine::ui::EventSystem::Better);
  for (const engine::ui::RaycastResult& result : results) {
    // Climbs from the object hit to its ancestors, so a hit on a child still finds its button. A
    // button that is disabled or not interactable is passed over, and the search goes on upwards
    // and then to the next hit.
    for (engine::Transform* t = result.gameObject ? &result.gameObject->transform() : nullptr; t; t = t->parent())
      for (engine::ui::Button* button : t->gameObject().GetComponents<engine::ui::Button>())
        if (button->isActiveAndEnabled() && button->IsInteractable()) return button;
  }
  return nullptr;
}

bool TarvelPhoneRig::HudHit(Vector2 screen) const { return HudButton(screen) != nullptr; }

bool TarvelPhoneRig::PressHud(Vector2 screen) {
  engine::ui::Button* button = HudButton(screen);
  if (!button) return false;
  // Calls the listeners directly, not through OnPointerClick, which ignores touches on these
  // buttons. A held mark's listener does nothing, yet the result is still true, so the caller
  // knows that the HUD took the tap.
  button->onClick.Invoke();
  return true;
}

// ---------------------------------------------------------------- actions

void TarvelPhoneRig::OnToggleControls() {
  _controlsOn = !_controlsOn;
  engine::Prefs& prefs = engine::Player::Current().prefs();
  // The new value goes in before the save begins, so that the save includes it.
  prefs.SetInt(kControlsKey, _controlsOn ? 1 : 0);
  prefs.BeginSave();
  ApplyControlVisibility();
  Status(_controlsOn ? "Marks shown along the bottom." : "Marks hidden. The bottom row still works.");
}

void TarvelPhoneRig::OnStand() {
  // The feet return to the floor only when one has been set; otherwise just the eye height
  // changes. OnSit does the same with a lower eye.
  if (_floorSet) SetFeet(_floorY);
  SetEye(DefaultEye);
  Status("Standing. Eye height is just above the task card.");
}

void TarvelPhoneRig::OnSit() {
  if (_floorSet) SetFeet(_floorY);
  SetEye(1.05f);
  Status("Sitting. Eye height is lower, on the same ground.");
}

void TarvelPhoneRig::OnConfirm() {
  UI::TarvelLobbyClickCalls* bridge = UI::TarvelLobbyClickCalls::Find();
  // The hint appears both when there is no bridge and when the press is refused; a press that
  // works leaves the status line as it was.
  if (!bridge || !bridge->PressTaskCard()) Status("Use Walk to panel, then press the green button.");
}

void TarvelPhoneRig::OnVolume() {
  // Cycles 1 to 0.45 to 0 and back to 1. The limits 0.8 and 0.2 lie between the steps, so no exact
  // comparison of floats is needed.
  _volume = _volume > 0.8f ? 0.45f : (_volume > 0.2f ? 0.0f : 1.0f);
  engine::AudioListener::set_volume(_volume);
  if (_volume <= 0.01f)
    Status("Volume off");
  else
    Status("Volume " + std::to_string(static_cast<int>(std::nearbyint(_volume * 100))) + "%");
}

void TarvelPhoneRig::OnMic() {
  Voice::TarvelLiveKitVoiceCalls* voice = Voice::TarvelLiveKitVoiceCalls::Find();
  // Returns before the flag is flipped, so presses made while no microphone is published do not
  // change the mute state used later.
  if (!voice || !voice->IsMicPublished()) {
    Status("Mic opens with the workplace voice. It is not connected yet.");
    return;
  }
  _micMuted = !_micMuted;
  voice->SetMuted(_micMuted);
  Status(_micMuted ? "Mic muted" : "Mic open");
}

void TarvelPhoneRig::OnWalkToPanel() {
  engine::xr::XROrigin* origin = _origin.get();
  if (!origin) return;
  engine::Transform* panel = TaskPanel();
  if (!panel) {
    Status("The task panel is not in front of you yet.");
    return;
  }
  engine::Transform& rig = origin->transform();
  const Vector3 target = panel->position();
  Vector3 offset = target - rig.position();
  float dx = offset.x, dz = offset.z;
  // Closer than 0.2 on the ground (0.2 squared is 0.04) the direction to the panel is unreliable,
  // so the way the rig faces is used instead.
  if (dx * dx + dz * dz < 0.04f) {
    const Vector3 forward = rig.forward();
    dx = forward.x;
    dz = forward.z;
  }
  const float length = std::sqrt(dx * dx + dz * dz);
  // A forward vector pointing almost straight up or down has no ground part to scale; the +z
  // direction then stands in and avoids a division by zero.
  if (length > 1e-6f) {
    dx /= length;
    dz /= length;
  } else {
    dx = 0;
    dz = 1;
  }
  _floorSet = true;
  // The floor is derived from the panel, 1.25 below its position, and remembered so that OnStand
  // and OnSit return to it.
  _floorY = target.y - 1.25f;
  // Stops 1.75 short of the panel on the side the rig came from. With the panel at (4, 1.25, 3)
  // and the rig at the origin, the direction is (0.8, 0.6), the floor 0 and the new place (2.6, 0,
  // 1.95).
  rig.set_position({target.x - 1.75f * dx, _floorY, target.z - 1.75f * dz});
  SetEye(DefaultEye);
  // x comes first, so a yaw of 0 faces +z and grows towards +x; the example above gives about 53
  // degrees. Negative angles are wrapped, so -90 becomes 270.
  _yaw = std::atan2(dx, dz) * engine::kRad2Deg;
  if (_yaw < 0) _yaw += 360;
  const Vector3 eye = rig.position() + Vector3{0, _eye, 0};
  // Ground distance from eye to panel, held to at least 0.2 so that the division below cannot meet
  // zero.
  const float distance = std::max(std::sqrt((target.x - eye.x) * (target.x - eye.x) + (target.z - eye.z) * (target.z - eye.z)), 0.2f);
  // Positive pitch looks down: an eye 0.35 above the panel at distance 1.75 gives atan(0.2), about
  // 11.3 degrees. The limits keep the view from tipping further than 20 up or 35 down.
  _pitch = std::clamp(std::atan((eye.y - target.y) / distance) * engine::kRad2Deg, -20.0f, 35.0f);
  // The rig takes only the yaw and stays upright, while the camera takes the pitch. Without a
  // camera the pitch is still kept in _pitch.
  rig.set_rotation(engine::Quaternion::Euler(0, _yaw, 0));
  if (engine::Camera* cam = _cam.get()) cam->transform().set_localRotation(engine::Quaternion::AngleAxis(_pitch, Vector3::right()));
}

}  // namespace Tarvel::XR
