/*
 * Drives the in-game options menu: it switches between panels, passes button and slider input on
 * to the session, voice, audio mixer and locomotion objects, and shows their state as text and
 * icons. Awake finds the scene objects and then hides the menu. State flows back through
 * subscriptions: those made in OnEnable last until OnDisable, while the one for the connected
 * state is kept while the menu is hidden, so the offline and online panels stay right. References
 * are tested before use, so a scene may leave parts out.
 */
#include "app/multiplayer/PlayerOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/multiplayer/OfflinePlayerAvatar.h"
#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/services/Permissions.h"

namespace XRMultiplayer {

namespace {

void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (go) go->SetActive(on);
}

// The same for a component reference: it switches the whole object that carries the component, not
// just the component.
template <class C>
void Show(const engine::Ref<C>& c, bool on) {
  if (c) c->gameObject().SetActive(on);
}

// localtime_r fills the caller's own struct, so the result does not depend on the shared buffer
// that std::localtime returns.
std::tm SystemLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm out{};
  localtime_r(&now, &out);
  return out;
}

// Voice volume sliders run 0..1; the voice service takes -10..+10.
float VoiceVolume(float volume) { return std::clamp(volume, 0.0f, 1.0f) * 20.0f - 10.0f; }

}  // namespace

// Gives a 12-hour clock with a small raised AM or PM. The remainder of 12 turns both midnight and
// noon into 0, which is shown as 12: 00:05 gives 12:05 AM, 12:00 gives 12:00 PM and 13:07 gives
// 1:07 PM.
std::string PlayerOptions::FormatClock(const std::tm& t) {
  int hour = t.tm_hour % 12;
  if (hour == 0) hour = 12;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d:%02d<size=4><voffset=1em>%s</size></voffset>", hour, t.tm_min,
                t.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

void PlayerOptions::Awake() {
  m_VoiceChatManager = engine::Ref(engine::FindObjectOfType<VoiceChatManager>());
  m_MoveProvider = engine::Ref(engine::FindObjectOfType<engine::xr::ContinuousMoveProvider>());
  m_TurnProvider = engine::Ref(engine::FindObjectOfType<engine::xr::SnapTurnProvider>());
  m_TunnelingVignetteController = engine::Ref(engine::FindObjectOfType<engine::xr::TunnelingVignetteController>());
  // A clock set before Awake is kept; the system time is only the fallback.
  if (!localTime) localTime = SystemLocalTime;
  // Subscribed here as well as in OnEnable, because the next line hides the menu and a change of
  // connection must still reach it.
  SubscribeConnectOnline();
  gameObject().SetActive(false);
  engine::Ref<PlayerOptions> self(this);
  m_PermCallbacks.PermissionDenied = [self](const std::string& p) {
    if (self) self->PermissionCallbacks_PermissionDenied(p);
  };
  m_PermCallbacks.PermissionGranted = [self](const std::string& p) {
    if (self) self->PermissionCallbacks_PermissionGranted(p);
  };
}

void PlayerOptions::SubscribeConnectOnline() {
  // Awake and each OnEnable come through here, so the old subscription is dropped first and one
  // change is handled once.
  UnsubscribeConnectOnline();
  engine::Ref<PlayerOptions> self(this);
  m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([self](const bool& c) {
    if (self) self->ConnectOnline(c);
  });
}

void PlayerOptions::UnsubscribeConnectOnline() { m_ConnectedSub.Reset(); }

void PlayerOptions::OnEnable() {
  engine::Ref<PlayerOptions> self(this);
  SubscribeConnectOnline();
  m_RoomNameSub = XRINetworkGameManager::ConnectedRoomName().SubscribeScoped([self](const std::string& v) {
    if (self) self->UpdateRoomName(v);
  });
  if (auto* gm = XRINetworkGameManager::Instance()) {
    m_OwnerSub = gm->OnSessionOwnerPromoted.ConnectScoped([self](std::uint64_t id) {
      if (self) self->UpdateHostVisuals(id);
    });
  }
  // The manager is looked up in Awake alone. If none was found then, mute and status changes are
  // not followed.
  if (auto* vc = m_VoiceChatManager.get()) {
    m_MutedSub = vc->selfMuted().SubscribeScoped([self](const bool& m) {
      if (self) self->MutedChanged(m);
    });
    m_StatusSub = vc->connectionStatus().SubscribeScoped([self](const std::string& s) {
      if (self) self->UpdateVoiceChatStatus(s);
    });
  }
  if (m_InputVolumeSlider) {
    m_InputSliderSub = m_InputVolumeSlider->onValueChanged.AddScopedListener([self](float v) {
      if (self) self->SetInputVolume(v);
    });
  }
  if (m_OutputVolumeSlider) {
    m_OutputSliderSub = m_OutputVolumeSlider->onValueChanged.AddScopedListener([self](float v) {
      if (self) self->SetOutputVolume(v);
    });
  }
  if (m_ToggleMenuAction) {
    m_ToggleActionSub = m_ToggleMenuAction->performed.ConnectScoped([self](const engine::xr::InputActionContext& ctx) {
      if (self) self->OnToggleMenuPerformed(ctx);
    });
  } else {
    Utils::Log("No toggle menu action assigned to OptionsPanel", 1);
  }
  // Each opening starts on the first panel, whichever one was showing when the menu closed.
  TogglePanel(0);
  // Asked again at each opening, so the button also goes away when the permission was granted
  // while the menu was closed.
  Show(m_MicPermsButton,
       !engine::android::Permissions::For(player()).HasUserAuthorizedPermission(engine::android::kRecordAudio));
}

// Drops what OnEnable subscribed, except m_ConnectedSub, which has to outlive hiding and is
// released in OnDestroy.
void PlayerOptions::OnDisable() {
  m_RoomNameSub.Reset();
  m_OwnerSub.Reset();
  m_MutedSub.Reset();
  m_StatusSub.Reset();
  m_InputSliderSub.Reset();
  m_OutputSliderSub.Reset();
  m_ToggleActionSub.Reset();
}

void PlayerOptions::OnDestroy() { UnsubscribeConnectOnline(); }

void PlayerOptions::Update() {
  if (m_TimeText && localTime) m_TimeText->text = FormatClock(localTime());
  if (!m_LocalPlayerAudioVolume) return;
  // Online, the level comes from the networked player, and the bar keeps its last fill while there
  // is no local player yet. Offline, it comes from the offline avatar.
  if (XRINetworkGameManager::Connected().Value()) {
    if (auto* local = XRINetworkPlayer::LocalPlayer()) m_LocalPlayerAudioVolume->fillAmount = local->playerVoiceAmp();
  } else {
    m_LocalPlayerAudioVolume->fillAmount = OfflinePlayerAvatar::voiceAmp().Value();
  }
}

void PlayerOptions::ToggleMenu() { gameObject().SetActive(!gameObject().activeSelf()); }

// With overrideToggle the menu takes the state in overrideValue; without it, overrideValue is
// ignored and the state flips.
void PlayerOptions::ToggleMenu(bool overrideToggle, bool overrideValue) {
  gameObject().SetActive(overrideToggle ? overrideValue : !gameObject().activeSelf());
  TogglePanel(0);
}

// Shows the panel at this index and hides the others; an index outside the list hides them all.
// The toggles are set without notifying, so their listeners do not run in answer to a change made
// here. There may be fewer toggles than panels.
void PlayerOptions::TogglePanel(int panelID) {
  for (std::size_t i = 0; i < m_Panels.size(); ++i) {
    bool on = static_cast<int>(i) == panelID;
    if (i < m_PanelToggles.size() && m_PanelToggles[i]) m_PanelToggles[i]->SetIsOnWithoutNotify(on);
    Show(m_Panels[i], on);
  }
}

void PlayerOptions::LogOut() {
  if (auto* gm = XRINetworkGameManager::Instance()) gm->Disconnect();
}

void PlayerOptions::QuickJoin() {
  if (auto* gm = XRINetworkGameManager::Instance()) gm->QuickJoinLobby();
}

void PlayerOptions::QuitGame() { player().Quit(); }

// Turns a linear slider value into decibels: 1 gives 0 dB, 0.1 gives -20 dB, and 0 gives the -80
// dB floor.
void PlayerOptions::SetVolumeLevel(float sliderValue) {
  // log10 of 0 or less has no level; such a value reads as silence rather than NaN.
  float db = sliderValue > 0 ? 20.0f * std::log10(sliderValue) : -80.0f;
  if (m_Mixer) m_Mixer->SetFloat("MainVolume", db);
}

void PlayerOptions::SetInputVolume(float volume) {
  if (auto* vc = m_VoiceChatManager.get()) vc->SetInputVolume(VoiceVolume(volume));
}

void PlayerOptions::SetOutputVolume(float volume) {
  if (auto* vc = m_VoiceChatManager.get()) vc->SetOutputVolume(VoiceVolume(volume));
}

// Only asks for the change; the icons follow in MutedChanged, once the manager's selfMuted value
// reports it.
void PlayerOptions::ToggleMute() {
  if (auto* vc = m_VoiceChatManager.get()) vc->ToggleSelfMute();
}

void PlayerOptions::UpdateRoomPrivacy(bool toggle) {
  if (auto* gm = XRINetworkGameManager::Instance(); gm && gm->sessionManager()) gm->sessionManager()->UpdateRoomPrivacy(toggle);
}

void PlayerOptions::SubmitNewRoomName(const std::string& text) {
  if (auto* gm = XRINetworkGameManager::Instance(); gm && gm->sessionManager()) gm->sessionManager()->UpdateLobbyName(text);
}

// Acts only when switched on. The off event is ignored, so when this and the head option change
// together, the order of their events does not matter.
void PlayerOptions::SetHandOrientation(bool toggle) {
  if (toggle && m_MoveProvider)
    m_MoveProvider->leftHandMovementDirection = engine::xr::ContinuousMoveProvider::MovementDirection::HandRelative;
}

void PlayerOptions::SetHeadOrientation(bool toggle) {
  if (toggle && m_MoveProvider)
    m_MoveProvider->leftHandMovementDirection = engine::xr::ContinuousMoveProvider::MovementDirection::HeadRelative;
}

// Maps 0..1 linearly onto the speed range, clamped at both ends: with a range of 1 to 3, 0.5 gives
// 2.
void PlayerOptions::SetMoveSpeed(float speedPercent) {
  if (!m_MoveProvider) return;
  m_MoveProvider->moveSpeed =
      m_MinMaxMoveSpeed.x + std::clamp(speedPercent, 0.0f, 1.0f) * (m_MinMaxMoveSpeed.y - m_MinMaxMoveSpeed.x);
}

// The sign of dir picks the direction and its size the number of steps; the result stays within
// the allowed range, so further presses at a limit change nothing.
void PlayerOptions::UpdateSnapTurn(int dir) {
  if (!m_TurnProvider) return;
  float next = std::clamp(m_TurnProvider->turnAmount + m_SnapTurnUpdateAmount * static_cast<float>(dir),
                          m_MinMaxTurnAmount.x, m_MinMaxTurnAmount.y);
  m_TurnProvider->turnAmount = next;
  if (m_SnapTurnText) {
    char buf[32];
    // %g drops trailing zeros, so 45 reads "45" and 22.5 stays "22.5"; the two escaped bytes are
    // the degree sign in UTF-8.
    std::snprintf(buf, sizeof buf, "%g\xC2\xB0", static_cast<double>(next));
    m_SnapTurnText->text = buf;
  }
}

void PlayerOptions::ToggleTunnelingVignette(bool toggle) {
  if (m_TunnelingVignetteController) m_TunnelingVignetteController->gameObject().SetActive(toggle);
}

void PlayerOptions::ToggleFlight(bool toggle) {
  if (!m_MoveProvider) return;
  // Gravity is off while flying, or it would pull against the flight, and comes back when flight
  // ends. A move provider without a gravity component still switches its fly mode.
  if (auto* gravity = m_MoveProvider->gameObject().GetComponent<engine::xr::GravityProvider>()) gravity->set_enabled(!toggle);
  m_MoveProvider->enableFly = toggle;
}

void PlayerOptions::OnToggleMenuPerformed(const engine::xr::InputActionContext&) { ToggleMenu(); }

void PlayerOptions::ConnectOnline(bool connected) {
  for (auto& p : m_OfflineWarningPanels) Show(p, !connected);
  for (auto& p : m_OnlinePanels) Show(p, connected);
  // The rest needs a live session with a local player. On a disconnect only the two panel groups
  // above change.
  if (!connected || !XRINetworkPlayer::LocalPlayer()) return;
  auto* nm = engine::net::NetworkManager::Singleton();
  bool owner = nm && nm->LocalClientIsSessionOwner();
  Show(m_HostRoomPanel, owner);
  Show(m_ClientRoomPanel, !owner);
  UpdateRoomName(XRINetworkGameManager::ConnectedRoomName().Value());
  Show(m_MutedIcon, false);
  Show(m_MicOnIcon, true);
  Show(m_LocalPlayerAudioVolume, true);
}

// Runs when the session owner changes: the local client gets the host panel only if the new
// owner's id is its own. Without a network manager it counts as a client.
void PlayerOptions::UpdateHostVisuals(std::uint64_t newHostId) {
  auto* nm = engine::net::NetworkManager::Singleton();
  bool host = nm && newHostId == nm->LocalClientId();
  Show(m_HostRoomPanel, host);
  Show(m_ClientRoomPanel, !host);
}

// The argument is ignored and the current name is read instead, so ConnectOnline can use this as a
// plain refresh; the room code is refreshed along with it.
void PlayerOptions::UpdateRoomName(const std::string&) {
  if (m_RoomCodeText) m_RoomCodeText->text = "Room Code: " + XRINetworkGameManager::ConnectedRoomCode();
  const std::string& name = XRINetworkGameManager::ConnectedRoomName().Value();
  for (auto& t : m_RoomNameText)
    if (t) t->text = name;
  // Set without notifying, so that showing the name is not taken for an edit by the user.
  if (m_RoomNameInputField) m_RoomNameInputField->SetTextWithoutNotify(name);
}

void PlayerOptions::UpdateVoiceChatStatus(const std::string& statusMessage) {
  if (m_VoiceChatStatus) m_VoiceChatStatus->text = "<b>Voice Chat:</b> " + statusMessage;
}

void PlayerOptions::MutedChanged(bool muted) {
  Show(m_MutedIcon, muted);
  Show(m_MicOnIcon, !muted);
  Show(m_LocalPlayerAudioVolume, !muted);
  if (auto* hud = PlayerHudNotification::Instance())
    hud->ShowText(std::string("<b>Microphone: ") + (muted ? "OFF" : "ON") + "</b>", 3);
}

void PlayerOptions::PermissionCallbacks_PermissionGranted(const std::string& permissionName) {
  Utils::Log(permissionName + " PermissionCallbacks_PermissionGranted", 0);
  Show(m_MicPermsButton, false);
}

void PlayerOptions::PermissionCallbacks_PermissionDenied(const std::string& permissionName) {
  Utils::Log(permissionName + " PermissionCallbacks_PermissionDenied", 0);
}

}  // namespace XRMultiplayer
