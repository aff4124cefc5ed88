#pragma once
// The one narration player of the process (on "TQ_NarrationPlayer", kept across scene loads):
// a clip cache with a preload, one 2D source kept on the head camera, the ducking of the
// ambient, aura and site loops while a clip plays, and the repair of the audio listener.
#include <memory>
#include <string>

#include "platform/audio/AudioSource.h"
#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace engine {
class GameObject;
}

namespace Tarvel::Audio {

class TarvelNarrationPlayer : public engine::Behaviour {
 public:
  static TarvelNarrationPlayer* Instance();
  static bool IsPlaying();
  // Plays the named clip at volume 1 on the persistent player (made when missing).
  static void Play(const std::string& resourceName);
  static void EnsureListener();
  // Start-up hook, after the first scene has loaded.
  static void Boot();
  // The player found or made the way Play does.
  static TarvelNarrationPlayer* FindOrCreate();
  // The head camera's object: the main camera's (the XR origin's camera once there is one).
  static engine::GameObject* ResolveCamera();
  // Ducks (true) or restores (false) the loops by their object names.
  static void DuckAmbient(bool duck);

  void PlayFireAndForget(const std::string& resourceName, float volume);
  // Ends when the clip has finished, or failed.
  engine::Routine PlayClipNamed(std::string resourceName, float volume);

  // A clip load of this player is in progress.
  bool IsLoading() const { return _loading; }
  engine::AudioSource* source() const { return _source.get(); }

 protected:
  void Awake() override;
  void LateUpdate() override;

 private:
  // Clears _loading however the load ends: normally, by an error, or by the routine being stopped.
  struct LoadingGuard;
  engine::Routine LoadInto(std::string name, std::shared_ptr<engine::AudioClip>& out);
  void EnsureSource();
  engine::Routine PreloadNarrationClips();
  static void UnlockAudioGraph();

  engine::Ref<engine::AudioSource> _source;
  bool _loading = false;
};

}  // namespace Tarvel::Audio
