#include "app/multiplayer/PlayerNameTag.h"

#include <algorithm>
#include <cmath>

#include "app/multiplayer/SceneLookup.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Canvas.h"

namespace XRMultiplayer {

namespace {
constexpr float kVoiceThreshold = 0.001f;

void SetActive(const engine::Ref<engine::GameObject>& go, bool active) {
  if (go) go->SetActive(active);
}
void SetShown(const engine::Ref<engine::ui::Image>& image, bool shown) {
  if (image) image->gameObject().SetActive(shown);
}
}  // namespace

std::string FirstCharacter(const std::string& text) {
  if (text.empty()) return {};
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return text.substr(0, n);
}

XRINetworkPlayer* PlayerNameTag::player() const { return m_Player.get(); }

void PlayerNameTag::Awake() {
  if (auto* cam = FindMainCamera()) m_Camera = engine::Ref(&cam->gameObject());
}

void PlayerNameTag::SetupNameTag(XRINetworkPlayer* player) {
  if (!player) return;
  Unbind();  // a second set-up must not leave the first player's registrations behind
  m_Player = engine::Ref(player);
  m_PlayerId = player->OwnerClientId();
  UpdateName(player->playerName());
  UpdateColor(player->playerColor());

  m_Binding.Bind(player, m_MuteButton.get(), this, &PlayerNameTag::SquelchPressed);
  SetShown(m_SquelchedIcon, false);
}

void PlayerNameTag::Unbind() {
  m_Binding.Unbind();
  m_Player = nullptr;
}

void PlayerNameTag::OnDestroy() { Unbind(); }

void PlayerNameTag::UpdateName(const std::string& newName) {
  if (newName.empty()) return;
  // Names come from peers: shown as plain text, never as markup.
  if (m_NameTagText) m_NameTagText->text = Utils::EscapeRichText(newName);
  if (m_InitialsText) m_InitialsText->text = Utils::EscapeRichText(FirstCharacter(newName));
  UpdateNameTagSize();
}

void PlayerNameTag::UpdateNameTagSize() {
  if (!m_NameTagText || !m_NameBox) return;
  m_NameBox->sizeDelta.x = engine::ui::PreferredWidth(*m_NameTagText) * m_NameTextScale;
}

void PlayerNameTag::UpdateColor(const engine::Color& newColor) {
  if (m_ColoredImage) m_ColoredImage->color = newColor;
}

void PlayerNameTag::UpdateVoice(float energy) {
  if (m_VoiceChatFillImage) m_VoiceChatFillImage->fillAmount = energy;
  if (energy >= kVoiceThreshold && !m_EmittingVoice) {
    m_EmittingVoice = true;
    for (auto& ps : m_voiceParticles) {
      if (!ps) continue;
      ps->emissionRateOverTime = std::clamp(energy, 0.0f, 1.0f) + 1.0f;
      ps->Emit(1);
      ps->Play();
    }
  } else if (energy <= kVoiceThreshold && m_EmittingVoice) {
    m_EmittingVoice = false;
    for (auto& ps : m_voiceParticles)
      if (ps) ps->StopEmitting();
  }
}

void PlayerNameTag::UpdateSelfMutedState(bool, bool current) {
  if (m_MicIcon) m_MicIcon->sprite = current ? m_MutedSprite : m_UnmutedSprite;
}

void PlayerNameTag::UpdateSquelchedState(bool squelched) { SetShown(m_SquelchedIcon, squelched); }

void PlayerNameTag::SquelchPressed() {
  if (auto* p = m_Player.get()) p->ToggleSquelch();
}

void PlayerNameTag::LateUpdate() {
  if (!m_Camera)
    if (auto* cam = FindMainCamera()) m_Camera = engine::Ref(&cam->gameObject());  // a rig built after the tag
  if (!m_Camera) return;
  engine::Vector3 here = transform().position();
  engine::Vector3 toCamera = m_Camera->transform().position() - here;
  float distance = toCamera.magnitude();
  engine::Vector3 facing = toCamera.normalized();
  if (facing.magnitude() > 0.5f && std::abs(engine::Vector3::Dot(facing, engine::Vector3::up())) < 0.9999f) {
    engine::Quaternion look = engine::Quaternion::LookRotation(facing, engine::Vector3::up());
    if (m_WorldUp) look = engine::Quaternion::Euler(0, look.eulerAngles().y, 0);
    transform().set_rotation(look);
  }
  if (distance < m_MinDistanceThreshold) {
    ToggleHiddenState(true);
  } else {
    ToggleHiddenState(false);
    if (!m_IsFocusedOn) ToggleMinimizeState(distance > m_MaxDistanceThreshold);
  }
}

void PlayerNameTag::ToggleHiddenState(bool toggle) {
  if (toggle == m_IsHidden) return;
  m_IsHidden = toggle;
  SetActive(m_HideObject, !toggle);
}

void PlayerNameTag::ToggleMinimizeState(bool toggle) {
  if (toggle == m_IsMinimized) return;
  m_IsMinimized = toggle;
  for (auto& go : m_DetailObjects) SetActive(go, !toggle);
}

void PlayerNameTag::ToggleFocused(bool toggle) {
  if (toggle == m_IsFocusedOn) return;
  m_IsFocusedOn = toggle;
  if (toggle) ToggleMinimizeState(false);
}

PlayerNameTag* BuildPlayerNameTag(engine::Transform& parent) {
  auto child = [](engine::Transform& under, const char* name) {
    auto* go = engine::GameObject::Create(name);
    go->transform().SetParent(&under, false);
    return go;
  };
  auto* canvasObject = child(parent, kNameTagCanvasName);
  canvasObject->transform().set_localPosition({0, 0.3f, 0});
  canvasObject->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
  auto* tagObject = child(canvasObject->transform(), "Name Tag");
  auto* tag = tagObject->AddComponent<PlayerNameTag>();

  auto* body = child(tagObject->transform(), "Body");  // hidden when the viewer is too close
  tag->m_HideObject = engine::Ref(body);
  auto* colour = child(body->transform(), "Player Colour");
  tag->m_ColoredImage = engine::Ref(colour->AddComponent<engine::ui::Image>());
  tag->m_InitialsText = engine::Ref(child(colour->transform(), "Initial")->AddComponent<engine::ui::Text>());
  tag->m_InitialsText->alignment = engine::ui::TextAnchor::MiddleCenter;

  auto* name = child(body->transform(), "Name");
  tag->m_NameTagText = engine::Ref(name->AddComponent<engine::ui::Text>());
  tag->m_NameBox = engine::Ref(name->GetOrAddComponent<engine::ui::RectTransform>());
  tag->m_DetailObjects.emplace_back(name);

  auto* voice = child(body->transform(), "Voice");
  tag->m_DetailObjects.emplace_back(voice);
  auto* fill = child(voice->transform(), "Speech Level");
  tag->m_VoiceChatFillImage = engine::Ref(fill->AddComponent<engine::ui::Image>());
  tag->m_VoiceChatFillImage->fillAmount = 0;
  tag->m_voiceParticles.emplace_back(child(voice->transform(), "Voice Particles")->AddComponent<engine::ui::ParticleSystem>());
  auto* mute = child(voice->transform(), "Mute Button");
  tag->m_MuteButton = engine::Ref(mute->AddComponent<engine::ui::Button>());
  tag->m_MicIcon = engine::Ref(child(mute->transform(), "Mic Icon")->AddComponent<engine::ui::Image>());
  tag->m_MicIcon->sprite = tag->m_UnmutedSprite;
  tag->m_SquelchedIcon = engine::Ref(child(mute->transform(), "Squelched Icon")->AddComponent<engine::ui::Image>());
  return tag;
}

}  // namespace XRMultiplayer
