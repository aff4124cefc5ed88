/*
 * Follows speech from the engine's start, reported through a callback, to the sound in the
 * player's mix. Each test makes the engine, waits for the callback, then speaks and watches
 * isSpeaking or the audio system's external voices. Starting and synthesis run in wall time, so
 * those waits poll the real clock, while playback moves on with the player's frames. One test uses
 * a missing program, one a script that records what it was given, and one the real espeak-ng if it
 * is installed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/TextToSpeech.h"
#include "platform/audio/WavFile.h"
#include "platform/core/GameObject.h"
#include "platform/storage/AtomicFile.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::android::TextToSpeech;

// Filled in by the init callback on another thread, hence the atomics. The status 1 means no
// answer yet: the tests wait for it to change before they compare it with SUCCESS or ERROR.
struct InitResult {
  std::atomic<int> status{1};
  std::atomic<bool> otherThread{false};
};

bool WaitFor(const std::function<bool()>& pred, double seconds = 20) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return pred();
}

std::unique_ptr<TextToSpeech> Make(engine::Player& p, InitResult& r) {
  engine::PlayerScope s(p);
  const auto mainThread = std::this_thread::get_id();
  // The callback keeps a reference to r, so r has to outlive the engine. The tests declare r
  // before tts, which makes tts go first.
  return std::make_unique<TextToSpeech>([&r, mainThread](int status) {
    // Stored before status: a test that sees the status change can then rely on otherThread being
    // set.
    r.otherThread = std::this_thread::get_id() != mainThread;
    r.status = status;
  });
}

TEST(TextToSpeech, MissingProgramReportsInitFailureFromAnotherThread) {
  auto o = testing_support::TestOptions("tts-missing");
  o.settings["tts_program"] = "tarvel-no-such-speech-program";
  auto p = testing_support::MakePlayer(o);
  p->Boot();
  InitResult r;
  auto tts = Make(*p, r);
  ASSERT_TRUE(WaitFor([&] { return r.status != 1; }));
  EXPECT_EQ(r.status, TextToSpeech::ERROR);
  EXPECT_TRUE(r.otherThread);
  engine::PlayerScope s(*p);
  EXPECT_EQ(tts->speak("hello", TextToSpeech::QUEUE_FLUSH, nullptr, "u1"), TextToSpeech::ERROR);
}

// A stand-in program records its arguments and input, and answers with a fixed WAV.
TEST(TextToSpeech, TextGoesVerbatimOnStandardInputNeverThroughAShell) {
  auto dir = testing_support::FreshDir("tts-fake");
  std::vector<float> tone(2205, 0.5f);
  ASSERT_TRUE(engine::WriteFileAtomic(dir / "tone.wav", engine::EncodeWav16(tone, 1, 22050)));
  auto script = dir / "fake-speech";
  // The script answers the --version probe with success. Otherwise it writes its arguments one per
  // line, saves standard input and copies the tone to its fourth argument, the output file.
  ASSERT_TRUE(engine::WriteFileAtomic(script,
                                      "#!/bin/sh\n"
                                      "[ \"$1\" = --version ] && exit 0\n"
                                      "printf '%s\\n' \"$@\" > '" + (dir / "args.txt").string() + "'\n"
                                      "cat > '" + (dir / "text.txt").string() + "'\n"
                                      "cp '" + (dir / "tone.wav").string() + "' \"$4\"\n"));
  ::chmod(script.c_str(), 0755);

  auto o = testing_support::TestOptions("tts-fake");
  o.settings["tts_program"] = script.string();
  auto p = testing_support::MakePlayer(o);
  p->Boot();
  engine::StartAudioCapture(*p, dir / "out.wav");
  InitResult r;
  auto tts = Make(*p, r);
  ASSERT_TRUE(WaitFor([&] { return r.status != 1; }));
  ASSERT_EQ(r.status, TextToSpeech::SUCCESS);

  // The leading dash would pass for an option on a command line, and a shell would run the touch
  // and create the file "pwned". Quotes and non-ASCII letters must arrive unchanged too.
  const std::string text = "-x \"$(touch " + (dir / "pwned").string() + ")\"; `id` & echo ünïcode";
  {
    engine::PlayerScope s(*p);
    EXPECT_EQ(tts->speak(text, TextToSpeech::QUEUE_FLUSH, nullptr, "u1"), TextToSpeech::SUCCESS);
    // Already true although synthesis may not have produced any sound yet.
    EXPECT_TRUE(tts->isSpeaking());
  }
  // Synthesis takes wall time, which the simulated clock does not wait for.
  ASSERT_TRUE(WaitFor([&] {
    engine::PlayerScope s(*p);
    auto& audio = engine::AudioSystem::Of(*p);
    return !audio.externalVoices()->Playing(audio.AudioTime()).empty();
  }));
  // The voice is in the mix now, so running frames plays it out. The tone is 2205 samples at 22050
  // a second, 0.1 s, far below the limit of 10.
  ASSERT_TRUE(p->RunUntil([&] {
    engine::PlayerScope s(*p);
    return !tts->isSpeaking();
  }, 10));
  EXPECT_EQ(engine::ReadFileBytes(dir / "text.txt").value_or(""), text);
  // After -b 1 and -w comes an absolute path, which is the "$4" the script writes to. The text
  // itself is not among these leading arguments.
  EXPECT_EQ(engine::ReadFileBytes(dir / "args.txt").value_or("").substr(0, 9), "-b\n1\n-w\n/");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  ASSERT_TRUE(engine::StopAudioCapture(*p));
  // The speech reached the mix even with no listener in the scene.
  double peak = 0;
  for (float v : engine::AudioSystem::Of(*p).captured()) peak = std::max(peak, static_cast<double>(v));
  // The tone's own 0.5 comes through at full level.
  EXPECT_NEAR(peak, 0.5, 0.01);
}

TEST(TextToSpeech, SpeaksWithEspeakAndStopSilences) {
  if (std::system("espeak-ng --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
  auto p = testing_support::MakePlayer("tts-real");
  p->Boot();
  InitResult r;
  auto tts = Make(*p, r);
  ASSERT_TRUE(WaitFor([&] { return r.status != 1; }));
  ASSERT_EQ(r.status, TextToSpeech::SUCCESS);
  {
    engine::PlayerScope s(*p);
    ASSERT_EQ(tts->speak("Welcome to the reception.", TextToSpeech::QUEUE_FLUSH, nullptr, "u"), TextToSpeech::SUCCESS);
  }
  // Synthesis takes wall time; the simulated frames wait for it.
  ASSERT_TRUE(WaitFor([&] {
    engine::PlayerScope s(*p);
    return !engine::AudioSystem::Of(*p).externalVoices()->Playing(0).empty();
  }));
  // No frames run from here on, so the speech cannot play to its end; it is stop() that silences
  // it.
  engine::PlayerScope s(*p);
  EXPECT_TRUE(tts->isSpeaking());
  tts->stop();
  EXPECT_FALSE(tts->isSpeaking());
  tts->shutdown();
  EXPECT_EQ(tts->speak("again", TextToSpeech::QUEUE_FLUSH, nullptr, "u"), TextToSpeech::ERROR);
}

}  // namespace
