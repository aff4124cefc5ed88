/*
 * Runs a set of panels for finding, creating and joining multiplayer sessions, with a list that
 * refreshes itself while the lobby panel is open. ToggleConnectionSubPanel is the hub: it shows
 * one panel and starts or stops the refresh loop. Online requests go to XRINetworkGameManager and
 * their outcome returns through subscriptions, so the Connected subscription is made before each
 * request. Local hosting and joining instead use return values and one timed check. A list row
 * keeps its session and hands it back to JoinLobby when pressed.
 */
#include "app/room/LobbyUI.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>

#include "app/multiplayer/Utils.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/net/HostAddresses.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/services/SessionService.h"
#include "platform/text/Format.h"

namespace XRMultiplayer {

namespace {

// An unset or destroyed reference is skipped, so a scene may leave out any of these widgets; Show
// does the same.
void SetText(const engine::Ref<engine::ui::Text>& text, const std::string& value) {
  if (engine::ui::Text* t = text.get()) t->text = value;
}

void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (engine::GameObject* g = go.get()) g->SetActive(on);
}

}  // namespace

// ---- rows ----

void LobbyListSlotUI::CreateSessionUI(const SessionInfo& session, LobbyUI* menu) {
  m_NonJoinable = false;
  m_LobbyListUI = engine::Ref<LobbyUI>(menu);
  // Kept as the row's own copy, because the list it came from is a local of UpdateLobbyDisplay.
  m_Session = session;
  if (engine::ui::Button* join = m_JoinButton.get())
    m_JoinClick = join->onClick.AddScopedListener([this] { JoinRoom(); });
  SetText(m_RoomNameText, session.name);
  // Shows taken places over the total: 10 places with 7 free reads "3/10".
  SetText(m_PlayerCountText, engine::fmt::Format("{0}/{1}", session.maxPlayers - session.availableSlots, session.maxPlayers));
  Show(m_FullImage, false);
  Show(m_JoinImage, false);
}

void LobbyListSlotUI::CreateNonJoinableLobbyUI(const SessionInfo& session, LobbyUI* menu, const std::string& statusText) {
  // This flag makes ToggleHover and JoinRoom return at once, so the disabled button and the full
  // image set below stay as they are. No click listener is attached either.
  m_NonJoinable = true;
  m_LobbyListUI = engine::Ref<LobbyUI>(menu);
  m_Session = session;
  if (engine::ui::Button* join = m_JoinButton.get()) join->interactable = false;
  SetText(m_RoomNameText, session.name);
  SetText(m_StatusText, statusText);
  Show(m_FullImage, true);
  Show(m_JoinImage, false);
}

// Free places decide which image a hover shows and whether the button can be pressed. Leaving
// hides both images but keeps the button's last state.
void LobbyListSlotUI::ToggleHover(bool toggle) {
  if (m_NonJoinable) return;
  engine::ui::Button* join = m_JoinButton.get();
  if (!toggle) {
    Show(m_FullImage, false);
    Show(m_JoinImage, false);
  } else if (m_Session.availableSlots <= 0) {
    Show(m_FullImage, true);
    Show(m_JoinImage, false);
    if (join) join->interactable = false;
  } else {
    Show(m_JoinImage, true);
    Show(m_FullImage, false);
    if (join) join->interactable = true;
  }
}

void LobbyListSlotUI::JoinRoom() {
  // A full session cannot be joined even when the button was pressed without a hover first.
  if (m_NonJoinable || m_Session.availableSlots <= 0) return;
  if (LobbyUI* menu = m_LobbyListUI.get()) menu->JoinLobby(m_Session);
}

// The click listener captures this row, so it is released along with it.
void LobbyListSlotUI::OnDestroy() { m_JoinClick.Reset(); }

// ---- the menu ----

void LobbyUI::Awake() {
  m_VoiceChatManager = engine::Ref<VoiceChatManager>(engine::FindObjectOfType<VoiceChatManager>());
  // The image's enabled state doubles as the mark that a refresh is cooling down. Left on here, it
  // would make UpdateLobbyDisplay turn the first refresh away.
  if (engine::ui::Image* cooldown = m_CooldownImage.get()) cooldown->set_enabled(false);
}

void LobbyUI::Start() {
  if (engine::ui::Toggle* privacy = m_PrivacyToggle.get())
    m_PrivacySub = privacy->onValueChanged.AddScopedListener([this](bool on) { TogglePrivacy(on); });
  // Each panel belongs to one session type; for any other type both stay hidden.
  const SessionType type = XRINetworkGameManager::CurrentSessionType();
  Show(m_SessionPanelObject, type == SessionType::DistributedAuthority);
  Show(m_LocalPanelObject, type == SessionType::LocalOnly);
  m_PlayerCount = 10;
  // Clears whatever rows the list parent already holds.
  DestroyRows();
}

void LobbyUI::OnEnable() {
  // The session status and the manager's updates both feed ConnectedUpdated, so the text shows
  // whichever came last.
  m_StatusSub = SessionManager::status().SubscribeScoped([this](const std::string& s) { ConnectedUpdated(s); });
  if (XRINetworkGameManager* gm = XRINetworkGameManager::Instance()) {
    m_FailedSub = gm->OnConnectionFailedAction.ConnectScoped([this](const std::string& r) { FailedToConnect(r); });
    m_UpdatedSub = gm->OnConnectionUpdated.ConnectScoped([this](const std::string& u) { ConnectedUpdated(u); });
  }
  ToggleConnectionSubPanel(LobbyPanel);
}

// m_ConnectedSub is not released here but in OnDestroy, so a connection that completes while the
// board is disabled can still switch the panel.
void LobbyUI::OnDisable() {
  m_StatusSub.Reset();
  m_FailedSub.Reset();
  m_UpdatedSub.Reset();
  HideLobbies();
}

void LobbyUI::OnDestroy() {
  m_ConnectedSub.Reset();
  m_PrivacySub.Reset();
}

void LobbyUI::DestroyRows() {
  engine::Transform* parent = m_LobbyListParent.get();
  if (!parent) return;
  // Walking by index relies on Destroy leaving the child in the list for now; if children were
  // removed at once, the rest would move down and every second one would be skipped.
  for (std::size_t i = 0; i < parent->childCount(); ++i) engine::Object::Destroy(&parent->GetChild(i)->gameObject());
}

// The id is an index into m_ConnectionSubPanels, so that list must follow the order of the enum.
// An id without a panel hides them all.
void LobbyUI::ToggleConnectionSubPanel(int panelId) {
  for (std::size_t i = 0; i < m_ConnectionSubPanels.size(); ++i)
    Show(m_ConnectionSubPanels[i], static_cast<int>(i) == panelId);
  if (panelId == LobbyPanel)
    ShowLobbies();
  else
    HideLobbies();
}

// Refreshes at once and then starts the timed loop, which waits before its own first refresh. The
// old loop is stopped first so that two never run together.
void LobbyUI::ShowLobbies() {
  UpdateLobbyDisplay().Forget();
  StopRoutine(m_UpdateLobbiesRoutine);
  m_UpdateLobbiesRoutine = StartRoutine(UpdateAvailableLobbies());
}

void LobbyUI::HideLobbies() {
  // An image left on would block later refreshes, so the cooldown's look is undone here.
  if (engine::ui::Image* cooldown = m_CooldownImage.get()) cooldown->set_enabled(false);
  if (engine::ui::Button* refresh = m_RefreshButton.get()) refresh->interactable = true;
  StopRoutine(m_UpdateLobbiesRoutine);
  m_UpdateLobbiesRoutine = {};
}

engine::Routine LobbyUI::UpdateAvailableLobbies() {
  for (;;) {
    co_await engine::WaitSeconds{m_AutoRefreshTime};
    UpdateLobbyDisplay().Forget();
  }
}

engine::Routine LobbyUI::CooldownFill() {
  engine::ui::Button* refresh = m_RefreshButton.get();
  engine::ui::Image* cooldown = m_CooldownImage.get();
  if (refresh) refresh->interactable = false;
  if (cooldown) {
    cooldown->set_enabled(true);
    cooldown->fillAmount = 0;
  }
  double elapsed = 0;
  while (elapsed < m_RefreshCooldownTime) {
    co_await engine::NextFrame{};
    elapsed += engine::Time::deltaTime();
    // Looked up again after each wait, since the image may be destroyed between frames. With a
    // cooldown of 0.5 s, 0.2 s elapsed fills 0.4; the clamp catches the last frame's overshoot.
    if (engine::ui::Image* c = m_CooldownImage.get())
      c->fillAmount = std::clamp(static_cast<float>(elapsed / m_RefreshCooldownTime), 0.0f, 1.0f);
  }
  if (engine::ui::Image* c = m_CooldownImage.get()) c->set_enabled(false);
  if (engine::ui::Button* r = m_RefreshButton.get()) r->interactable = true;
}

engine::Task<void> LobbyUI::UpdateLobbyDisplay() {
  co_await engine::OwnedBy(this);
  // A refresh asked for during the cooldown is dropped, not delayed. Without a cooldown image
  // nothing is dropped here.
  if (engine::ui::Image* cooldown = m_CooldownImage.get(); cooldown && cooldown->enabled()) co_return;
  // Depends on the order of ConnectionState: anything before Authenticated cannot list sessions
  // yet.
  if (XRINetworkGameManager::CurrentConnectionState().Value() < ConnectionState::Authenticated) co_return;
  StopRoutine(m_CooldownFillRoutine);
  m_CooldownFillRoutine = StartRoutine(CooldownFill());
  co_await engine::NextFrameAsync{};
  // Tested after the cooldown has started, so in local mode the refresh button still reacts
  // although no query is made.
  if (XRINetworkGameManager::CurrentSessionType() == SessionType::LocalOnly) co_return;
  std::vector<SessionInfo> listed;
  try {
    SessionManager::GetQuickJoinFilterOptions();
    // Counted before the wait, so failed queries are included.
    ++m_RefreshQueries;
    listed = co_await engine::services::SessionClient::Current().QuerySessionsAsync();
  } catch (const std::exception& e) {
    // The rows of the last refresh stay.
    Utils::LogWarning(std::string("Session list refresh failed: ") + e.what());
    co_return;
  }
  // The old rows go only once the new list has arrived, so the board does not stand empty during
  // the query.
  DestroyRows();
  engine::Transform* parent = m_LobbyListParent.get();
  if (!parent || !m_LobbyListSlotTemplate) co_return;
  for (const SessionInfo& session : listed) {
    if (SessionManager::CheckForSessionFilter(session)) continue;
    const bool incompatible = SessionManager::CheckForIncompatibilityFilter(session);
    // Incompatible sessions skip this test and get a row that cannot be pressed, while compatible
    // ones that cannot be joined get no row.
    if (!incompatible && !SessionManager::CanJoinLobby(session)) continue;
    engine::GameObject* row = m_LobbyListSlotTemplate(*parent);
    LobbyListSlotUI* slot = row ? row->GetComponent<LobbyListSlotUI>() : nullptr;
    if (!slot) continue;
    if (incompatible)
      slot->CreateNonJoinableLobbyUI(session, this, "Version Conflict");
    else
      slot->CreateSessionUI(session, this);
  }
}

// ---- connecting ----

void LobbyUI::SubscribeConnected() {
  // The new subscription takes the place of the one from an earlier attempt, so repeated tries do
  // not pile up listeners.
  m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([this](bool connected) { OnConnected(connected); });
}

void LobbyUI::OnConnected(bool connected) {
  // A false value is ignored and the subscription stays, waiting for a true one. That one ends it,
  // so each attempt switches the panel once.
  if (!connected) return;
  ToggleConnectionSubPanel(ConnectionSuccessPanel);
  m_ConnectedSub.Reset();
}

void LobbyUI::CreateLobby() {
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  if (!gm) return;
  SubscribeConnected();
  engine::ui::InputField* field = m_RoomNameText.get();
  std::string name = field ? field->text() : std::string();
  // An empty field or the untouched placeholder gets a name made from the player's: "Guest" gives
  // "Guest's Room". It is written back so that the field shows the name in use.
  if (name.empty() || name == "<Room Name>") {
    name = XRINetworkGameManager::LocalPlayerName().Value() + "'s Room";
    if (field) field->set_text(name);
  }
  gm->CreateNewLobby(name, m_Private, m_PlayerCount);
  SetText(m_ConnectionSuccessText, "Joining " + name);
}

void LobbyUI::EnterRoomCode(const std::string& code) {
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  if (!gm) return;
  ToggleConnectionSubPanel(ConnectionPanel);
  SubscribeConnected();
  std::string upper = code;
  // Codes are sent in capitals, so "ab3x" becomes "AB3X". The lambda takes unsigned char because
  // toupper is undefined for negative values.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  gm->JoinLobbyByCode(upper);
  SetText(m_ConnectionSuccessText, "Joining Room: " + upper);
}

void LobbyUI::JoinLobby(const SessionInfo& session) {
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  if (!gm) return;
  // Leaving the lobby panel also stops the refresh loop. `session` can be a reference into the
  // pressed row, which has to live until this call ends.
  ToggleConnectionSubPanel(ConnectionPanel);
  SubscribeConnected();
  gm->JoinLobbySpecific(session);
  SetText(m_ConnectionSuccessText, "Joining " + session.name);
}

void LobbyUI::QuickJoinLobby() {
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  if (!gm) return;
  // No panel is changed here, unlike in JoinLobby; the current one stays until OnConnected or
  // FailedToConnect replaces it.
  SubscribeConnected();
  gm->QuickJoinLobby();
  SetText(m_ConnectionSuccessText, "Joining Random");
}

void LobbyUI::CancelConnection() {
  if (XRINetworkGameManager* gm = XRINetworkGameManager::Instance()) gm->CancelMatchmaking();
}

void LobbyUI::ConnectedUpdated(const std::string& update) { SetText(m_ConnectionUpdatedText, "<b>Status:</b> " + update); }

void LobbyUI::FailedToConnect(const std::string& reason) {
  ToggleConnectionSubPanel(ConnectionFailurePanel);
  SetText(m_ConnectionFailedText, "<b>Error:</b> " + reason);
}

void LobbyUI::SetRoomName(const std::string& name) {
  if (name.empty()) return;
  if (engine::ui::InputField* field = m_RoomNameText.get()) field->set_text(name);
}

void LobbyUI::TogglePrivacy(bool toggle) { m_Private = toggle; }

// Keeps the count from 1 to 20: 0 becomes 1 and 50 becomes 20.
void LobbyUI::UpdatePlayerCount(int count) { m_PlayerCount = std::clamp(count, 1, 20); }

// ---- local network ----

void LobbyUI::HostLocalRoom() {
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  // The result is known at once, so no timed check follows. A missing manager is reported like a
  // failed start.
  if (gm && gm->HostLocalConnection()) {
    ToggleConnectionSubPanel(ConnectionSuccessPanel);
    return;
  }
  Utils::LogError("Failed to host local room:");
  SetText(m_ConnectionFailedText, "<b>Error:</b> Room already exists or could not be created");
  ToggleConnectionSubPanel(ConnectionFailurePanel);
}

void LobbyUI::LocalJoinFailed() {
  Utils::LogError("Failed to join local room:");
  SetText(m_ConnectionFailedText, "<b>Error:</b> Room does not exist or could not be joined");
  ToggleConnectionSubPanel(ConnectionFailurePanel);
}

void LobbyUI::JoinLocalRoom() {
  XRINetworkGameManager* gm = XRINetworkGameManager::Instance();
  // Success here means only that the attempt has begun; CheckLocalJoin finds out later whether it
  // connected.
  if (!gm || !gm->JoinLocalConnection()) {
    LocalJoinFailed();
    return;
  }
  StartRoutine(CheckLocalJoin());
  ToggleConnectionSubPanel(ConnectionPanel);
}

engine::Routine LobbyUI::CheckLocalJoin() {
  // Checks once after the full wait, so even a quick connection shows its success panel only then.
  co_await engine::WaitSeconds{m_LocalJoinCheckTime};
  engine::net::NetworkManager* nm = engine::net::NetworkManager::Singleton();
  if (nm && nm->IsConnectedClient()) {
    ToggleConnectionSubPanel(ConnectionSuccessPanel);
    co_return;
  }
  // Ends the attempt before the error is shown, so that it cannot still connect behind the failure
  // panel.
  if (nm) nm->Shutdown();
  LocalJoinFailed();
}

void LobbyUI::SetIP(const std::string& address) { SetIPAsync(address).Forget(); }

// The address is taken by value because the task goes on after SetIP has returned, when the
// caller's string may be gone.
engine::Task<void> LobbyUI::SetIPAsync(std::string address) {
  co_await engine::OwnedBy(this);
  // The system's resolver may block; it runs off the frame loop.
  auto pending = engine::net::ResolveHostAsync(address);
  while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) co_await engine::NextFrameAsync{};
  std::vector<std::string> found;
  try {
    // get() rethrows an error from the resolver. It is swallowed so that an error and an empty
    // result both end in the message below.
    found = pending.get();
  } catch (const std::exception&) {
  }
  if (found.empty()) {
    Utils::LogError("Failed to resolve IP address: " + address);
    SetText(m_ConnectionFailedText, "<b>Error:</b> Invalid IP address");
    ToggleConnectionSubPanel(ConnectionFailurePanel);
    co_return;
  }
  if (found.size() > 1)
    Utils::LogWarning(engine::fmt::Format("Multiple IP addresses found for {0}. Using the first one: {1}", address, found[0]));
  // Only stores the address for the network manager; no connection is started here.
  if (engine::net::NetworkManager* nm = engine::net::NetworkManager::Singleton()) nm->connectAddress = found[0];
}

// ---- voice chat ----

void LobbyUI::SetVoiceChatAudidibleDistance(int audibleDistance) {
  VoiceChatManager* voice = m_VoiceChatManager.get();
  if (!voice) return;
  const int conversational = voice->ConversationalDistance();
  // The audible distance must stay above the conversational one. With a conversational distance of
  // 5, a request for 3 or 5 gives 6, and 8 stays 8.
  voice->set_AudibleDistance(audibleDistance > conversational ? audibleDistance : conversational + 1);
}

void LobbyUI::SetVoiceChatConversationalDistance(int conversationalDistance) {
  if (VoiceChatManager* voice = m_VoiceChatManager.get()) voice->set_ConversationalDistance(conversationalDistance);
}

void LobbyUI::SetVoiceChatAudioFadeIntensity(float fadeIntensity) {
  if (VoiceChatManager* voice = m_VoiceChatManager.get()) voice->set_AudioFadeIntensity(fadeIntensity);
}

void LobbyUI::SetVoiceChatAudioFadeModel(int fadeModel) {
  VoiceChatManager* voice = m_VoiceChatManager.get();
  // A number the voice service does not have would leave the channel with no fade model.
  if (!voice || fadeModel < 0 || fadeModel > static_cast<int>(engine::services::AudioFadeModel::ExponentialByDistance)) return;
  voice->set_AudioFadeModel(static_cast<engine::services::AudioFadeModel>(fadeModel));
}

}  // namespace XRMultiplayer
