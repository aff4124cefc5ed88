#pragma once
// The player roster: one row per connected player of the current session with name,
// initial, colour, speech level, mute state and the local squelch button, and the count
// of players over the session's seats. Rosters are placed in scenes.
#include "app/multiplayer/PlayerViewBinding.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer {

class XRINetworkGameManager;
class XRINetworkPlayer;

// One row of the roster.
class PlayerSlot : public engine::Behaviour {
 public:
  engine::Ref<engine::ui::Text> playerSlotName, playerInitial;
  engine::Ref<engine::ui::Image> playerIconImage;
  engine::Ref<engine::ui::Image> voiceChatFillImage;
  engine::Ref<engine::ui::Button> m_MicButton;
  engine::Ref<engine::ui::Image> m_PlayerVoiceIcon;
  engine::Ref<engine::ui::Image> m_SquelchedIcon;
  std::string micIcons[2] = {"MicOn", "MicOff"};  // unmuted, muted
  std::uint64_t playerID = 0;

  XRINetworkPlayer* player() const;
  void Setup(XRINetworkPlayer* player);
  void UpdateColor(const engine::Color& newColor);
  void UpdateName(const std::string& newName);
  void Squelch();
  void UpdateSelfMutedState(bool old, bool current);
  void UpdateSquelchedState(bool squelched);

 protected:
  void OnDestroy() override;

 private:
  void Unbind();
  engine::Ref<XRINetworkPlayer> m_Player;
  PlayerViewBinding m_Binding;
};

class PlayerListUI : public engine::Behaviour {
 public:
  static constexpr int kNoSessionSeats = 20;

  engine::Ref<engine::ui::Text> m_PlayerCountText;
  engine::Ref<engine::GameObject> m_ConnectedPlayersViewportContentTransform;
  // The row template: builds one row (an object carrying a PlayerSlot).
  std::function<engine::GameObject*()> m_PlayerSlotPrefab;
  bool m_AutoInitializeCallbacks = true;

  struct Row {
    engine::Ref<PlayerSlot> slot;
    engine::Ref<XRINetworkPlayer> player;
  };
  const std::vector<Row>& playerDictionary() const { return m_PlayerDictionary; }
  bool callbacksInitialized() const { return m_CallbacksInitialized; }

  void InitializeCallbacks();

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void ConnectedPlayerStateChange(std::uint64_t playerId, bool connected);
  void AddPlayerSlot(std::uint64_t playerId);
  void RemovePlayerSlot(std::uint64_t playerId);
  void ConnectedChanged(bool connected);
  void DestroyAllRowObjects();
  void UpdatePlayerCount();

  std::vector<Row> m_PlayerDictionary;
  bool m_CallbacksInitialized = false;
  engine::Ref<XRINetworkGameManager> m_Manager;
  engine::ScopedConnection m_PlayerStateSub, m_ConnectedSub, m_StateSub;
};

// Starts listening on rosters whose own first run has not come yet (an inactive panel).
class PlayerListInitializer : public engine::Behaviour {
 public:
  std::vector<engine::Ref<PlayerListUI>> m_PlayerListUIs;

 protected:
  void Start() override;
};

// Builds a row object with its parts (the default row template).
engine::GameObject* BuildPlayerSlot();
// Builds a roster panel with its count text and rows' parent.
PlayerListUI* BuildPlayerListUI(const std::string& name = "Player List");

}  // namespace XRMultiplayer
