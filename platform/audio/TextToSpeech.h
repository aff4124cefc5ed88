#pragma once
// The Android system's text-to-speech engine, as the app reaches it. Speech is made by the
// espeak-ng program, run as a separate process with an argument vector (never a shell) and the
// text on its standard input; the WAV it writes is played through the player's audio. The
// initialisation result arrives on another thread, as on the device.
#include <functional>
#include <memory>
#include <string>

namespace engine::android {

class TextToSpeech {
 public:
  static constexpr int SUCCESS = 0;
  static constexpr int ERROR = -1;
  static constexpr int QUEUE_FLUSH = 0;
  static constexpr int QUEUE_ADD = 1;

  // Called once, on the engine's own thread, with SUCCESS or ERROR.
  using OnInitListener = std::function<void(int status)>;

  // Made on the player's thread. The program is the player's setting "tts_program"
  // (default "espeak-ng"), looked up on PATH; a program that cannot run reports ERROR.
  explicit TextToSpeech(OnInitListener onInit);
  ~TextToSpeech();  // shutdown()
  TextToSpeech(const TextToSpeech&) = delete;
  TextToSpeech& operator=(const TextToSpeech&) = delete;

  // SUCCESS when queued (the speech plays once synthesised), ERROR before a successful init
  // or after shutdown. QUEUE_FLUSH drops what is queued or sounding first.
  int speak(const std::string& text, int queueMode, const void* params, const std::string& utteranceId);
  int stop();
  bool isSpeaking() const;
  void shutdown();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace engine::android
