#pragma once
// The framework's own session board: lists the shared sessions of the session service,
// creates, quick-joins and joins them (listed or by code), hosts and joins rooms on the local
// network, shows the connection's progress and errors, and sets the voice chat's distances.
// Its panels, texts, buttons and row template are scene objects.
#include <array>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/multiplayer/SessionManager.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

namespace XRMultiplayer {

class VoiceChatManager;
class LobbyUI;

// One listed session of the board.
class LobbyListSlotUI : public engine::Behaviour {
 public:
  engine::Ref<engine::ui::Text> m_RoomNameText, m_PlayerCountText, m_StatusText;
  engine::Ref<engine::ui::Button> m_JoinButton;
  engine::Ref<engine::GameObject> m_FullImage, m_JoinImage;

  void CreateSessionUI(const SessionInfo& session, LobbyUI* menu);
  void CreateNonJoinableLobbyUI(const SessionInfo& session, LobbyUI* menu, const std::string& statusText);
  void ToggleHover(bool toggle);
  void JoinRoom();
  const SessionInfo& session() const { return m_Session; }
  bool nonJoinable() const { return m_NonJoinable; }

 protected:
  void OnDestroy() override;

 private:
  engine::Ref<LobbyUI> m_LobbyListUI;
  SessionInfo m_Session;
  bool m_NonJoinable = false;
  engine::ScopedConnection m_JoinClick;
};

class LobbyUI : public engine::Behaviour {
 public:
  enum ConnectionSubPanel {
    LobbyPanel = 0,
    CreationPanel = 1,
    ConnectionPanel = 2,
    ConnectionSuccessPanel = 3,
    ConnectionFailurePanel = 4,
    NoConnectionPanel = 5,
  };

  engine::Ref<engine::Transform> m_LobbyListParent;
  // The row template: makes one row (an object carrying a LobbyListSlotUI) under the parent.
  std::function<engine::GameObject*(engine::Transform& parent)> m_LobbyListSlotTemplate;
  engine::Ref<engine::GameObject> m_SessionPanelObject, m_LocalPanelObject;
  engine::Ref<engine::ui::Button> m_RefreshButton;
  engine::Ref<engine::ui::Image> m_CooldownImage;
  float m_AutoRefreshTime = 5.0f;
  float m_RefreshCooldownTime = 0.5f;
  engine::Ref<engine::ui::Text> m_ConnectionUpdatedText, m_ConnectionSuccessText, m_ConnectionFailedText;
  engine::Ref<engine::ui::InputField> m_RoomNameText;
  engine::Ref<engine::ui::Toggle> m_PrivacyToggle;
  std::vector<engine::Ref<engine::GameObject>> m_ConnectionSubPanels;
  // How long a local join waits for the host before it gives up (scaled seconds).
  float m_LocalJoinCheckTime = 4.5f;

  void CreateLobby();
  void CancelConnection();
  void SetRoomName(const std::string& name);
  void EnterRoomCode(const std::string& code);
  void JoinLobby(const SessionInfo& session);
  void QuickJoinLobby();
  void SetVoiceChatAudidibleDistance(int audibleDistance);
  void SetVoiceChatConversationalDistance(int conversationalDistance);
  void SetVoiceChatAudioFadeIntensity(float fadeIntensity);
  void SetVoiceChatAudioFadeModel(int fadeModel);
  void TogglePrivacy(bool toggle);
  void ToggleConnectionSubPanel(int panelId);
  void FailedToConnect(const std::string& reason);
  void HideLobbies();
  void ShowLobbies();
  void HostLocalRoom();
  void JoinLocalRoom();
  void SetIP(const std::string& address);
  void UpdatePlayerCount(int count);

  bool isPrivate() const { return m_Private; }
  int playerCount() const { return m_PlayerCount; }
  int refreshQueries() const { return m_RefreshQueries; }

 protected:
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  engine::Task<void> UpdateLobbyDisplay();
  engine::Task<void> SetIPAsync(std::string address);
  engine::Routine UpdateAvailableLobbies();
  engine::Routine CooldownFill();
  engine::Routine CheckLocalJoin();
  void ConnectedUpdated(const std::string& update);
  void OnConnected(bool connected);
  void SubscribeConnected();
  void LocalJoinFailed();
  void DestroyRows();

  engine::Ref<VoiceChatManager> m_VoiceChatManager;
  engine::RoutineHandle m_UpdateLobbiesRoutine, m_CooldownFillRoutine;
  bool m_Private = false;
  int m_PlayerCount = 10;
  int m_RefreshQueries = 0;  // list queries made, for the board's own checks
  engine::ScopedConnection m_StatusSub, m_FailedSub, m_UpdatedSub, m_ConnectedSub, m_PrivacySub;
};

}  // namespace XRMultiplayer
