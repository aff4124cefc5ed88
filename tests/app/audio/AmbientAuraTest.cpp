/*
 * Tests when the ambient and aura loops start, how the aura fades in and which other sounds it
 * silences. LoopsTest puts both clips on disk before a test boots the player, and BootLoops passes
 * the two start-up hooks the loops need. The tests then step the player to absolute times, use
 * IntroDone to mark the intro complete, and read the start times back from the log.
 */
#include <gtest/gtest.h>

#include "app/audio/TarvelAmbientMusic.h"
#include "app/audio/TarvelAuraAudio.h"
#include "app/intro/TarvelEarthSplash.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "tests/app/audio/AudioFixture.h"

namespace {

using namespace Tarvel::Audio;

struct LoopsTest : AppAudioFixture {
  void SetUp() override {
    Resource("TarvelAmbientSoft", Clip(1.0, 0.2));
    Resource("TarvelAura", Clip(1.0, 0.2));
  }
  engine::Player& BootLoops(const std::string& scene = "Login") {
    return Boot({{engine::LoadPhase::AfterSceneLoad, "TarvelAmbientMusic.Boot", [] { TarvelAmbientMusic::Boot(); }},
                 {engine::LoadPhase::AfterSceneLoad, "TarvelAuraAudio.Boot", [] { TarvelAuraAudio::Boot(); }}},
                scene);
  }
  // Takes the first log line that contains the text and converts its frame to seconds at 72 frames
  // per second, so frame 648 gives 9.0. Without a match it returns -1, which lies outside the
  // expected start times.
  double TimeOf(const std::string& text) {
    for (auto& l : player->log().lines())
      if (l.text.find(text) != std::string::npos) return l.frame / 72.0;
    return -1;
  }
  void RunTo(double t) {
    while (Now() < t) player->Step();
  }
  void IntroDone() {
    engine::PlayerScope s(*player);
    Tarvel::UI::TarvelEarthSplash::MarkComplete();
  }
};

TEST_F(LoopsTest, AmbientWaitsForTheIntroAndTheNarration) {
  Streaming("Welcome", Clip(5.0, 0.3));
  BootLoops();
  RunTo(8.6);
  {
    engine::PlayerScope s(*player);
    TarvelNarrationPlayer::Play("Welcome");  // sounds from about 9 s to 14 s
  }
  RunTo(9.0);
  IntroDone();
  RunTo(16);
  // The clip lasts 5.0 s, so a start logged near 9 s puts the narration's end near 14 s and the
  // ambient start near 14.4 s; running to 16 s leaves room for both.
  const double narrationEnd = TimeOf("[Tarvel Narration] playing Welcome") + 5.0;
  EXPECT_NEAR(TimeOf("[Tarvel] soft ambient playing (after splash narration)"), narrationEnd + 0.4, 0.05);
  EXPECT_NEAR(TimeOf("[Tarvel Aura] playing soft ambient (after narration)"), 9.0, 0.05);
  engine::PlayerScope s(*player);
  auto* ambient = engine::GameObject::Find("TarvelAmbientMusic")->GetComponent<engine::AudioSource>();
  ASSERT_TRUE(ambient);
  EXPECT_TRUE(ambient->isPlaying());
  EXPECT_TRUE(ambient->loop);
  EXPECT_FLOAT_EQ(ambient->volume, 0.14f);
  EXPECT_EQ(ambient->priority, 64);
}

TEST_F(LoopsTest, TimeOutsStartTheLoopsWithoutAnIntro) {
  BootLoops();
  RunTo(26);
  // No intro is marked complete here, so the aura is expected at 22.0 s and the ambient 3.4 s
  // later; the run to 26 s ends just past both.
  EXPECT_NEAR(TimeOf("[Tarvel Aura] playing"), 22.0, 0.05);
  EXPECT_NEAR(TimeOf("[Tarvel] soft ambient playing"), 25.4, 0.05);
}

TEST_F(LoopsTest, OtherScenesHaveNoLoopsAndMissingClipsWarn) {
  BootLoops("Workshop");
  {
    engine::PlayerScope s(*player);
    EXPECT_FALSE(engine::FindObjectOfType<TarvelAmbientMusic>(true));
    EXPECT_FALSE(engine::FindObjectOfType<TarvelAuraAudio>(true));
  }
  player.reset();
  std::filesystem::remove_all(assets / "Resources");
  BootLoops();
  IntroDone();
  RunTo(1);
  EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning, "[Tarvel Aura] missing Resources/TarvelAura"));
  EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning, "[Tarvel] ambient clip missing"));
}

TEST_F(LoopsTest, AuraFadesInAndSilencesForeignSoundsForTwentySeconds) {
  BootLoops();
  struct Row {
    const char* name;
    int priority;
    bool playing;
    // Whether the aura is expected to mute the source. SceneMusic is muted, while the source with
    // priority 5, the one that is not playing and the two others with priority 128 are left alone.
    bool silenced;
  };
  const Row rows[] = {
      {"TQ_Snd_Wind", 128, true, false},   {"SceneMusic", 128, true, true},
      {"AlarmBell", 5, true, false},       {"TarvelCrowd", 128, true, false},
      {"IdleSpeaker", 128, false, false},
  };
  std::vector<engine::Ref<engine::AudioSource>> srcs;
  for (const Row& r : rows) {
    auto* s = Loop(r.name, 0.5f);
    s->priority = r.priority;
    if (!r.playing) s->Stop();
    srcs.emplace_back(s);
  }
  IntroDone();
  player->RunFrames(2);
  TarvelAuraAudio* aura = nullptr;
  {
    engine::PlayerScope s(*player);
    aura = engine::FindObjectOfType<TarvelAuraAudio>();
  }
  ASSERT_TRUE(aura && aura->source());
  engine::Ref<engine::AudioSource> auraSrc(aura->source());
  const double started = Now();
  for (std::size_t i = 0; i < srcs.size(); ++i) {
    EXPECT_EQ(srcs[i]->mute, rows[i].silenced) << rows[i].name;
    EXPECT_EQ(srcs[i]->isPlaying(), rows[i].playing && !rows[i].silenced) << rows[i].name;
  }
  RunTo(started + 1.75);
  // Half of the final 0.16 after 1.75 s fits a linear fade of 3.5 s, so the check at 3.6 s comes
  // just after its end.
  EXPECT_NEAR(auraSrc->volume, 0.08, 0.01);
  RunTo(started + 2.0);
  auraSrc->volume = 0;  // another part silences it during the fade: the fade wins
  RunTo(started + 3.6);
  EXPECT_FLOAT_EQ(auraSrc->volume, 0.16f);
  auraSrc->volume = 0;  // after the fade it stays
  // A foreign source started within the first 20 s is silenced; one started later is not.
  auto late = engine::Ref<engine::AudioSource>(Loop("SceneMusic2", 0.5f));
  RunTo(started + 4.2);
  EXPECT_TRUE(late->mute);
  RunTo(started + 21);
  auto later = engine::Ref<engine::AudioSource>(Loop("SceneMusic3", 0.5f));
  RunTo(started + 23);
  EXPECT_FALSE(later->mute);
  EXPECT_FLOAT_EQ(auraSrc->volume, 0.0f);
  {
    engine::PlayerScope s(*player);
    aura->SetMuted(true);
  }
  EXPECT_TRUE(auraSrc->mute);
}

}  // namespace
