#include "app/multiplayer/PlayerNameTag.h"

#include <algorithm>
#include <cmath>

#include "app/multiplayer/SceneLookup.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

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
  m_NameBox->sizeDelta.set_x(engine::ui::PreferredWidth(*m_NameTagText) * m_NameTextScale);
}

void PlayerNameTag::UpdateColor(const engine::Color& newColor) {
  if (m_ColoredImage) m_ColoredImage->color = newColor;
}

void PlayerNameTag::UpdateVoice(float energy) {
  // Fed every frame for every other player: a level already shown changes nothing below, since
  // the particles start and stop on crossings only. The threshold itself is both a start and a
  // stop, so it flips them at every call and is never skipped.
  if (m_VoiceShown && energy == m_ShownVoice && energy != kVoiceThreshold && m_ShownFill == m_VoiceChatFillImage) return;
  m_VoiceShown = true;
  m_ShownVoice = energy;
  m_ShownFill = m_VoiceChatFillImage;
  if (auto* fill = m_VoiceChatFillImage.get()) fill->fillAmount = energy;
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
  // Every other player's tag turns each frame: while neither it nor the viewer moved and its
  // settings and states are as the last turn left them, that turn would set the same again.
  engine::Transform& own = transform();
  engine::Transform& viewer = m_Camera->transform();
  const Facing seen{true, m_Camera.id(), viewer.poseVersion(), own.poseVersion(), m_WorldUp, m_IsFocusedOn, m_IsHidden,
                    m_IsMinimized, m_MinDistanceThreshold, m_MaxDistanceThreshold};
  if (seen == m_Faced) return;
  engine::Vector3 here = own.position();
  engine::Vector3 toCamera = viewer.position() - here;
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
  // Both worked out now, so that a later move of either or of a parent shows in its pose version.
  own.position();
  viewer.position();
  m_Faced = {true, m_Camera.id(), viewer.poseVersion(), own.poseVersion(), m_WorldUp, m_IsFocusedOn, m_IsHidden,
             m_IsMinimized, m_MinDistanceThreshold, m_MaxDistanceThreshold};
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
  // Each part gets a rectangle of its own: a UI element without one would stand 100 units
  // square, which at the canvas' scale covers the view.
  auto child = [](engine::Transform& under, const char* name, engine::Vector2 min = {0, 0}, engine::Vector2 max = {1, 1}) {
    auto* go = engine::GameObject::Create(name);
    go->transform().SetParent(&under, false);
    go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
    return go;
  };
  auto* canvasObject = engine::GameObject::Create(kNameTagCanvasName);
  canvasObject->transform().SetParent(&parent, false);
  canvasObject->transform().set_localPosition({0, 0.3f, 0});
  canvasObject->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
  // The tag itself is sized, since the world canvas takes it over from its own canvas:
  // 360 x 90 units at 1.5 mm, a tag 54 cm wide over the head.
  auto* tagObject = engine::GameObject::Create("Name Tag");
  tagObject->transform().SetParent(&canvasObject->transform(), false);
  tagObject->AddComponent<engine::ui::RectTransform>()->sizeDelta = {360, 90};
  tagObject->transform().set_localScale(engine::Vector3::one() * 0.0015f);
  auto* tag = tagObject->AddComponent<PlayerNameTag>();

  auto* body = child(tagObject->transform(), "Body");  // hidden when the viewer is too close
  tag->m_HideObject = engine::Ref(body);
  // The tag's forward points at the viewer; its face is drawn toward -forward, so it is turned
  // round to read the right way.
  body->transform().set_localRotation(engine::Quaternion::Euler(0, 180, 0));
  auto* plate = child(body->transform(), "Plate");
  auto* plateImage = plate->AddComponent<engine::ui::Image>();
  plateImage->color = {0.06f, 0.08f, 0.11f, 0.7f};
  plateImage->raycastTarget = false;
  // The colour badge: a square at the left end.
  auto* colour = child(body->transform(), "Player Colour", {0, 0}, {0, 1});
  auto* badge = colour->GetComponent<engine::ui::RectTransform>();
  badge->pivot = {0, 0.5f};
  badge->sizeDelta = {90, 0};
  tag->m_ColoredImage = engine::Ref(colour->AddComponent<engine::ui::Image>());
  tag->m_InitialsText = engine::Ref(child(colour->transform(), "Initial")->AddComponent<engine::ui::Text>());
  tag->m_InitialsText->alignment = engine::ui::TextAnchor::MiddleCenter;
  tag->m_InitialsText->fontSize = 54;
  tag->m_InitialsText->fontStyle = engine::ui::FontStyle::Bold;
  tag->m_InitialsText->color = {0.08f, 0.1f, 0.14f, 1};
  tag->m_InitialsText->raycastTarget = false;

  // The name on the upper half beside the badge; its box follows the name's width.
  auto* name = child(body->transform(), "Name", {0, 0.5f}, {0, 1});
  tag->m_NameTagText = engine::Ref(name->AddComponent<engine::ui::Text>());
  tag->m_NameTagText->fontSize = 34;
  tag->m_NameTagText->color = {0.95f, 0.96f, 0.98f, 1};
  tag->m_NameTagText->alignment = engine::ui::TextAnchor::MiddleLeft;
  tag->m_NameTagText->horizontalOverflow = engine::ui::HorizontalWrapMode::Overflow;
  tag->m_NameTagText->raycastTarget = false;
  tag->m_NameBox = engine::Ref(name->GetComponent<engine::ui::RectTransform>());
  tag->m_NameBox->pivot = {0, 0.5f};
  tag->m_NameBox->anchoredPosition = {100, 0};
  tag->m_DetailObjects.emplace_back(name);

  // The voice row on the lower half: the speech level and the mute button.
  auto* voice = child(body->transform(), "Voice", {0, 0}, {1, 0.5f});
  voice->GetComponent<engine::ui::RectTransform>()->set_offsetMin({100, 4});
  tag->m_DetailObjects.emplace_back(voice);
  auto* fill = child(voice->transform(), "Speech Level", {0, 0.3f}, {0.72f, 0.7f});
  tag->m_VoiceChatFillImage = engine::Ref(fill->AddComponent<engine::ui::Image>());
  tag->m_VoiceChatFillImage->color = {0.35f, 0.85f, 0.45f, 1};
  tag->m_VoiceChatFillImage->fillAmount = 0;
  tag->m_VoiceChatFillImage->raycastTarget = false;
  tag->m_voiceParticles.emplace_back(child(voice->transform(), "Voice Particles")->AddComponent<engine::ui::ParticleSystem>());
  auto* mute = child(voice->transform(), "Mute Button", {0.78f, 0}, {1, 1});
  tag->m_MuteButton = engine::Ref(mute->AddComponent<engine::ui::Button>());
  tag->m_MicIcon = engine::Ref(child(mute->transform(), "Mic Icon")->AddComponent<engine::ui::Image>());
  tag->m_MicIcon->sprite = tag->m_UnmutedSprite;
  tag->m_MuteButton->targetGraphic = engine::Ref<engine::ui::Graphic>(tag->m_MicIcon.get());
  auto* squelched = child(mute->transform(), "Squelched Icon");
  tag->m_SquelchedIcon = engine::Ref(squelched->AddComponent<engine::ui::Image>());
  tag->m_SquelchedIcon->color = {0.9f, 0.25f, 0.25f, 0.85f};
  tag->m_SquelchedIcon->raycastTarget = false;
  return tag;
}

}  // namespace XRMultiplayer
