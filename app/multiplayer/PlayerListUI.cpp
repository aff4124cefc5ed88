/*
 * Keeps a list of connected players on screen, one row each. PlayerListUI subscribes to the game
 * manager's player events, adds or removes a PlayerSlot row for each, and clears the list when the
 * connection ends. A PlayerSlot shows one player's name, colour and voice state and passes its mic
 * button on to that player's squelch toggle. m_PlayerDictionary pairs each row with its player,
 * and both the count text and the per-frame voice levels are taken from it. InitializeCallbacks
 * must run before the list reacts to anything.
 */
#include "app/multiplayer/PlayerListUI.h"

#include "app/multiplayer/PlayerNameTag.h"
#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/text/Format.h"

namespace XRMultiplayer {

namespace {
// Host play gives the host client id 0; in distributed play no client has it.
constexpr std::uint64_t kServerClientId = 0;

const engine::ObservableValue<bool>& ConnectedValue() { return XRINetworkGameManager::Connected(); }
}  // namespace

// ---- PlayerSlot ----

XRINetworkPlayer* PlayerSlot::player() const { return m_Player.get(); }

void PlayerSlot::Setup(XRINetworkPlayer* player) {
  if (!player) return;
  // Drops any earlier binding first, so a row given a new player no longer listens to the old one.
  Unbind();
  m_Player = engine::Ref(player);
  m_Binding.Bind(player, m_MicButton.get(), this, &PlayerSlot::Squelch);
  if (m_SquelchedIcon) m_SquelchedIcon->gameObject().SetActive(false);
  // The local player's own row cannot be used to squelch.
  if (player->IsLocalPlayer() && m_MicButton) m_MicButton->interactable = false;
  // Shows the muted icon at once for a player who was already muted when the row was made.
  if (player->selfMutedVariable().Value() && m_PlayerVoiceIcon) m_PlayerVoiceIcon->sprite = micIcons[1];
}

void PlayerSlot::Unbind() {
  m_Binding.Unbind();
  m_Player = nullptr;
}

void PlayerSlot::OnDestroy() { Unbind(); }

void PlayerSlot::UpdateName(const std::string& newName) {
  auto* p = m_Player.get();
  if (newName.empty() || !p) return;
  // Escaping keeps markup in a name from being read as rich text in the label.
  std::string label = Utils::EscapeRichText(newName);  // names come from peers
  // The local test comes first, so a host sees "(You)" on their own row while the others see
  // "(Host)" there.
  if (p->IsLocalPlayer()) label += " (You)";
  else if (p->OwnerClientId() == kServerClientId) label += " (Host)";
  if (playerSlotName) playerSlotName->text = label;
  // The first character is taken from the raw name and escaped afterwards. The other way round, a
  // name starting with a markup character could be cut in the middle of its escape.
  if (playerInitial) playerInitial->text = Utils::EscapeRichText(FirstCharacter(newName));
}

void PlayerSlot::UpdateColor(const engine::Color& newColor) {
  if (playerIconImage) playerIconImage->color = newColor;
}
void PlayerSlot::Squelch() {
  if (auto* p = m_Player.get()) p->ToggleSquelch();
}
void PlayerSlot::UpdateSelfMutedState(bool, bool current) {
  // Index 0 is the open microphone and index 1 the muted one.
  if (m_PlayerVoiceIcon) m_PlayerVoiceIcon->sprite = micIcons[current ? 1 : 0];
}
void PlayerSlot::UpdateSquelchedState(bool squelched) {
  if (m_SquelchedIcon) m_SquelchedIcon->gameObject().SetActive(squelched);
}

// ---- PlayerListUI ----

void PlayerListUI::Start() {
  if (m_AutoInitializeCallbacks) InitializeCallbacks();
}

void PlayerListUI::InitializeCallbacks() {
  // Both Start and PlayerListInitializer can call this, in either order. The flag keeps the second
  // call from subscribing again and from destroying rows already added.
  if (m_CallbacksInitialized) return;
  m_CallbacksInitialized = true;
  DestroyAllRowObjects();  // the scene's placeholder rows
  engine::Ref<PlayerListUI> self(this);
  // The game manager should exist by now: the flag rules out a second attempt, and AddPlayerSlot
  // finds its players through m_Manager.
  if (auto* gm = XRINetworkGameManager::Instance()) {
    m_Manager = engine::Ref(gm);
    m_PlayerStateSub = gm->OnPlayerStateChanged.ConnectScoped([self](std::uint64_t id, bool connected) {
      if (self) self->ConnectedPlayerStateChange(id, connected);
    });
  }
  m_ConnectedSub = ConnectedValue().SubscribeScoped([self](const bool& c) {
    if (self) self->ConnectedChanged(c);
  });
  // A lost connection is handled like a disconnect, so the rows go in both cases.
  m_StateSub = XRINetworkGameManager::OnConnectionLost([self] {
    if (self) self->ConnectedChanged(false);
  });
}

void PlayerListUI::OnDestroy() {
  // Without InitializeCallbacks there are no subscriptions to release.
  if (!m_CallbacksInitialized) return;
  m_PlayerStateSub.Reset();
  m_ConnectedSub.Reset();
  m_StateSub.Reset();
}

void PlayerListUI::ConnectedPlayerStateChange(std::uint64_t playerId, bool connected) {
  if (connected) AddPlayerSlot(playerId);
  else RemovePlayerSlot(playerId);
}

void PlayerListUI::AddPlayerSlot(std::uint64_t playerId) {
  XRINetworkPlayer* player = nullptr;
  auto* gm = m_Manager.get();
  // The id has to be known to the game manager already. If it is not, an error is logged and the
  // list stays as it was.
  if (!gm || !gm->TryGetPlayerByID(playerId, player) || !player) {
    engine::Debug::LogError(engine::fmt::Format("Player with id {0} is null. This is a bug.", playerId));
    return;
  }
  // A row factory set on the list takes precedence over the built-in row. It has to return an
  // object that carries a PlayerSlot, or the object is destroyed again and no entry is made.
  engine::GameObject* rowObject = m_PlayerSlotPrefab ? m_PlayerSlotPrefab() : BuildPlayerSlot();
  auto* slot = rowObject ? rowObject->GetComponent<PlayerSlot>() : nullptr;
  if (!slot) {
    if (rowObject) engine::Object::Destroy(rowObject);
    engine::Debug::LogError("PlayerListUI: the row template carries no PlayerSlot.");
    return;
  }
  if (m_ConnectedPlayersViewportContentTransform)
    rowObject->transform().SetParent(&m_ConnectedPlayersViewportContentTransform->transform(), false);
  // A custom factory may hand over an inactive row, so it is switched on here.
  rowObject->SetActive(true);
  // RemovePlayerSlot finds the row by this id.
  slot->playerID = playerId;
  engine::Ref<PlayerSlot> slotRef(slot);
  engine::Ref<XRINetworkPlayer> playerRef(player);
  m_PlayerDictionary.push_back({slotRef, playerRef});
  slot->Setup(player);
  if (player->IsLocalPlayer() && slot->playerSlotName) slot->playerSlotName->text += " (You)";
  slot->UpdateColor(player->playerColor());
  // Runs after the entry is stored, because the count is the size of m_PlayerDictionary.
  UpdatePlayerCount();
}

void PlayerListUI::RemovePlayerSlot(std::uint64_t playerId) {
  for (auto it = m_PlayerDictionary.begin(); it != m_PlayerDictionary.end(); ++it) {
    // Looks up the row even while it is being destroyed, so its entry can still be matched and
    // erased.
    auto* slot = it->slot.getEvenIfDestroying();
    if (!slot || slot->playerID != playerId) continue;
    engine::Object::Destroy(&slot->gameObject());
    m_PlayerDictionary.erase(it);
    UpdatePlayerCount();
    // Returning here is required, since the erase invalidates the iterator that the loop would
    // advance. An unknown id falls through and changes nothing.
    return;
  }
}

void PlayerListUI::UpdatePlayerCount() {
  if (!m_PlayerCountText) return;
  // Used until a session is stored. With three rows and a session for eight the text reads "3/8".
  int seats = kNoSessionSeats;
  auto* gm = m_Manager.get();
  if (auto* sm = gm ? gm->sessionManager() : nullptr)
    if (const auto& session = sm->currentSession()) seats = session->maxPlayers();
  m_PlayerCountText->text = engine::fmt::Format("{0}/{1}", static_cast<int>(m_PlayerDictionary.size()), seats);
}

void PlayerListUI::ConnectedChanged(bool connected) {
  if (connected) {
    // A joiner's players spawn inside the join, before its session is stored: the rows
    // made then counted against the default seats.
    if (!m_PlayerDictionary.empty()) UpdatePlayerCount();
    return;
  }
  DestroyAllRowObjects();
  // The rows' objects and the entries are dropped together, so no entry is left pointing at a
  // removed row.
  m_PlayerDictionary.clear();
}

// Destroys every child of the content object, whether or not it has an entry, which is how
// placeholder rows go too. The entries are left to the caller.
void PlayerListUI::DestroyAllRowObjects() {
  auto* content = m_ConnectedPlayersViewportContentTransform.get();
  if (!content) return;
  auto& t = content->transform();
  // Counting upwards relies on Destroy not detaching the child at once. If it did, the indices
  // would shift and every other row would be skipped.
  for (std::size_t i = 0; i < t.childCount(); ++i) engine::Object::Destroy(&t.GetChild(i)->gameObject());
}

void PlayerListUI::Update() {
  if (!XRINetworkGameManager::Connected().Value()) return;
  for (auto& r : m_PlayerDictionary) {
    auto* slot = r.slot.get();
    auto* player = r.player.get();
    // Polled each frame, as the voice level changes all the time. Entries whose row or player is
    // gone are passed over.
    if (slot && player && slot->voiceChatFillImage) slot->voiceChatFillImage->fillAmount = player->playerVoiceAmp();
  }
}

// ---- PlayerListInitializer ----

void PlayerListInitializer::Start() {
  // Sets up the assigned lists from outside, so a list whose own Start has not run, or has
  // m_AutoInitializeCallbacks off, still receives events.
  for (auto& list : m_PlayerListUIs)
    if (list) list->InitializeCallbacks();
}

// ---- builders ----

engine::GameObject* BuildPlayerSlot() {
  auto child = [](engine::GameObject* under, const char* name) {
    auto* go = engine::GameObject::Create(name);
    go->transform().SetParent(&under->transform(), false);
    return go;
  };
  auto* row = engine::GameObject::Create("Player Slot");
  auto* slot = row->AddComponent<PlayerSlot>();
  auto* icon = child(row, "Player Icon");
  slot->playerIconImage = engine::Ref(icon->AddComponent<engine::ui::Image>());
  slot->playerInitial = engine::Ref(child(icon, "Initial")->AddComponent<engine::ui::Text>());
  slot->playerSlotName = engine::Ref(child(row, "Name")->AddComponent<engine::ui::Text>());
  slot->playerSlotName->text = "Player Name";
  slot->voiceChatFillImage = engine::Ref(child(row, "Speech Level")->AddComponent<engine::ui::Image>());
  // The level bar starts empty and is filled by PlayerListUI::Update once connected.
  slot->voiceChatFillImage->fillAmount = 0;
  auto* mic = child(row, "Mic Button");
  slot->m_MicButton = engine::Ref(mic->AddComponent<engine::ui::Button>());
  slot->m_PlayerVoiceIcon = engine::Ref(child(mic, "Mic Icon")->AddComponent<engine::ui::Image>());
  slot->m_PlayerVoiceIcon->sprite = slot->micIcons[0];
  slot->m_SquelchedIcon = engine::Ref(child(mic, "Squelched Icon")->AddComponent<engine::ui::Image>());
  return row;
}

// Returns a panel with no parent, so the caller has to place it. New rows go under "Content", and
// the count text sits beside it, where DestroyAllRowObjects does not reach.
PlayerListUI* BuildPlayerListUI(const std::string& name) {
  auto* panel = engine::GameObject::Create(name);
  auto* count = engine::GameObject::Create("Player Count");
  count->transform().SetParent(&panel->transform(), false);
  auto* content = engine::GameObject::Create("Content");
  content->transform().SetParent(&panel->transform(), false);
  auto* list = panel->AddComponent<PlayerListUI>();
  list->m_PlayerCountText = engine::Ref(count->AddComponent<engine::ui::Text>());
  list->m_ConnectedPlayersViewportContentTransform = engine::Ref(content);
  return list;
}

}  // namespace XRMultiplayer
