#pragma once
// The shared room's music player: the owner of the music object decides which song plays and
// whether it plays; every peer plays the audio itself, and a peer that arrives while a song
// plays asks the owner for the position. Volume and seeking stay local.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Event.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

namespace XRMultiplayer {

class RoomMusic : public engine::net::NetworkBehaviour {
 public:
  static constexpr const char* k_NoClips =
      "No music clips found in RoomMusic script. Please add some music clips to the RoomMusic script.";

  RoomMusic();

  bool m_AutoPlay = false;
  std::vector<std::shared_ptr<engine::AudioClip>> m_MusicClips;
  engine::Ref<engine::AudioSource> m_AudioSource;
  engine::Ref<engine::ui::Slider> m_TimelineSlider, m_VolumeSlider;
  engine::Ref<engine::ui::Dropdown> m_Dropdown;
  std::vector<engine::Ref<engine::ui::Text>> m_CurrentSongText;
  engine::Ref<engine::ui::Toggle> m_PlayPauseToggle, m_ShuffleToggle;
  engine::Ref<engine::ui::Button> m_NextButton, m_PreviousButton;
  engine::Ref<engine::ui::Image> m_PlayPauseImage;
  std::string m_PauseSprite = "MusicPause", m_PlaySprite = "MusicPlay";

  int currentSongId = 0;

  void PickSong(int songId);
  void PickNewSong(int dir);
  void PickRandomSong();
  void TogglePlay(bool toggle);
  void ToggleShuffle(bool toggle);
  void UpdateVolume(float volume);
  void SetClipTime(float value);
  void SetSong(int songId);
  void UpdateSongTitleText();
  void CurrentSongUpdated(int oldSongId, int songId);
  void OnIsPlayingChanged(bool oldValue, bool newValue);
  void GetCurrentSongPercFromOwnerRpc();

  const engine::net::NetworkVariable<int>& songIndex() const { return m_CurrentSongIdNetworked; }
  const engine::net::NetworkVariable<bool>& playing() const { return m_IsPlayingNetworked; }
  bool shuffle() const { return m_Shuffle; }
  // The title shown for a clip name: "<b>artist</b>" + line break + song for "artist-song".
  static std::string SongTitle(const std::string& clipName);

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

 private:
  void SendCurrentSongPercToSpecificRpc(float perc);
  void SetTimelineSilently(float value);
  int SongCount() const { return static_cast<int>(m_MusicClips.size()); }
  float ClipLength() const;

  engine::net::NetworkVariable<int> m_CurrentSongIdNetworked{this, 0};
  engine::net::NetworkVariable<bool> m_IsPlayingNetworked{this, false};
  bool m_Shuffle = false;
  std::minstd_rand m_Random{std::random_device{}()};
  engine::ScopedConnection m_SongSub, m_PlayingSub;
  std::vector<engine::ScopedConnection> m_Wiring;
};

}  // namespace XRMultiplayer
