/*
 * Speaks text through one component that owns the system's speech engine, and holds the looping
 * sounds at a duck level for an estimated time. Initialisation is asynchronous: OnInit writes an
 * atomic status, and Update consumes it on a later frame and speaks the text that Speak had parked
 * meanwhile. Once ready, Speak replaces any running SpeakRoutine, which ducks, speaks, waits and
 * restores; StopSpeaking does the restoring when it cuts that routine short.
 */
#include "app/audio/TarvelAndroidTts.h"

#include <algorithm>
#include <exception>

#include "platform/android/Android.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Clock.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/text/Strings.h"

namespace Tarvel::Audio {

namespace {
struct TtsStatics {
  engine::Ref<TarvelAndroidTts> instance;
};
TtsStatics& S() { return engine::Player::Current().Statics<TtsStatics>(); }

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Lengths count UTF-16 units, as the system's strings do.
std::size_t Utf16Length(const std::string& s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Continuation bytes (10xxxxxx) add nothing, and a lead byte from 0xF0 up starts a character
    // that needs a surrogate pair. So a two-byte "é" counts 1 and a four-byte emoji counts 2.
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}
}  // namespace

TarvelAndroidTts* TarvelAndroidTts::Instance() { return S().instance.get(); }

TarvelAndroidTts* TarvelAndroidTts::Ensure() {
  if (!Instance()) {
    engine::GameObject* go = engine::GameObject::Create("TQ_AndroidTts");
    engine::Object::DontDestroyOnLoad(go);
    go->AddComponent<TarvelAndroidTts>();
  }
  // Awake registers the instance, so this relies on Awake having run by the time AddComponent
  // returns.
  return Instance();
}

void TarvelAndroidTts::Boot() { Ensure(); }

void TarvelAndroidTts::Awake() {
  auto& s = S();
  // A second component removes its whole object before BeginInit, so it never opens a speech
  // engine of its own.
  if (s.instance && s.instance.get() != this) {
    Destroy(&gameObject());
    return;
  }
  s.instance = engine::Ref(this);
  DontDestroyOnLoad(&gameObject());
  BeginInit();
}

void TarvelAndroidTts::OnDestroy() {
  if (_tts) {
    try {
      _tts->shutdown();
    } catch (...) {
    }
    _tts.reset();
  }
  // The comparison keeps a duplicate's destruction from clearing the reference to the surviving
  // instance.
  if (S().instance.getEvenIfDestroying() == this) S().instance.reset();
}

void TarvelAndroidTts::BeginInit() {
  if (_initStarted) return;
  // Set before the attempt, so Awake and each Speak can call this freely and the engine is
  // constructed at most once per component, even when construction throws.
  _initStarted = true;
  try {
    engine::android::CurrentActivity();  // the engine's current activity hosts the speech engine
    _tts = std::make_unique<engine::android::TextToSpeech>([this](int status) { OnInit(status); });
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("[Tarvel TTS] init failed: ") + e.what());
  }
}

void TarvelAndroidTts::OnInit(int status) {
  // Success and failure become 1 and -1, which leaves 0 free to mean that nothing has been
  // reported yet.
  _initStatus.store(status == engine::android::TextToSpeech::SUCCESS ? 1 : -1, std::memory_order_seq_cst);
}

void TarvelAndroidTts::Update() {
  const int status = _initStatus.load(std::memory_order_seq_cst);
  if (status == 0 || _ready) return;
  _ready = status > 0;
  _initStatus.store(0, std::memory_order_seq_cst);
  engine::Debug::Log(std::string("[Tarvel TTS] OnInit ready=") + (_ready ? "True" : "False"));
  // Parked text is dropped once it is 20 s old: text parked at 10 s is spoken if the engine is
  // ready at 25 s, but not at 31 s. A failed initialisation drops it too.
  if (_ready && !_pending.empty() && engine::Time::realtimeSinceStartup() - _pendingAt < 20.0) {
    // Speak takes its text by reference, so the text moves to a local before _pending is cleared.
    std::string text = std::move(_pending);
    _pending.clear();
    Speak(text, true);
  } else {
    _pending.clear();
  }
}

// Cuts only between whole characters, and the ellipsis comes on top of the limit. With n = 3, "ab"
// followed by an emoji and "c" gives "ab…", because the emoji would bring the count to 4.
std::string TarvelAndroidTts::Trunc(const std::string& s, std::size_t n) {
  if (Utf16Length(s) <= n) return s;
  std::size_t units = 0, i = 0;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t w = c >= 0xF0 ? 2 : 1;
    if (units + w > n) break;
    units += w;
  }
  return s.substr(0, i) + "…";
}

double TarvelAndroidTts::EstimatedSeconds(const std::string& text) {
  // 100 units give 5.5 s; texts of up to 45 units get the 2.5 s minimum, and from 510 units on the
  // 28 s maximum applies.
  return std::clamp(static_cast<double>(Utf16Length(text)) * 0.055, 2.5, 28.0);
}

void TarvelAndroidTts::Speak(const std::string& text, bool interrupt) {
  if (engine::Trim(text).empty()) return;
  BeginInit();
  const std::string trimmed = engine::Trim(text);
  if (!_ready) {
    // There is one slot, so a later text replaces an earlier one that is still waiting, and
    // restarts its age.
    _pending = trimmed;
    _pendingAt = engine::Time::realtimeSinceStartup();
    engine::Debug::Log("[Tarvel TTS] queued until ready: " + Trunc(trimmed, 80));
    return;
  }
  // Stopping the old routine skips its restore step, but the new one ducks again at its start, so
  // the loops stay at the duck level in between.
  if (_speakCo.running()) StopRoutine(_speakCo);
  _speakCo = StartRoutine(SpeakRoutine(trimmed, interrupt));
}

void TarvelAndroidTts::StopSpeaking() {
  const bool wasSpeaking = _speakCo.running();
  if (wasSpeaking) StopRoutine(_speakCo);
  _speakCo = {};
  // Without this the loops would keep the duck level until something else set them.
  if (wasSpeaking) DuckAmbient(false);
  if (_tts) {
    try {
      _tts->stop();
    } catch (...) {
    }
  }
}

// The text is taken by value because the routine outlives the call that started it.
engine::Routine TarvelAndroidTts::SpeakRoutine(std::string text, bool interrupt) {
  DuckAmbient(true);
  engine::Debug::Log("[Tarvel TTS] speak: " + Trunc(text, 120));
  try {
    // The throw lands in the catch below, so a failed speech is logged and the routine still goes
    // on to the wait and the restore.
    if (!_tts) throw std::runtime_error("no speech engine");
    if (interrupt) _tts->stop();
    const int result = _tts->speak(text, engine::android::TextToSpeech::QUEUE_FLUSH, nullptr,
                                   "tq-lobby-" + std::to_string(engine::Time::frameCount()));
    if (result != 0) engine::Debug::LogWarning("[Tarvel TTS] speak result=" + std::to_string(result));
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("[Tarvel TTS] speak failed: ") + e.what());
  }
  // The restore follows this estimate, not a signal from the engine that speech has ended.
  co_await engine::WaitRealtime{EstimatedSeconds(text)};
  DuckAmbient(false);
  _speakCo = {};
}

void TarvelAndroidTts::DuckAmbient(bool duck) {
  for (engine::AudioSource* s : engine::FindObjectsOfType<engine::AudioSource>()) {
    const std::string name = s->gameObject().name();
    // Tested first, so a narration source is stopped and its volume is left alone; the restore
    // pass does not start it again.
    if (Contains(name, "Narration")) {
      if (duck) s->Stop();
    } else if (Contains(name, "Ambient") || Contains(name, "Aura") || Contains(name, "TQ_Snd_")) {
      if (duck) {
        s->volume = 0.22f;
      } else if (Contains(name, "TQ_Snd_Wind")) {
        s->volume = 0.82f;
      } else if (Contains(name, "TQ_Snd_Surf")) {
        s->volume = 0.7f;
      } else if (Contains(name, "Aura")) {
        s->volume = 0.16f;
      } else {
        s->volume = 0.14f;
      }
    }
  }
}

}  // namespace Tarvel::Audio
