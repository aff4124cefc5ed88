#pragma once
// The floating tag above a networked player: name, initial, colour, mute state, speech
// level and the local squelch button. Carried by the player template; the scene's
// WorldCanvas takes it over and places it.
#include "app/multiplayer/PlayerViewBinding.h"
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/math/Math.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ParticleSystem.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer {

class XRINetworkPlayer;

class PlayerNameTag : public engine::Behaviour {
 public:
  std::uint64_t playerId() const { return m_PlayerId; }

  bool m_WorldUp = true;
  engine::Ref<engine::ui::Text> m_NameTagText, m_InitialsText;
  engine::Ref<engine::ui::Image> m_ColoredImage;
  float m_NameTextScale = 0.25f;
  engine::Ref<engine::ui::RectTransform> m_NameBox;  // sized after the name
  engine::Ref<engine::ui::Button> m_MuteButton;
  engine::Ref<engine::ui::Image> m_VoiceChatFillImage;
  engine::Ref<engine::ui::Image> m_MicIcon, m_SquelchedIcon;
  std::string m_MutedSprite = "MicOff", m_UnmutedSprite = "MicOn";
  std::vector<engine::Ref<engine::ui::ParticleSystem>> m_voiceParticles;
  float m_MaxDistanceThreshold = 3.0f;
  float m_MinDistanceThreshold = 1.0f;
  engine::Ref<engine::GameObject> m_HideObject;
  std::vector<engine::Ref<engine::GameObject>> m_DetailObjects;

  void SetupNameTag(XRINetworkPlayer* player);
  void UpdateName(const std::string& newName);
  void UpdateColor(const engine::Color& newColor);
  void UpdateNameTagSize();
  void UpdateVoice(float energy);
  void UpdateSelfMutedState(bool old, bool current);
  void UpdateSquelchedState(bool squelched);
  void SquelchPressed();
  void ToggleHiddenState(bool toggle);
  void ToggleMinimizeState(bool toggle);
  void ToggleFocused(bool toggle);

  XRINetworkPlayer* player() const;
  bool emittingVoice() const { return m_EmittingVoice; }
  bool isMinimized() const { return m_IsMinimized; }
  bool isHidden() const { return m_IsHidden; }

 protected:
  void Awake() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void Unbind();

  std::uint64_t m_PlayerId = 0;
  engine::Ref<XRINetworkPlayer> m_Player;
  engine::Ref<engine::GameObject> m_Camera;
  bool m_EmittingVoice = false, m_IsMinimized = false, m_IsHidden = false, m_IsFocusedOn = false;
  // The level last put on the fill image, and that image.
  // What the last turn toward the viewer was worked out from.
  struct Facing {
    bool valid = false;
    engine::ObjectId camera;
    std::uint64_t cameraPose = 0, ownPose = 0;
    bool worldUp = false, focused = false, hidden = false, minimized = false;
    float minDistance = 0, maxDistance = 0;
    bool operator==(const Facing&) const = default;
  };
  Facing m_Faced;
  bool m_VoiceShown = false;
  float m_ShownVoice = 0;
  engine::Ref<engine::ui::Image> m_ShownFill;
  PlayerViewBinding m_Binding;
};

// The first code point of a UTF-8 text; empty for an empty text.
std::string FirstCharacter(const std::string& text);

// Builds the tag's canvas under `parent` with the tag and its parts; returns the tag.
PlayerNameTag* BuildPlayerNameTag(engine::Transform& parent);
inline constexpr const char* kNameTagCanvasName = "Name Tag Canvas";

}  // namespace XRMultiplayer
