/*
 * Loads, caches and plays narration clips through a single source that follows the camera. Awake
 * registers the instance, prepares listener and source, and starts the preload. Play requests end
 * up in PlayClipNamed, which waits for a listener and the clip, ducks the loops, plays, and
 * restores them afterwards. Preloading and playback share the clip cache, and take turns loading
 * by means of _loading.
 */
#include "app/audio/TarvelNarrationPlayer.h"

#include <map>

#include "app/audio/TarvelStreamingAudio.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/text/Format.h"

namespace Tarvel::Audio {

namespace {

using engine::AudioListener;
using engine::AudioSource;
using engine::GameObject;
using engine::Ref;

// Held by the current Player, not by the component, so a component created later finds the cached
// clips and does not start a second preload.
struct NarrationStatics {
  Ref<TarvelNarrationPlayer> instance;
  std::map<std::string, std::shared_ptr<engine::AudioClip>> cache;
  bool preloadStarted = false;
  bool preloadDone = false;
};
NarrationStatics& S() { return engine::Player::Current().Statics<NarrationStatics>(); }

const char* const kPreload[] = {
    "TarvelWelcomeNarration",      "TarvelReceptionNarration",   "TarvelLobbyModesNarration",
    "TarvelLobbyDynamicNarration", "TarvelLobbyVodNarration",    "TarvelLobbyLiveNarration",
    "TarvelLobbyCastOnNarration",  "TarvelLobbyCastOffNarration",
};

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Null means not loaded so far. Failed loads are not stored, so the next request for that name
// tries again.
std::shared_ptr<engine::AudioClip> Cached(const std::string& name) {
  auto& cache = S().cache;
  auto it = cache.find(name);
  return it == cache.end() ? nullptr : it->second;
}

}  // namespace

struct TarvelNarrationPlayer::LoadingGuard {
  // A Ref because the guard may be destroyed after the player; the flag is then left alone.
  Ref<TarvelNarrationPlayer> owner;
  explicit LoadingGuard(TarvelNarrationPlayer* p) : owner(p) { p->_loading = true; }
  ~LoadingGuard() {
    if (auto* p = owner.get()) p->_loading = false;
  }
  LoadingGuard(const LoadingGuard&) = delete;
  LoadingGuard& operator=(const LoadingGuard&) = delete;
};

TarvelNarrationPlayer* TarvelNarrationPlayer::Instance() { return S().instance.get(); }

bool TarvelNarrationPlayer::IsPlaying() {
  auto* p = Instance();
  return p && p->_source && p->_source->isPlaying();
}

TarvelNarrationPlayer* TarvelNarrationPlayer::FindOrCreate() {
  if (auto* p = Instance()) return p;
  if (GameObject* go = GameObject::Find("TQ_NarrationPlayer"))
    if (auto* p = go->GetComponent<TarvelNarrationPlayer>()) return p;
  GameObject* go = GameObject::Create("TQ_NarrationPlayer");
  engine::Object::DontDestroyOnLoad(go);
  return go->AddComponent<TarvelNarrationPlayer>();
}

void TarvelNarrationPlayer::Play(const std::string& resourceName) {
  if (resourceName.empty()) return;
  FindOrCreate()->PlayFireAndForget(resourceName, 1.0f);
}

void TarvelNarrationPlayer::PlayFireAndForget(const std::string& resourceName, float volume) {
  StartRoutine(PlayClipNamed(resourceName, volume));
}

void TarvelNarrationPlayer::Boot() {
  const std::string scene = engine::SceneManager::GetActiveScene().name;
  if (scene != "Login" && scene != "XRPlayground") return;
  if (Instance()) return;
  GameObject* go = GameObject::Create("TQ_NarrationPlayer");
  engine::Object::DontDestroyOnLoad(go);
  S().instance = engine::Ref(go->AddComponent<TarvelNarrationPlayer>());
}

GameObject* TarvelNarrationPlayer::ResolveCamera() {
  if (engine::Camera* cam = engine::Camera::main()) return &cam->gameObject();
  return nullptr;
}

void TarvelNarrationPlayer::UnlockAudioGraph() {
  AudioListener::set_pause(false);
  AudioListener::set_volume(1.0f);
}

void TarvelNarrationPlayer::EnsureListener() {
  UnlockAudioGraph();
  AudioListener* cameraListener = nullptr;
  if (GameObject* cam = ResolveCamera()) {
    cameraListener = cam->GetOrAddComponent<AudioListener>();
    cameraListener->set_enabled(true);
  }
  // With a camera, only its listener stays enabled. Without one the condition is true for each
  // listener found, so those disabled earlier are switched on again and sound is not lost with the
  // camera.
  for (AudioListener* l : engine::FindObjectsOfType<AudioListener>(true))
    l->set_enabled(!cameraListener || l == cameraListener);
  if (cameraListener) return;
  GameObject* fallback = GameObject::Find("TQ_AudioListener");
  if (!fallback) {
    fallback = GameObject::Create("TQ_AudioListener");
    engine::Object::DontDestroyOnLoad(fallback);
  }
  fallback->GetOrAddComponent<AudioListener>();
}

// Levels are fixed by name and no earlier volume is remembered, so ducking twice is harmless, but
// a volume set elsewhere is lost. "TQ_Snd_Wind" goes to 0.22 and back to 0.82, "TarvelAuraAudio"
// to 0.03 and back to 0.16. The aura and ambient restore values equal the volumes those loops
// start with.
void TarvelNarrationPlayer::DuckAmbient(bool duck) {
  for (AudioSource* s : engine::FindObjectsOfType<AudioSource>()) {
    const std::string name = s->gameObject().name();
    if (Contains(name, "TQ_Snd_")) {
      s->volume = duck ? 0.22f : (Contains(name, "TQ_Snd_Wind") ? 0.82f : 0.7f);
    } else if (Contains(name, "Ambient") || Contains(name, "Aura")) {
      s->volume = duck ? 0.03f : (Contains(name, "Aura") ? 0.16f : 0.14f);
    }
  }
}

void TarvelNarrationPlayer::Awake() {
  auto& s = S();
  // A duplicate leaves before it touches the listener or starts a preload, and the registered
  // instance stays in place.
  if (s.instance && s.instance.get() != this) {
    Destroy(&gameObject());
    return;
  }
  s.instance = engine::Ref(this);
  UnlockAudioGraph();
  EnsureListener();
  EnsureSource();
  if (!s.preloadStarted) {
    s.preloadStarted = true;
    StartRoutine(PreloadNarrationClips());
  }
}

void TarvelNarrationPlayer::LateUpdate() {
  GameObject* cam = ResolveCamera();
  // Follows a change of main camera, for instance after a scene load; the transform is rewritten
  // only when the parent differs.
  if (cam && _source && _source->transform().parent() != &cam->transform()) {
    _source->transform().SetParent(&cam->transform(), false);
    _source->transform().set_localPosition(engine::Vector3::zero());
    _source->transform().set_localRotation(engine::Quaternion::identity());
  }
  // Runs every frame, so a pause or master volume set elsewhere is soon undone; silencing has to
  // be done on the individual sources.
  UnlockAudioGraph();
}

void TarvelNarrationPlayer::EnsureSource() {
  if (_source) return;
  // The name has effects elsewhere: TarvelAndroidTts stops sources whose object name contains
  // "Narration", and TarvelAuraAudio spares them, as it does priorities up to 10.
  GameObject* go = GameObject::Create("TQ_NarrationSource");
  go->transform().SetParent(&transform(), false);
  auto* src = go->AddComponent<AudioSource>();
  src->playOnAwake = false;
  src->loop = false;
  src->spatialBlend = 0;
  src->priority = 0;
  src->volume = 1;
  src->mute = false;
  src->bypassListenerEffects = true;
  src->bypassEffects = true;
  src->bypassReverbZones = true;
  _source = engine::Ref(src);
}

// The result goes into a variable in the awaiting routine, which must stay alive until this ends;
// callers therefore co_await it directly. It stays null when the load fails.
engine::Routine TarvelNarrationPlayer::LoadInto(std::string name, std::shared_ptr<engine::AudioClip>& out) {
  LoadingGuard guard(this);
  co_await TarvelStreamingAudio::LoadAsync(name, [&out](std::shared_ptr<engine::AudioClip> c) { out = std::move(c); });
}

engine::Routine TarvelNarrationPlayer::PreloadNarrationClips() {
  UnlockAudioGraph();
  EnsureListener();
  for (const char* name : kPreload) {
    // A play request may have loaded this clip already while the preload was busy with others.
    if (Cached(name)) continue;
    while (_loading) co_await engine::NextFrame{};
    std::shared_ptr<engine::AudioClip> clip;
    co_await LoadInto(name, clip);
    if (clip) {
      S().cache[name] = clip;
      engine::Debug::Log(engine::fmt::Format("[Tarvel Narration] preloaded {0} len={1:F2}", name, clip->length()));
    }
  }
  // Means that the pass is over, not that each clip was loaded; a missing one is tried again when
  // it is played.
  S().preloadDone = true;
}

engine::Routine TarvelNarrationPlayer::PlayClipNamed(std::string resourceName, float volume) {
  UnlockAudioGraph();
  EnsureListener();
  EnsureSource();
  // Gives a listener up to 90 frames to appear, about 1.5 s at 60 frames per second, then goes on
  // regardless.
  for (int i = 0; i < 90 && engine::FindObjectsOfType<AudioListener>().empty(); ++i) {
    EnsureListener();
    co_await engine::NextFrame{};
  }
  co_await engine::WaitRealtime{0.35};
  // Scenes and cameras can change during the waits above, so the listener setup is repeated.
  UnlockAudioGraph();
  EnsureListener();
  const double deadline = engine::Time::realtimeSinceStartup() + 8.0;
  // Waits for the preload only while that can help: it ends when the clip is cached, the preload
  // is done, no load is running or 8 s have passed.
  while (!S().preloadDone && !Cached(resourceName) && engine::Time::realtimeSinceStartup() < deadline && _loading)
    co_await engine::NextFrame{};

  std::shared_ptr<engine::AudioClip> clip = Cached(resourceName);
  // On a miss the clip is loaded here, after any running load has ended, and stored so that the
  // next play finds it in the cache.
  if (!clip) {
    while (_loading) co_await engine::NextFrame{};
    co_await LoadInto(resourceName, clip);
    if (clip) S().cache[resourceName] = clip;
  }
  // A clip shorter than 0.25 s counts as missing. The check comes before the ducking, so leaving
  // here does not strand the loops at the duck level.
  if (!clip || clip->length() < 0.25f) {
    engine::Debug::LogWarning("[Tarvel Narration] missing " + resourceName);
    co_return;
  }
  DuckAmbient(true);
  EnsureSource();  // the camera that held the source may have gone with its scene
  AudioSource* src = _source.get();
  // A new clip replaces the old one on the shared source. No wait lies between Stop and Play, so
  // an earlier call still waiting for its clip sees the source playing and goes on waiting for
  // this one.
  if (src->isPlaying()) src->Stop();
  if (GameObject* cam = ResolveCamera()) {
    src->transform().SetParent(&cam->transform(), false);
    src->transform().set_localPosition(engine::Vector3::zero());
  }
  src->clip = clip;
  src->spatialBlend = 0;
  src->volume = volume;
  src->mute = false;
  src->Play();
  using engine::fmt::Bool;
  using engine::fmt::Format;
  engine::Debug::Log(
      Format("[Tarvel Narration] playing {0} vol={1} len={2:F2} ", resourceName, volume, clip->length()) +
      Format("listeners={0} pause={1} master={2} ", engine::FindObjectsOfType<AudioListener>().size(),
             AudioListener::pause(), AudioListener::volume()) +
      Format("isPlaying={0}", src->isPlaying()));
  if (!src->isPlaying()) {
    co_await engine::WaitRealtime{0.5};
    UnlockAudioGraph();
    EnsureListener();
    // The source may have been destroyed during the half second, so the member is checked again
    // and src is no longer used.
    if (_source) {
      _source->Play();
      engine::Debug::Log(
          Format("[Tarvel Narration] retry play {0} isPlaying={1}", resourceName, _source->isPlaying()));
    }
  }
  while (_source && _source->isPlaying()) co_await engine::NextFrame{};
  // Reached when the clip ends, when something stops it and when the source is destroyed, so the
  // loops are restored in each case.
  DuckAmbient(false);
}

}  // namespace Tarvel::Audio
