/*
 * Keeps one song in step between the peers of a room. The owner writes two networked variables,
 * the song index and the playing flag, and their change callbacks load the clip, start or pause
 * the audio and refresh the controls. A peer that spawns during a song asks the owner for the
 * position and gets it back as a fraction of the clip. The controls are wired in Start to the same
 * methods that the code calls, so values written back to the timeline and the play toggle must not
 * notify.
 */
#include "app/room/RoomMusic.h"

#include <algorithm>

#include "app/multiplayer/Utils.h"
#include "platform/core/GameObject.h"
#include "platform/netcode/NetworkManager.h"

namespace XRMultiplayer {

RoomMusic::RoomMusic() {
  RegisterRpc<>("GetCurrentSongPercFromOwnerRpc", [this](const engine::net::RpcParams& p) {
    engine::AudioSource* source = m_AudioSource.get();
    const float length = ClipLength();
    // The position travels as a fraction: 30 seconds into a 120-second clip is sent as 0.25.
    // Without a source or a clip it is 0, which also avoids dividing by zero.
    const float perc = source && length > 0 ? static_cast<float>(source->time() / length) : 0.0f;
    // The answer goes only to the peer that asked, so the others keep their positions.
    CallRpc("SendCurrentSongPercToSpecificRpc", engine::net::SendTo::SpecifiedClient(p.sender), perc);
  });
  RegisterRpc<float>("SendCurrentSongPercToSpecificRpc",
                     [this](const engine::net::RpcParams&, float perc) { SendCurrentSongPercToSpecificRpc(perc); });
}

float RoomMusic::ClipLength() const {
  engine::AudioSource* source = m_AudioSource.get();
  return source && source->clip ? source->clip->length() : 0.0f;
}

void RoomMusic::SetTimelineSilently(float value) {
  // A notifying write would reach the listener wired in Start and turn every progress update into
  // a seek.
  if (engine::ui::Slider* timeline = m_TimelineSlider.get()) timeline->SetValueWithoutNotify(value);
}

void RoomMusic::Start() {
  engine::ui::Dropdown* dropdown = m_Dropdown.get();
  if (dropdown) dropdown->ClearOptions();
  if (m_MusicClips.empty()) {
    Utils::Log(k_NoClips, 1);
    // Disabling also makes SetClipTime return early, so nothing seeks in a player without clips.
    set_enabled(false);
    return;
  }
  std::vector<std::string> names;
  // A null clip still gets an option, with an empty name, so that dropdown positions and clip
  // indices stay equal.
  for (const auto& clip : m_MusicClips) names.push_back(clip ? clip->name : std::string());
  if (dropdown) dropdown->AddOptions(names);
  if (m_AutoPlay) PickRandomSong();
  if (engine::AudioSource* source = m_AudioSource.get(); source && m_VolumeSlider) source->volume = m_VolumeSlider->value();
  // A spawned copy already holds the shared song; a random one would play under another title.
  if (!IsSpawned()) {
    std::uniform_int_distribution<int> pick(0, SongCount() - 1);
    SetSong(pick(m_Random));
  }
  // The listeners are attached after the first picks, so the values set above do not come back
  // through them. Each one tests its reference before calling into the player.
  const engine::Ref<RoomMusic> self(this);
  // A control that is not assigned is skipped; for the others m_Wiring holds the connection until
  // OnDestroy clears it.
  auto wire = [&](auto* control, auto fn) {
    if (control) m_Wiring.push_back(control->onValueChanged.AddScopedListener(fn));
  };
  wire(m_TimelineSlider.get(), [self](float v) { if (self) self->SetClipTime(v); });
  wire(m_VolumeSlider.get(), [self](float v) { if (self) self->UpdateVolume(v); });
  wire(dropdown, [self](int i) { if (self) self->PickSong(i); });
  wire(m_PlayPauseToggle.get(), [self](bool on) { if (self) self->TogglePlay(on); });
  wire(m_ShuffleToggle.get(), [self](bool on) { if (self) self->ToggleShuffle(on); });
  if (engine::ui::Button* next = m_NextButton.get())
    m_Wiring.push_back(next->onClick.AddScopedListener([self] { if (self) self->PickNewSong(1); }));
  if (engine::ui::Button* previous = m_PreviousButton.get())
    m_Wiring.push_back(previous->onClick.AddScopedListener([self] { if (self) self->PickNewSong(-1); }));
  UpdateSongTitleText();
}

void RoomMusic::OnDestroy() {
  m_Wiring.clear();
  m_SongSub.Reset();
  m_PlayingSub.Reset();
}

void RoomMusic::OnNetworkSpawn() {
  if (engine::AudioSource* source = m_AudioSource.get(); source && m_VolumeSlider) source->volume = m_VolumeSlider->value();
  // Both callbacks are connected before the owner writes below, so those writes can reach them.
  m_SongSub = m_CurrentSongIdNetworked.OnValueChanged.ConnectScoped([this](const int& o, const int& n) { CurrentSongUpdated(o, n); });
  m_PlayingSub = m_IsPlayingNetworked.OnValueChanged.ConnectScoped([this](const bool& o, const bool& n) { OnIsPlayingChanged(o, n); });
  if (IsOwner()) {
    m_IsPlayingNetworked.set_Value(m_AutoPlay);
    if (!m_AutoPlay) {
      m_CurrentSongIdNetworked.set_Value(0);
      SetClipTime(0);
      SetTimelineSilently(0);
    }
  } else {
    if (m_IsPlayingNetworked.Value()) {
      // The clip has to be in place before the position is asked for, because the answer is turned
      // into seconds with ClipLength.
      SetSong(m_CurrentSongIdNetworked.Value());
      GetCurrentSongPercFromOwnerRpc();
    }
    // This runs for a paused room too, so the icon and the toggle show the state found on arrival.
    OnIsPlayingChanged(false, m_IsPlayingNetworked.Value());
  }
  // A value already held at spawn need not raise a change, so the song is applied by hand.
  CurrentSongUpdated(0, m_CurrentSongIdNetworked.Value());
}

void RoomMusic::OnNetworkDespawn() {
  // Called directly to pause the audio and show the play icon whatever the flag holds.
  OnIsPlayingChanged(false, false);
  m_SongSub.Reset();
  m_PlayingSub.Reset();
  SetClipTime(0);
  SetTimelineSilently(0);
  // The subscriptions are gone by now, so these resets do not run this player's own callbacks.
  if (IsOwner()) {
    m_CurrentSongIdNetworked.set_Value(0);
    m_IsPlayingNetworked.set_Value(false);
  }
}

void RoomMusic::GetCurrentSongPercFromOwnerRpc() { CallRpc("GetCurrentSongPercFromOwnerRpc", engine::net::SendTo::Owner()); }

void RoomMusic::SendCurrentSongPercToSpecificRpc(float perc) {
  if (engine::AudioSource* source = m_AudioSource.get()) source->set_time(perc * ClipLength());
  SetTimelineSilently(perc);
}

void RoomMusic::Update() {
  if (!m_IsPlayingNetworked.Value()) return;
  engine::net::NetworkManager* nm = networkManager();
  engine::AudioSource* source = m_AudioSource.get();
  const float length = ClipLength();
  if (!nm || !nm->IsConnectedClient() || !source || length <= 0) return;
  // A song that ended between two frames counts as done, or the room would fall silent.
  const float fraction =
      source->playRequested() && !source->isPlaying() ? 1.0f : static_cast<float>(source->time() / length);
  SetTimelineSilently(fraction);
  // For a 200-second song this is reached at 199.8 seconds. Every connected peer gets here, but
  // PickNewSong returns at once unless the peer is the owner.
  if (fraction >= 0.999f) PickNewSong(1);
}

void RoomMusic::PickSong(int songId) {
  if (engine::ui::Dropdown* dropdown = m_Dropdown.get()) dropdown->set_value(songId);
  SetClipTime(0);
  // On a peer that is not the owner, only the dropdown and the local position change. The owner
  // writes the song before the flag, so a paused player has its new song chosen before playback is
  // requested.
  if (IsOwner()) {
    m_CurrentSongIdNetworked.set_Value(songId);
    m_IsPlayingNetworked.set_Value(true);
  }
}

void RoomMusic::PickNewSong(int dir) {
  if (!IsOwner() || m_MusicClips.empty()) return;
  if (m_Shuffle) {
    PickRandomSong();
    return;
  }
  const int n = SongCount();
  const int current = m_Dropdown ? m_Dropdown->value() : m_CurrentSongIdNetworked.Value();
  // Adding n before the second remainder wraps negative steps: with 5 songs, one back from 0 gives
  // -1, then 4, and one forward from 4 gives 0.
  PickSong(((current + dir) % n + n) % n);
}

void RoomMusic::PickRandomSong() {
  if (m_MusicClips.empty()) return;
  std::uniform_int_distribution<int> pick(0, SongCount() - 1);
  int id = 0;
  // Up to ten draws look for a song other than the current one. The bound lets a list with a
  // single clip finish, with that clip picked again.
  for (int draw = 0; draw < 10; ++draw) {
    id = pick(m_Random);
    if (id != m_CurrentSongIdNetworked.Value()) break;
  }
  PickSong(id);
}

void RoomMusic::TogglePlay(bool toggle) {
  if (IsOwner()) m_IsPlayingNetworked.set_Value(toggle);
}

void RoomMusic::ToggleShuffle(bool toggle) { m_Shuffle = toggle; }

void RoomMusic::UpdateVolume(float volume) {
  if (engine::AudioSource* source = m_AudioSource.get()) source->volume = volume;
}

void RoomMusic::SetClipTime(float value) {
  if (!enabled()) return;
  // The clamp keeps seeks off both ends: in a 120-second clip, 0 lands at 1.2 seconds and 1 at
  // 118.8. The upper end stays below the 0.999 at which Update moves on, so dragging the slider to
  // the end does not skip the song by itself.
  if (engine::AudioSource* source = m_AudioSource.get()) source->set_time(std::clamp(value, 0.01f, 0.99f) * ClipLength());
}

void RoomMusic::SetSong(int songId) {
  // An index outside the list leaves the present clip and title untouched.
  if (songId < 0 || songId >= SongCount()) return;
  if (engine::AudioSource* source = m_AudioSource.get()) {
    source->Stop();  // a new clip starts from its own beginning
    source->clip = m_MusicClips[static_cast<std::size_t>(songId)];
  }
  currentSongId = songId;
  UpdateSongTitleText();
}

std::string RoomMusic::SongTitle(const std::string& clipName) {
  const std::size_t dash = clipName.find('-');
  if (dash == std::string::npos) return clipName;
  const std::size_t next = clipName.find('-', dash + 1);
  // Only the part between the first and second dash is kept as the song: "A-B-C" shows A in bold
  // and B below it, and C is dropped.
  const std::string second = clipName.substr(dash + 1, next == std::string::npos ? std::string::npos : next - dash - 1);
  return "<b>" + clipName.substr(0, dash) + "</b>\n" + second;
}

void RoomMusic::UpdateSongTitleText() {
  if (m_MusicClips.empty()) return;
  // An index of -1 shows the first clip's title, and others are clamped into the list.
  const int id = currentSongId == -1 ? 0 : std::clamp(currentSongId, 0, SongCount() - 1);
  const auto& clip = m_MusicClips[static_cast<std::size_t>(id)];
  const std::string title = SongTitle(clip ? clip->name : std::string());
  for (const auto& text : m_CurrentSongText)
    if (engine::ui::Text* t = text.get()) t->text = title;
}

void RoomMusic::CurrentSongUpdated(int /*oldSongId*/, int songId) {
  if (songId < 0 || songId >= SongCount()) return;
  SetSong(songId);
  // While the room is paused only the clip and title change; playback then waits for
  // OnIsPlayingChanged.
  if (m_IsPlayingNetworked.Value()) {
    SetClipTime(0);
    if (engine::AudioSource* source = m_AudioSource.get()) source->Play();
    if (engine::ui::Image* image = m_PlayPauseImage.get()) image->sprite = m_PauseSprite;
    if (engine::ui::Toggle* toggle = m_PlayPauseToggle.get()) toggle->SetIsOnWithoutNotify(true);
  }
}

void RoomMusic::OnIsPlayingChanged(bool /*oldValue*/, bool newValue) {
  engine::AudioSource* source = m_AudioSource.get();
  engine::ui::Image* image = m_PlayPauseImage.get();
  if (newValue) {
    if (source) source->Play();
    if (image) image->sprite = m_PauseSprite;
  } else {
    // Pausing instead of stopping keeps the position, so a later Play goes on from there.
    if (source) source->Pause();
    if (image) image->sprite = m_PlaySprite;
  }
  if (engine::ui::Toggle* toggle = m_PlayPauseToggle.get()) toggle->SetIsOnWithoutNotify(newValue);
}

}  // namespace XRMultiplayer
