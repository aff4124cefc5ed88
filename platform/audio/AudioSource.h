#pragma once
// Audio sources and listeners: components that play clips into the player's mix.
#include <memory>
#include <string>

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioStream.h"
#include "platform/core/Component.h"

namespace engine {

enum class AudioRolloffMode { Logarithmic, Linear, Custom };

class AudioSource final : public Component {
 public:
  std::shared_ptr<AudioClip> clip;
  std::shared_ptr<AudioStream> stream;  // plays instead of the clip when set (sound that arrives live)
  float volume = 1;
  bool loop = false;
  bool playOnAwake = true;
  float spatialBlend = 0;  // 0 fully 2D, 1 fully 3D
  // How a placed (3D) source fades with distance; a 2D source ignores them.
  float minDistance = 1;
  float maxDistance = 500;
  AudioRolloffMode rolloffMode = AudioRolloffMode::Logarithmic;
  int priority = 128;      // 0 highest, 256 lowest
  bool mute = false;
  bool bypassEffects = false;
  bool bypassListenerEffects = false;
  bool bypassReverbZones = false;

  // Starts the clip from its beginning (or from the time set while it was not playing), or the
  // stream; nothing without a loaded clip or a stream.
  void Play();
  void Stop();
  // Keeps the position; UnPause goes on from it.
  void Pause();
  void UnPause();
  // Moves the play position (seconds into the clip); while not playing, where Play starts.
  void set_time(double seconds);
  // Playing until the clip's length has passed on the audio clock (never ends when looping).
  bool isPlaying() const;
  // Seconds into the clip; while not playing, the position held by a pause or a seek (else 0).
  double time() const;
  // Play was called and neither Stop nor a disable followed (the clip may have ended since).
  bool playRequested() const { return playing_; }
  // Audio-clock time when Play was called (for the mixer).
  double startedAt() const { return startedAt_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  bool playing_ = false;
  bool paused_ = false;
  double startedAt_ = 0;
  double heldTime_ = 0;  // the position while paused or before Play
};

// A kept object of its own that plays `stream` from now on (a heard participant's voice); it
// lasts until destroyed, across scene loads.
AudioSource* PlayStream(Player& player, const std::string& name, std::shared_ptr<AudioStream> stream);

// Hears the scene. Global pause and volume belong to the player, not to one listener.
class AudioListener final : public Component {
 public:
  static bool pause();
  static void set_pause(bool value);
  static float volume();
  static void set_volume(float value);
};

}  // namespace engine
