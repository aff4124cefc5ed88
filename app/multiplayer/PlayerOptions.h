/*
 * Declares one component that stands between a menu's widgets and the session, voice, audio and
 * locomotion objects they act on. The references and limits set from outside are public, while the
 * voice and locomotion references and the subscriptions are private. Subscriptions are held as
 * members, so their lifetime is bound to the component's.
 */
#pragma once
// The in-session options menu: clock, room texts, voice controls, master volume and
// locomotion comfort. Starts hidden; the scene links its panels and controls.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/multiplayer/VoiceChatManager.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/xr/InputAction.h"
#include "platform/xr/Locomotion.h"

namespace XRMultiplayer {


// Other objects are held through Ref or a raw pointer, so the menu owns none of them. A Ref turns
// null when its object is destroyed and has to be tested before use.
class PlayerOptions : public engine::Behaviour {
 public:
  engine::xr::InputAction* m_ToggleMenuAction = nullptr;  // outlives the menu (an input asset)
  // Unlike the Ref fields, a raw pointer does not turn null when its object goes away, so the
  // mixer must outlive its use here.
  engine::AudioMixer* m_Mixer = nullptr;
  engine::Ref<engine::GameObject> m_HostRoomPanel, m_ClientRoomPanel;
  std::vector<engine::Ref<engine::GameObject>> m_OfflineWarningPanels, m_OnlinePanels, m_Panels;
  std::vector<engine::Ref<engine::ui::Toggle>> m_PanelToggles;
  engine::Ref<engine::ui::Text> m_SnapTurnText, m_RoomCodeText, m_TimeText;
  std::vector<engine::Ref<engine::ui::Text>> m_RoomNameText;
  engine::Ref<engine::ui::InputField> m_RoomNameInputField;
  std::vector<engine::Ref<engine::ui::Text>> m_PlayerCountText;
  engine::Ref<engine::ui::Button> m_MicPermsButton;
  engine::Ref<engine::ui::Slider> m_InputVolumeSlider, m_OutputVolumeSlider;
  engine::Ref<engine::ui::Image> m_LocalPlayerAudioVolume, m_MutedIcon, m_MicOnIcon;
  engine::Ref<engine::ui::Text> m_VoiceChatStatus;
  // x is the lower bound and y the upper one, so whoever sets this must keep x at or below y.
  engine::Vector2 m_MinMaxMoveSpeed{2, 10};
  engine::Vector2 m_MinMaxTurnAmount{15, 180};
  // Both default turn limits are multiples of this step: eleven steps of 15 lead from 15 to
  // exactly 180.
  float m_SnapTurnUpdateAmount = 15;
  // The device's local time; a seam for tests.
  std::function<std::tm()> localTime;

  // These accessors lend a pointer that is null when the reference is unset or its object is gone;
  // fetch it again rather than keeping it.
  VoiceChatManager* voiceChatManager() const { return m_VoiceChatManager.get(); }
  engine::xr::ContinuousMoveProvider* moveProvider() const { return m_MoveProvider.get(); }
  engine::xr::SnapTurnProvider* turnProvider() const { return m_TurnProvider.get(); }

  void ToggleMenu();
  void ToggleMenu(bool overrideToggle, bool overrideValue);
  void TogglePanel(int panelID);
  void LogOut();
  void QuickJoin();
  void QuitGame();
  void SetVolumeLevel(float sliderValue);
  void SetInputVolume(float volume);
  void SetOutputVolume(float volume);
  void ToggleMute();
  void UpdateRoomPrivacy(bool toggle);
  void SubmitNewRoomName(const std::string& text);
  void SetHandOrientation(bool toggle);
  void SetHeadOrientation(bool toggle);
  void SetMoveSpeed(float speedPercent);
  void UpdateSnapTurn(int dir);
  void ToggleTunnelingVignette(bool toggle);
  void ToggleFlight(bool toggle);

  void OnToggleMenuPerformed(const engine::xr::InputActionContext& ctx);
  void ConnectOnline(bool connected);
  void UpdateHostVisuals(std::uint64_t newHostId);
  void UpdateRoomName(const std::string& newValue);
  void UpdateVoiceChatStatus(const std::string& statusMessage);
  void MutedChanged(bool muted);
  void PermissionCallbacks_PermissionGranted(const std::string& permissionName);
  void PermissionCallbacks_PermissionDenied(const std::string& permissionName);

  // Either function can be empty, and calling an empty std::function throws
  // std::bad_function_call, so test it first.
  struct PermissionCallbacks {
    std::function<void(const std::string&)> PermissionGranted, PermissionDenied;
  };
  const PermissionCallbacks& permCallbacks() const { return m_PermCallbacks; }
  // Formats the clock text for a local time.
  static std::string FormatClock(const std::tm& t);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

 private:
  void SubscribeConnectOnline();
  void UnsubscribeConnectOnline();

  engine::Ref<VoiceChatManager> m_VoiceChatManager;
  engine::Ref<engine::xr::ContinuousMoveProvider> m_MoveProvider;
  engine::Ref<engine::xr::SnapTurnProvider> m_TurnProvider;
  engine::Ref<engine::xr::TunnelingVignetteController> m_TunnelingVignetteController;
  PermissionCallbacks m_PermCallbacks;

  // One handle per subscription lets each be dropped alone. Members are destroyed in reverse order
  // of declaration, so these go before the references and callbacks above them.
  engine::ScopedConnection m_ConnectedSub, m_RoomNameSub, m_OwnerSub, m_MutedSub, m_StatusSub, m_InputSliderSub,
      m_OutputSliderSub, m_ToggleActionSub;
};

}  // namespace XRMultiplayer
