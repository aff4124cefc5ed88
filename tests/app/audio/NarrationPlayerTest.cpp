/*
 * Tests how a narration clip is found, cached, decoded and played, and how other loops are ducked
 * meanwhile. A test places a clip in the streaming assets, the resources or the cache folder,
 * boots the player, starts the clip by name and steps frames until it plays or the log shows why
 * not. The remaining tests cover the preload and the lobby narrator's guard against repeats.
 * Player state is reached inside a PlayerScope, which Until enters by itself for its predicate.
 */
#include <gtest/gtest.h>

#include "app/audio/TarvelLobbyNarrator.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "tests/app/audio/AudioFixture.h"

namespace {

using Tarvel::Audio::TarvelNarrationPlayer;

struct NarrationTest : AppAudioFixture {
  // The path where the narration player keeps its copy, so a test can plant a file there before a
  // run or read the result afterwards.
  std::filesystem::path Cache(const std::string& name) { return dataDir / "TarvelAudio" / (name + ".wav"); }
  bool Playing() {
    engine::PlayerScope s(*player);
    return TarvelNarrationPlayer::IsPlaying();
  }
  void Play(const std::string& name) {
    engine::PlayerScope s(*player);
    TarvelNarrationPlayer::Play(name);
  }
};

TEST_F(NarrationTest, PlayMakesThePlayerCopiesOnceAndPlaysToTheEnd) {
  Streaming("TarvelShiftInduct", Clip(1.0, 0.3));
  Boot();
  // An empty name is ignored so early that not even the player's object is created.
  Play("");
  {
    engine::PlayerScope s(*player);
    EXPECT_FALSE(engine::GameObject::Find("TQ_NarrationPlayer"));
  }
  Play("TarvelShiftInduct");
  ASSERT_TRUE(Until([] { return TarvelNarrationPlayer::IsPlaying(); }, 10));
  // The size is that of the whole file: a 44-byte header and 8000 samples of two bytes make 16044.
  EXPECT_TRUE(LogHas("[Tarvel Audio] copied TarvelShiftInduct.wav → persistent (16044 bytes)"));
  EXPECT_TRUE(LogHas("[Tarvel Narration] playing TarvelShiftInduct vol=1 len=1.00 listeners=1 pause=False master=1 isPlaying=True"));
  const double started = Now();
  ASSERT_TRUE(Until([] { return !TarvelNarrationPlayer::IsPlaying(); }, 5));
  EXPECT_NEAR(Now() - started, 1.0, 0.05);
  // The copy is whole and nothing half-written is left beside it.
  EXPECT_EQ(engine::ReadFileBytes(Cache("TarvelShiftInduct")), Clip(1.0, 0.3));
  for (auto& e : std::filesystem::directory_iterator(dataDir / "TarvelAudio")) {
    EXPECT_EQ(e.path().extension(), ".wav") << e.path();
  }

  // A second run finds the copy and copies nothing.
  player.reset();
  // The data folder outlives the player, so this run starts with the copy made by the first.
  Boot();
  Play("TarvelShiftInduct");
  ASSERT_TRUE(Until([] { return TarvelNarrationPlayer::IsPlaying(); }, 10));
  EXPECT_FALSE(LogHas("[Tarvel Audio] copied"));
}

TEST_F(NarrationTest, CacheCopySizesAndDamagedFiles) {
  struct Case {
    const char* what;
    std::string streaming;    // "" = none
    std::string cached;       // "" = none
    bool resource;
    const char* expectLog;
    bool plays;
  };
  // The header still announces 16000 bytes of samples, but only 4000 - 44 = 3956 follow it. The
  // file is over 1 KiB, so it gets past the size check that stops the 1000-byte asset, and fails
  // in decoding.
  std::string truncated = Clip(1.0, 0.3).substr(0, 4000);
  const Case cases[] = {
      {"partial copy from an earlier run is replaced", Clip(1.0, 0.3), Clip(1.0, 0.3).substr(0, 700), false,
       "[Tarvel Audio] copied", true},
      {"copy of exactly 1024 bytes, no clip in the package: kept and not decoded", "", std::string(1024, 'x'), true,
       "[Tarvel Audio] Resources fallback", true},
      {"damaged copy over 1 KiB is copied again", Clip(1.0, 0.3), std::string(3000, 'x'), false,
       "[Tarvel Audio] copied", true},
      {"copy of the same size with other bytes is copied again", Clip(1.0, 0.3), Clip(1.0, 0.6), false,
       "[Tarvel Audio] copied", true},
      {"copy of exactly 1024 bytes that is not the package's clip is copied again", Clip(1.0, 0.3),
       std::string(1024, 'x'), true, "[Tarvel Audio] copied", true},
      {"small streaming asset is not copied", std::string(1000, 'x'), "", false,
       "[Tarvel Audio] StreamingAssets GET failed", false},
      {"missing everywhere", "", "", false, "[Tarvel Audio] StreamingAssets GET failed X: HTTP/1.1 404 Not Found",
       false},
      {"truncated WAV", truncated, "", false, "[Tarvel Audio] file:// load failed X: truncated WAV", false},
      {"truncated WAV with a resource", truncated, "", true, "[Tarvel Audio] Resources fallback X", true},
      {"0.2 s clip", Clip(0.2, 0.3), "", false, "[Tarvel Audio] clip missing or empty: X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are emptied so that no clip or copy of the previous case can satisfy this one;
    // the player using them was destroyed at the end of that case.
    std::filesystem::remove_all(assets);
    std::filesystem::remove_all(dataDir);
    if (!c.streaming.empty()) Streaming("X", c.streaming);
    if (!c.cached.empty()) {
      ASSERT_TRUE(engine::WriteFileAtomic(Cache("X"), c.cached));
    }
    if (c.resource) Resource("X", Clip(0.5, 0.3));
    Boot();
    Play("X");
    // At 72 frames per second this is one second, in which the load must either start the clip or
    // report it missing.
    player->RunFrames(72);
    EXPECT_TRUE(LogHas(c.expectLog));
    EXPECT_EQ(LogHas("[Tarvel Narration] playing X"), c.plays);
    EXPECT_EQ(LogHas("[Tarvel Narration] missing X"), !c.plays);
    // Only the rows whose expected log is exactly this text promise a fresh copy; the others may
    // leave the cache empty or with its old content.
    if (std::string(c.expectLog) == "[Tarvel Audio] copied") {
      EXPECT_EQ(engine::ReadFileBytes(Cache("X")), c.streaming) << "the cache now holds the package's clip";
    }
    player.reset();
  }
}

TEST_F(NarrationTest, CopyThatMatchesThePackageIsNotWrittenAgain) {
  Streaming("X", Clip(1.0, 0.3));
  ASSERT_TRUE(engine::WriteFileAtomic(Cache("X"), Clip(1.0, 0.3)));
  Boot();
  Play("X");
  player->RunFrames(72);
  EXPECT_TRUE(LogHas("[Tarvel Narration] playing X"));
  // Content decides, not mere presence: the table above has a copy of equal size but other samples
  // that is replaced, while this identical one is kept.
  EXPECT_FALSE(LogHas("[Tarvel Audio] copied"));
}

TEST_F(NarrationTest, LoadingFlagClearsWhenTheLoadIsCutShort) {
  Streaming("A", Clip(0.5, 0.3));
  Boot();
  Play("A");
  TarvelNarrationPlayer* p = nullptr;
  // The predicate stores the instance as it polls, so p is set once the wait succeeds, at a moment
  // when the load is still running.
  ASSERT_TRUE(Until([&] { return (p = TarvelNarrationPlayer::Instance()) && p->IsLoading(); }, 5));
  engine::Ref<TarvelNarrationPlayer> ref(p);
  {
    engine::PlayerScope s(*player);
    ref->gameObject().SetActive(false);  // stops its routines in the middle of the load
  }
  EXPECT_FALSE(ref->IsLoading());
  {
    engine::PlayerScope s(*player);
    ref->gameObject().SetActive(true);
  }
  // The same name is played again to show that the interrupted load does not block a later one.
  Play("A");
  EXPECT_TRUE(Until([] { return TarvelNarrationPlayer::IsPlaying(); }, 10));
}

TEST_F(NarrationTest, DucksLoopsByNameWhilePlayingAndRestoresBaseVolumes) {
  Streaming("Talk", Clip(1.0, 0.3));
  Boot();
  struct Row {
    const char* name;
    // Volumes at the start, while the narration plays and after it. The aura starts at 0 and ends
    // at 0.16, so the restore goes to a base volume tied to the name and not to the volume found
    // before the duck. SceneMusic has no such rule and keeps 0.5 throughout.
    float before, during, after;
  };
  const Row rows[] = {
      {"TQ_Snd_Wind", 0.82f, 0.22f, 0.82f}, {"TQ_Snd_Surf", 0.7f, 0.22f, 0.7f},
      {"TarvelAmbientMusic", 0.14f, 0.03f, 0.14f}, {"TarvelAuraAudio", 0.0f /* silenced */, 0.03f, 0.16f},
      {"SceneMusic", 0.5f, 0.5f, 0.5f},
  };
  std::vector<engine::Ref<engine::AudioSource>> srcs;
  for (const Row& r : rows) srcs.emplace_back(Loop(r.name, r.before));
  Play("Talk");
  ASSERT_TRUE(Until([] { return TarvelNarrationPlayer::IsPlaying(); }, 10));
  for (std::size_t i = 0; i < srcs.size(); ++i) {
    EXPECT_FLOAT_EQ(srcs[i]->volume, rows[i].during) << rows[i].name;
  }
  ASSERT_TRUE(Until([] { return !TarvelNarrationPlayer::IsPlaying(); }, 5));
  // The restore is not expected in the very frame in which playing ends, so it gets two more.
  player->RunFrames(2);
  for (std::size_t i = 0; i < srcs.size(); ++i) {
    EXPECT_FLOAT_EQ(srcs[i]->volume, rows[i].after) << rows[i].name;
  }
}

TEST_F(NarrationTest, AudioOutShowsTheDuckInTheMix) {
  Streaming("Talk", Clip(2.0, 0.5));
  Boot();
  engine::StartAudioCapture(*player, dataDir / "out.wav");
  Loop("TarvelAmbientMusic", 0.14f);
  Play("Talk");
  ASSERT_TRUE(Until([] { return TarvelNarrationPlayer::IsPlaying(); }, 10));
  const double start = Now();
  ASSERT_TRUE(Until([] { return !TarvelNarrationPlayer::IsPlaying(); }, 5));
  player->RunFrames(72);
  ASSERT_TRUE(engine::StopAudioCapture(*player));
  // Both sounds are constant, so their levels simply add up: 1.0 * 0.14 for the loop alone, then
  // 0.5 + 1.0 * 0.03 = 0.53 during the speech. The second window stays 0.2 s inside both ends of
  // the 2 s clip, and the third lies within the 72 frames run after it.
  EXPECT_NEAR(Level(start - 0.3, start - 0.05), 0.14, 0.005);     // the loop alone
  EXPECT_NEAR(Level(start + 0.2, start + 1.8), 0.5 + 0.03, 0.005);  // narration over the ducked loop
  EXPECT_NEAR(Level(Now() - 0.8, Now() - 0.1), 0.14, 0.005);       // restored
  EXPECT_TRUE(engine::LoadWavFile(dataDir / "out.wav"));
}

TEST_F(NarrationTest, PreloadLoadsTheEightClipsOnceAndAPlayUsesTheCache) {
  const char* names[] = {"TarvelWelcomeNarration",      "TarvelReceptionNarration", "TarvelLobbyModesNarration",
                         "TarvelLobbyDynamicNarration", "TarvelLobbyVodNarration",  "TarvelLobbyLiveNarration",
                         "TarvelLobbyCastOnNarration",  "TarvelLobbyCastOffNarration"};
  for (const char* n : names) Streaming(n, Clip(0.5, 0.2));
  Boot({{engine::LoadPhase::AfterSceneLoad, "TarvelNarrationPlayer.Boot", [] { TarvelNarrationPlayer::Boot(); }}});
  Play("TarvelLobbyLiveNarration");  // comes while the preload is still loading
  ASSERT_TRUE(Until([] { return TarvelNarrationPlayer::IsPlaying(); }, 10));
  player->RunFrames(10);
  for (const char* n : names) {
    EXPECT_EQ(player->log().Count(std::string("[Tarvel Narration] preloaded ") + n), 1u) << n;
  }
  // One ready line means that the early request and the preload shared a single load of this clip.
  EXPECT_EQ(player->log().Count("[Tarvel Audio] ready TarvelLobbyLiveNarration"), 1u);
}

TEST_F(NarrationTest, LobbyNarratorRepeatGuard) {
  Boot();
  using Tarvel::Audio::TarvelLobbyNarrator;
  struct Step {
    double at;  // seconds after the first call
    std::function<void()> call;
    bool speaks;
  };
  // The guard compares keys without regard to case and counts from the last spoken call. The call
  // at 2.0 is refused, yet 3.0 speaks because 3.0 s have passed since 0.0. At 6.0 the same 3.0 s
  // are too short for the unforced 4 s. Another key is not held back: cast off follows cast on
  // after 0.1 s.
  const Step steps[] = {
      {0.0, [] { TarvelLobbyNarrator::SpeakMode("VOD", true); }, true},
      {2.0, [] { TarvelLobbyNarrator::SpeakMode("vod", true); }, false},   // 2.5 s guard
      {3.0, [] { TarvelLobbyNarrator::SpeakMode("Vod", true); }, true},
      {6.0, [] { TarvelLobbyNarrator::SpeakMode("vod", false); }, false},  // 4 s guard without force
      {6.5, [] { TarvelLobbyNarrator::SpeakMode(std::nullopt, true); }, true},
      {7.0, [] { TarvelLobbyNarrator::SpeakMode("", true); }, false},      // same key as no mode
      {7.5, [] { TarvelLobbyNarrator::SpeakCast(true); }, true},
      {7.6, [] { TarvelLobbyNarrator::SpeakCast(false); }, true},
  };
  const double t0 = Now();
  std::size_t spoken = 0;
  for (const Step& s : steps) {
    while (Now() - t0 < s.at) player->Step();
    {
      engine::PlayerScope scope(*player);
      s.call();
    }
    // The log count runs over the whole test, so the difference from the previous step shows
    // whether this call alone spoke.
    std::size_t now = player->log().Count("[Tarvel LobbyNarrator] speak key=");
    EXPECT_EQ(now - spoken, s.speaks ? 1u : 0u) << s.at;
    spoken = now;
  }
  EXPECT_TRUE(LogHas("speak key=mode:vod clip=TarvelLobbyVodNarration"));
  EXPECT_TRUE(LogHas("speak key=mode: clip=TarvelLobbyDynamicNarration"));
  EXPECT_TRUE(LogHas("speak key=cast:off clip=TarvelLobbyCastOffNarration"));
}

}  // namespace
