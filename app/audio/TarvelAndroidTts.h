#pragma once
// Speaks short texts with the system's text-to-speech engine (one persistent component,
// "TQ_AndroidTts"). While it speaks, narration stops and the loops sit at one duck level.
// The engine reports its initialisation on another thread; that callback only stores a status
// that the next frame takes over.
#include <atomic>
#include <memory>
#include <string>

#include "platform/audio/TextToSpeech.h"
#include "platform/core/Component.h"
#include "platform/core/Routine.h"

namespace Tarvel::Audio {

class TarvelAndroidTts : public engine::Behaviour {
 public:
  static TarvelAndroidTts* Instance();
  static TarvelAndroidTts* Ensure();
  // Start-up hook, after the first scene has loaded, in any scene.
  static void Boot();

  void Speak(const std::string& text, bool interrupt);
  // Stops a running speech and, when one was running, restores the ducked loops.
  void StopSpeaking();

  static std::string Trunc(const std::string& s, std::size_t n);
  static void DuckAmbient(bool duck);
  // Seconds the duck is held for a text.
  static double EstimatedSeconds(const std::string& text);

  bool ready() const { return _ready; }
  bool speaking() const { return _speakCo.running(); }
  const std::string& pending() const { return _pending; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void BeginInit();
  void OnInit(int status);  // on the engine's thread
  engine::Routine SpeakRoutine(std::string text, bool interrupt);

  // Declared before the engine object so the callback's target outlives the engine's thread.
  std::atomic<int> _initStatus{0};
  std::unique_ptr<engine::android::TextToSpeech> _tts;
  bool _ready = false;
  bool _initStarted = false;
  std::string _pending;
  double _pendingAt = 0;
  engine::RoutineHandle _speakCo;
};

}  // namespace Tarvel::Audio
