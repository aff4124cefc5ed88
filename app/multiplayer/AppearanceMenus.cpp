/*
 * Keeps two menus in step with the shared local name and colour. Edits are written to the shared
 * values, and subscriptions made in OnEnable bring the changes back to the labels, icons and input
 * field, so a change made in one place shows in each enabled menu. The offline menu also follows
 * the connection state, the mute state and the voice level, and switches between its customisation
 * and connection panels. Subscriptions last from OnEnable to OnDisable.
 */
#include "app/multiplayer/AppearanceMenus.h"

#include <random>

#include "app/multiplayer/OfflinePlayerAvatar.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/text/Utf8.h"
#include "platform/ui/RectTransform.h"

namespace XRMultiplayer {

namespace {

void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (go) go->SetActive(on);
}

// The index returned by a supplied picker is used unchecked, so it must lie in 0..bound-1.
int Pick(const std::function<int(int)>& random, int bound) { return random ? random(bound) : RandomIndex(bound); }

}  // namespace

int RandomIndex(int bound) {
  // Covers zero and negative bounds too, for which the distribution below would get an upper limit
  // under its lower one.
  if (bound <= 1) return 0;
  // Seeded once per thread and then reused, so threads share no generator state and need no lock.
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, bound - 1)(generator);
}

void OfflineMenu::Awake() {
  // Found before OnEnable, which subscribes to its mute state.
  m_VoiceChatManager = engine::Ref(engine::FindObjectOfType<VoiceChatManager>());
  SetupPlayerDefaults();
}

void OfflineMenu::Start() { ShowCustomization(); }

void OfflineMenu::OnEnable() {
  // The callbacks hold a Ref and test it, so one that arrives after the menu is destroyed does
  // nothing.
  engine::Ref<OfflineMenu> self(this);
  m_ConnectedSub = XRINetworkGameManager::Connected().SubscribeScoped([self](const bool& c) {
    if (self) self->OnConnected(c);
  });
  m_NameSub = XRINetworkGameManager::LocalPlayerName().SubscribeScoped([self](const std::string& n) {
    if (self) self->SetPlayerName(n);
  });
  m_ColorSub = XRINetworkGameManager::LocalPlayerColor().SubscribeScoped([self](const engine::Color& c) {
    if (self) self->SetPlayerColor(c);
  });
  m_AmpSub = OfflinePlayerAvatar::voiceAmp().SubscribeScoped([self](const float& level) {
    if (self) self->UpdateMicIcon(level);
  });
  // The voice manager and the network manager are optional. If one is absent when the menu is
  // enabled, its events stay unconnected until the next enable.
  if (auto* vc = m_VoiceChatManager.get()) {
    m_MutedSub = vc->selfMuted().SubscribeScoped([self](const bool& m) {
      if (self) self->MutedChanged(m);
    });
  }
  if (auto* gm = XRINetworkGameManager::Instance()) {
    m_FailedSub = gm->OnConnectionFailedAction.ConnectScoped([self](const std::string& reason) {
      if (self) self->ConnectionFailed(reason);
    });
  }
}

void OfflineMenu::OnDisable() {
  m_ConnectedSub.Reset();
  m_NameSub.Reset();
  m_ColorSub.Reset();
  m_AmpSub.Reset();
  m_MutedSub.Reset();
  m_FailedSub.Reset();
}

void OfflineMenu::SetupPlayerDefaults() {
  XRINetworkGameManager::LocalPlayerName().set_Value(m_DefaultPlayerName);
  // An empty palette leaves the shared colour as it is; only the name is reset.
  if (!m_PlayerColors.empty())
    XRINetworkGameManager::LocalPlayerColor().set_Value(
        m_PlayerColors[static_cast<std::size_t>(Pick(randomIndex, static_cast<int>(m_PlayerColors.size())))]);
}

void OfflineMenu::ShowCustomization() {
  Show(m_CustomizationPanel, true);
  Show(m_ConnectionPanel, false);
}

void OfflineMenu::CompleteCustomization() {
  Show(m_CustomizationPanel, false);
  Show(m_ConnectionPanel, true);
}

void OfflineMenu::SetPlayerName(const std::string& name) {
  // An empty name is replaced, not shown. The defaults are set together, so this also draws a new
  // random colour, and the labels are left to the change that the default name sends through
  // m_NameSub.
  if (name.empty()) {
    SetupPlayerDefaults();
    return;
  }
  if (auto* text = m_PlayerNameText.get()) {
    text->text = name;
    auto& rect = text->rectTransform();
    // The box is fitted to a quarter of the text's preferred width: 200 becomes 50.
    rect.SetSizeWithCurrentAnchors(engine::ui::Axis::Horizontal, engine::ui::PreferredWidth(*text) * 0.25f);
  }
  // The first character, whole: a name may begin with a letter of several bytes.
  if (auto* initial = m_PlayerInitialText.get()) initial->text = engine::FirstCodePoints(name, 1);
}

void OfflineMenu::SetPlayerColor(const engine::Color& color) {
  for (auto& icon : m_PlayerColorIcons)
    if (icon) icon->color = color;
}

void OfflineMenu::UpdateMicIcon(float level) {
  if (m_VolumeIndicator) m_VolumeIndicator->fillAmount = level;
}

void OfflineMenu::MutedChanged(bool muted) {
  if (m_MicIcon) m_MicIcon->sprite = muted ? m_MutedSprite : m_UnmutedSprite;
}

// Connecting hides just the customisation panel. Losing the connection wakes the menu and returns
// it to the customisation step.
void OfflineMenu::OnConnected(bool connected) {
  if (connected) {
    Show(m_CustomizationPanel, false);
    return;
  }
  gameObject().SetActive(true);
  ShowCustomization();
}

// Returns to the connection panel so that the player can try again without repeating the
// customisation. The reason is not shown here.
void OfflineMenu::ConnectionFailed(const std::string&) { CompleteCustomization(); }

void PlayerAppearanceMenu::OnEnable() {
  engine::Ref<PlayerAppearanceMenu> self(this);
  m_NameSub = XRINetworkGameManager::LocalPlayerName().SubscribeScoped([self](const std::string& n) {
    if (self) self->SetPlayerName(n);
  });
  m_ColorSub = XRINetworkGameManager::LocalPlayerColor().SubscribeScoped([self](const engine::Color& c) {
    if (self) self->SetPlayerColor(c);
  });
  // Fills the menu with the present values, as they may have changed while it was disabled and
  // unsubscribed.
  SetPlayerColor(XRINetworkGameManager::LocalPlayerColor().Value());
  SetPlayerName(XRINetworkGameManager::LocalPlayerName().Value());
}

void PlayerAppearanceMenu::OnDisable() {
  m_NameSub.Reset();
  m_ColorSub.Reset();
}

void PlayerAppearanceMenu::SetPlayerName(const std::string& name) {
  // Set without notifying, so that showing a name is not taken for the player typing one and
  // submitted again.
  if (m_PlayerNameInputField) m_PlayerNameInputField->SetTextWithoutNotify(name);
}

void PlayerAppearanceMenu::SetPlayerColor(const engine::Color& color) {
  if (m_PlayerIconColor) m_PlayerIconColor->color = color;
}

void PlayerAppearanceMenu::SubmitNewPlayerName(const std::string& text) {
  XRINetworkGameManager::LocalPlayerName().set_Value(text);
}

void PlayerAppearanceMenu::SetRandomColor() {
  if (m_PlayerColors.empty()) return;
  // Works on a copy, since removing the current colour must not shrink the palette itself.
  std::vector<engine::Color> choices = m_PlayerColors;
  const engine::Color current = XRINetworkGameManager::LocalPlayerColor().Value();
  // Drops the first entry equal to the current colour so that the pick brings a visible change:
  // with red, green and blue and green in use, it chooses between red and blue. A colour from
  // outside the palette removes nothing, and all entries stay open.
  for (auto it = choices.begin(); it != choices.end(); ++it) {
    if (*it == current) {  // all four components equal
      choices.erase(it);
      break;
    }
  }
  // A palette of only the current colour has nothing else to offer: it stays.
  if (choices.empty()) return;
  XRINetworkGameManager::LocalPlayerColor().set_Value(
      choices[static_cast<std::size_t>(Pick(randomIndex, static_cast<int>(choices.size())))]);
}

}  // namespace XRMultiplayer
