#pragma once
// How the local player looks to the others: the pre-connection customisation panel and the
// appearance menu. Both read and write the framework's shared local name and colour.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer {

class VoiceChatManager;

class OfflineMenu : public engine::Behaviour {
 public:
  static constexpr const char* kDefaultPlayerName = "Player";

  std::vector<engine::Color> m_PlayerColors;
  std::string m_DefaultPlayerName = kDefaultPlayerName;
  engine::Ref<engine::ui::Text> m_PlayerNameText, m_PlayerInitialText;
  std::vector<engine::Ref<engine::ui::Image>> m_PlayerColorIcons;
  engine::Ref<engine::ui::Image> m_VolumeIndicator, m_MicIcon;
  std::string m_MutedSprite, m_UnmutedSprite;
  engine::Ref<engine::GameObject> m_CustomizationPanel, m_ConnectionPanel;
  // Picks an index below the bound; a seam for tests.
  std::function<int(int)> randomIndex;

  VoiceChatManager* voiceChatManager() const { return m_VoiceChatManager.get(); }

  void CompleteCustomization();
  void SetupPlayerDefaults();
  void ShowCustomization();
  void SetPlayerName(const std::string& name);
  void SetPlayerColor(const engine::Color& color);
  void UpdateMicIcon(float level);
  void MutedChanged(bool muted);
  void OnConnected(bool connected);
  void ConnectionFailed(const std::string& reason);

 protected:
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Ref<VoiceChatManager> m_VoiceChatManager;
  engine::ScopedConnection m_ConnectedSub, m_NameSub, m_ColorSub, m_AmpSub, m_MutedSub, m_FailedSub;
};

class PlayerAppearanceMenu : public engine::Behaviour {
 public:
  std::vector<engine::Color> m_PlayerColors;
  engine::Ref<engine::ui::InputField> m_PlayerNameInputField;
  engine::Ref<engine::ui::Image> m_PlayerIconColor;
  std::function<int(int)> randomIndex;

  void SubmitNewPlayerName(const std::string& text);
  void SetRandomColor();
  void SetPlayerName(const std::string& name);
  void SetPlayerColor(const engine::Color& color);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::ScopedConnection m_NameSub, m_ColorSub;
};

// A uniformly random index in 0..bound-1 (0 for an empty range).
int RandomIndex(int bound);

}  // namespace XRMultiplayer
