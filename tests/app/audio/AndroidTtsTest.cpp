/*
 * Tests the speech component's start-up, its queue, the ducking of loops while it speaks and its
 * single instance. Most tests use a fake speech program: BootTts passes its path as a setting, and
 * Ready releases its start-up check by writing the flag file, then steps frames until the result
 * is logged. Text passed to Speak before that is queued. The last test uses the real engine where
 * it is installed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "app/audio/TarvelAndroidTts.h"
#include "tests/app/audio/AudioFixture.h"

namespace {

using Tarvel::Audio::TarvelAndroidTts;

// A stand-in speech program whose start-up check waits for a flag file, so a test decides when
// the engine reports ready.
struct TtsTest : AppAudioFixture {
  std::filesystem::path bin = testing_support::FreshDir("tts-bin");
  std::filesystem::path flag = bin / "go";

  // The script's --version call polls every 10 ms until the flag file exists and then exits with
  // 0. Another call drains its input and copies the half-second tone to the path in its fourth
  // argument.
  std::map<std::string, std::string> FakeProgram() {
    auto script = bin / "speech";
    EXPECT_TRUE(engine::WriteFileAtomic(bin / "tone.wav", Clip(0.5, 0.4, 22050)));
    EXPECT_TRUE(engine::WriteFileAtomic(
        script, "#!/bin/sh\nif [ \"$1\" = --version ]; then while [ ! -f '" + flag.string() +
                    "' ]; do sleep 0.01; done; exit 0; fi\ncat >/dev/null; cp '" + (bin / "tone.wav").string() +
                    "' \"$4\"\n"));
    ::chmod(script.c_str(), 0755);
    return {{"tts_program", script.string()}};
  }
  void BootTts(std::map<std::string, std::string> settings) {
    Boot({{engine::LoadPhase::AfterSceneLoad, "TarvelAndroidTts.Boot", [] { TarvelAndroidTts::Boot(); }}}, "Login",
         std::move(settings));
  }
  TarvelAndroidTts* Tts() {
    engine::PlayerScope s(*player);
    return TarvelAndroidTts::Instance();
  }
  void Speak(const std::string& text) {
    engine::PlayerScope s(*player);
    Tts()->Speak(text, false);
  }
  // Lets the engine report ready, then steps until a frame has taken the result over.
  void Ready() {
    ASSERT_TRUE(engine::WriteFileAtomic(flag, "1"));
    // The wait is bounded by 20 s of wall-clock time because the speech program is a separate
    // process; the 2 ms sleep gives it time to run between frames.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!LogHas("[Tarvel TTS] OnInit") && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      player->Step();
    }
  }
};

TEST_F(TtsTest, QueuedTextIsSpokenOnlyWhenFreshAndOnlyTheLatest) {
  struct Case {
    double queuedBefore;
    bool spoken;
  };
  for (const Case c : {Case{25, false}, Case{5, true}}) {
    SCOPED_TRACE(c.queuedBefore);
    // The previous case leaves the flag behind, and with it in place the engine could report ready
    // before the text has waited its time in the queue.
    std::filesystem::remove(flag);
    BootTts(FakeProgram());
    Speak("first text");
    Speak("  second text  ");
    EXPECT_TRUE(LogHas("[Tarvel TTS] queued until ready: second text"));
    const double t0 = Now();
    while (Now() - t0 < c.queuedBefore) player->Step();
    Ready();
    EXPECT_TRUE(LogHas("[Tarvel TTS] OnInit ready=True"));
    EXPECT_EQ(LogHas("[Tarvel TTS] speak: second text"), c.spoken);
    EXPECT_FALSE(LogHas("[Tarvel TTS] speak: first text"));
    player.reset();
  }
}

TEST_F(TtsTest, SpeechDucksLoopsForTheEstimatedTimeAndStopSpeakingRestores) {
  EXPECT_DOUBLE_EQ(TarvelAndroidTts::EstimatedSeconds(std::string(10, 'a')), 2.5);
  EXPECT_DOUBLE_EQ(TarvelAndroidTts::EstimatedSeconds(std::string(100, 'a')), 5.5);
  EXPECT_DOUBLE_EQ(TarvelAndroidTts::EstimatedSeconds(std::string(1000, 'a')), 28.0);
  // The limit counts the kept text only: six characters cut to three gain an ellipsis, while three
  // characters already fit and stay as they are.
  EXPECT_EQ(TarvelAndroidTts::Trunc("abcdef", 3), "abc…");
  EXPECT_EQ(TarvelAndroidTts::Trunc("abc", 3), "abc");

  BootTts(FakeProgram());
  Ready();
  auto wind = engine::Ref<engine::AudioSource>(Loop("TQ_Snd_Wind", 0.82f));
  auto aura = engine::Ref<engine::AudioSource>(Loop("TarvelAuraAudio", 0.16f));
  auto narration = engine::Ref<engine::AudioSource>(Loop("TQ_NarrationSource", 1.0f));
  const std::string text(100, 'a');
  Speak(text);
  // The duck sets a fixed volume instead of scaling the old one: the wind falls from 0.82 to 0.22,
  // while the aura rises from 0.16 to 0.22.
  EXPECT_FLOAT_EQ(wind->volume, 0.22f);
  EXPECT_FLOAT_EQ(aura->volume, 0.22f);
  EXPECT_FALSE(narration->isPlaying());
  const double t0 = Now();
  ASSERT_TRUE(Until([&] { return wind->volume > 0.5f; }, 10));
  // The 100 characters are estimated at 5.5 s, and the duck lasts that long although the fake
  // program's tone is only 0.5 s.
  EXPECT_NEAR(Now() - t0, 5.5, 0.05);
  EXPECT_FLOAT_EQ(aura->volume, 0.16f);

  Speak("stop me soon");
  EXPECT_FLOAT_EQ(wind->volume, 0.22f);
  {
    engine::PlayerScope s(*player);
    Tts()->StopSpeaking();
  }
  EXPECT_FLOAT_EQ(wind->volume, 0.82f);
  EXPECT_FLOAT_EQ(aura->volume, 0.16f);
  EXPECT_FALSE(Tts()->speaking());
}

TEST_F(TtsTest, OneInstanceAndAMissingProgramIsNotReady) {
  BootTts({{"tts_program", "tarvel-no-such-speech-program"}});
  ASSERT_TRUE(player->RunUntil([&] { return LogHas("[Tarvel TTS] OnInit"); }, 5) ||
              [&] {
                // If the frames above did not bring the result, this gives the start-up check real
                // time: up to 2000 steps of 2 ms each, so at least 4 s before giving up.
                for (int i = 0; i < 2000 && !LogHas("[Tarvel TTS] OnInit"); ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  player->Step();
                }
                return LogHas("[Tarvel TTS] OnInit");
              }());
  EXPECT_TRUE(LogHas("[Tarvel TTS] OnInit ready=False"));
  TarvelAndroidTts* first = Tts();
  {
    engine::PlayerScope s(*player);
    engine::GameObject::Create("Another")->AddComponent<TarvelAndroidTts>();
  }
  player->RunFrames(1);
  engine::PlayerScope s(*player);
  // The later component gives way: after one frame its whole object is gone and the first instance
  // is still the current one.
  EXPECT_EQ(TarvelAndroidTts::Instance(), first);
  EXPECT_FALSE(engine::GameObject::Find("Another"));
  EXPECT_EQ(engine::FindObjectsOfType<TarvelAndroidTts>().size(), 1u);
}

TEST_F(TtsTest, RealSpeechEngineReportsReady) {
  // A non-zero status from the shell means the program could not be run, so the test is skipped
  // and does not fail.
  if (std::system("espeak-ng --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
  BootTts({});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LogHas("[Tarvel TTS] OnInit") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    player->Step();
  }
  EXPECT_TRUE(LogHas("[Tarvel TTS] OnInit ready=True"));
}

}  // namespace
