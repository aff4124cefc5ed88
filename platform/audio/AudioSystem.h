#pragma once
// The audio of one player: the audio clock (stops while paused), global pause and volume, voices
// played outside the scene (the system's speech), and the mixer that renders what the user hears.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioClip.h"

namespace engine {

class Player;

// Voices that other threads hand over (thread-safe); the main thread starts them.
class ExternalVoices {
 public:
  void Post(int owner, std::shared_ptr<AudioClip> clip, float volume);
  // Drops posted and playing voices of the owner.
  void Cancel(int owner);

  struct Voice {
    int owner = 0;
    std::shared_ptr<AudioClip> clip;
    float volume = 1;
    double startedAt = -1;  // audio clock; < 0 until the main thread takes it
  };
  // Main thread: moves posted voices to playing, starting at `now`, and drops finished ones.
  std::vector<Voice> Playing(double now);
  bool IsPlaying(int owner, double now);

 private:
  std::mutex mutex_;
  std::vector<Voice> voices_;
};

class AudioSystem {
 public:
  static constexpr int kMixRate = 22050;

  // The current player's audio.
  static AudioSystem& Current();
  static AudioSystem& Of(Player& player);

  AudioSystem();
  ~AudioSystem();

  bool paused() const { return paused_; }
  void set_paused(bool value);
  float volume() const { return volume_; }
  void set_volume(float value) { volume_ = value < 0 ? 0 : (value > 1 ? 1 : value); }
  // Seconds of the player's real time during which audio was not paused.
  double AudioTime() const;

  const std::shared_ptr<ExternalVoices>& externalVoices() const { return external_; }
  // A fresh id for one owner of external voices.
  int NewVoiceOwner() { return ++lastOwner_; }

  // Where the mix goes as it is made, besides a capture (the speakers): mono, kMixRate,
  // called on the frame loop with each new stretch of samples.
  using Output = std::function<void(const float* samples, std::size_t count)>;
  void SetOutput(Output output);
  bool hasOutput() const { return static_cast<bool>(output_); }

  // Capture of the mixed output (mono, kMixRate).
  bool capturing() const { return capturing_; }
  void BeginCapture(std::filesystem::path path);
  // Mixes every playing source and external voice from the last mix up to now.
  void MixUpToNow();
  const std::vector<float>& captured() const { return captured_; }
  // Mixes up to now and writes the WAV file; false with the reason on a write failure.
  bool EndCapture(std::string* error);

 private:
  double RealNow() const;
  bool paused_ = false;
  float volume_ = 1;
  double pausedSince_ = 0;
  double pausedTotal_ = 0;
  std::shared_ptr<ExternalVoices> external_ = std::make_shared<ExternalVoices>();
  int lastOwner_ = 0;

  Output output_;
  bool mixing_ = false;
  bool capturing_ = false;
  std::filesystem::path capturePath_;
  std::vector<float> captured_;
  double mixedReal_ = 0;   // real time up to which the capture is mixed
  double mixedAudio_ = 0;  // the audio clock at that point
  Player* player_ = nullptr;
};

// The `--audio-out FILE` switch of the player: starts recording what the user hears; the file
// is written by StopAudioCapture (and, as a fallback, when the player goes away).
void StartAudioCapture(Player& player, const std::filesystem::path& path);
// Hands the mix to `output` as it is made (what the window plays on the speakers).
void StartAudioOutput(Player& player, AudioSystem::Output output);
bool StopAudioCapture(Player& player, std::string* error = nullptr);

}  // namespace engine
