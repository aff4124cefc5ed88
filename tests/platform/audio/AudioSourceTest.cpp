/*
 * Plays clips and a live stream through a test player, then checks what the sources report about
 * themselves and what reaches the captured mix. The fixture boots a player, its helpers make
 * sources and a listener, and the level tests run a set number of frames and read the mean level
 * of the capture over a stretch of time. The clock advances 72 frames a second, so a frame count
 * stands for a duration. Objects are created and playback is started or stopped inside a
 * PlayerScope, which is closed again before frames run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/Resources.h"
#include "platform/audio/WavFile.h"
#include "platform/core/GameObject.h"
#include "platform/storage/AtomicFile.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::AudioSource;

// One channel of seconds * rate equal samples: 1.0 s at the default rate is 1000 of them. With a
// flat signal the expected mean level is simply value times volume, whatever stretch is measured.
std::shared_ptr<engine::AudioClip> Constant(float value, double seconds, int rate = 1000) {
  return engine::AudioClip::Create("c", std::vector<float>(static_cast<std::size_t>(seconds * rate), value), 1, rate);
}

struct AudioFixture : ::testing::Test {
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("audio");
  void SetUp() override { player->Boot(); }
  // The returned pointer is not owned by the caller; the component belongs to its new GameObject.
  // playOnAwake is cleared at once, so the source stays silent until a test calls Play, and tests
  // can still set loop or a stream first.
  AudioSource* Source(const std::string& name, std::shared_ptr<engine::AudioClip> clip, float volume = 1) {
    engine::PlayerScope s(*player);
    auto* src = engine::GameObject::Create(name)->AddComponent<AudioSource>();
    src->playOnAwake = false;
    src->clip = std::move(clip);
    src->volume = volume;
    return src;
  }
  void Listener() {
    engine::PlayerScope s(*player);
    engine::GameObject::Create("Ears")->AddComponent<engine::AudioListener>();
  }
  // Mean absolute level of the capture between two real times.
  double Level(double from, double to) {
    // Sample 0 is where the capture began, so both times count from there. They match the player's
    // clock only when the capture starts before the first frame, as it does in the tests that use
    // this.
    const auto& c = engine::AudioSystem::Of(*player).captured();
    auto a = static_cast<std::size_t>(from * engine::AudioSystem::kMixRate);
    auto b = std::min(c.size(), static_cast<std::size_t>(to * engine::AudioSystem::kMixRate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += std::fabs(c[i]);
    // A stretch that starts at or past the end of the capture gives 0 instead of dividing by zero.
    return b > a ? sum / static_cast<double>(b - a) : 0;
  }
  double Now() { return player->realtimeSinceStartup(); }
};

TEST_F(AudioFixture, PlayEndsWhenTheClipLengthHasPassedUnlessLooping) {
  auto* once = Source("Once", Constant(0.1f, 1.0));
  auto* looped = Source("Loop", Constant(0.1f, 1.0));
  looped->loop = true;
  auto* empty = Source("Empty", nullptr);
  engine::Ref<AudioSource> onceRef(once), loopRef(looped);
  {
    engine::PlayerScope s(*player);
    once->Play();
    looped->Play();
    // With neither a clip nor a stream, Play has nothing to start, and the source must not claim
    // to be playing.
    empty->Play();
  }
  EXPECT_TRUE(once->isPlaying());
  EXPECT_FALSE(empty->isPlaying());
  player->RunUntil([&] { return !onceRef->isPlaying(); }, 5);
  EXPECT_NEAR(onceRef->time(), 0, 1e-9);
  // The end is noticed on a frame, not at the exact instant. A frame lasts about 0.014 s, so the
  // upper bound of 1.05 allows some three frames of lateness.
  EXPECT_GE(Now(), 1.0);
  EXPECT_LT(Now(), 1.05);
  // About 2.8 s more, so the one-second loop has wrapped several times. Its time must still read
  // as a position inside the clip, below 1.0, and not as the total time played.
  player->RunFrames(200);
  EXPECT_TRUE(loopRef->isPlaying());
  EXPECT_LT(loopRef->time(), 1.0);
  {
    engine::PlayerScope s(*player);
    loopRef->Stop();
  }
  EXPECT_FALSE(loopRef->isPlaying());
}

TEST_F(AudioFixture, PlayOnAwakeDisableAndGlobalPause) {
  engine::Ref<AudioSource> src;
  {
    engine::PlayerScope s(*player);
    auto* go = engine::GameObject::Create("Awake");
    // The object is inactive while the source is added and given its clip. That puts waking off
    // until SetActive(true), when the clip is already there to be played.
    go->SetActive(false);
    auto* a = go->AddComponent<AudioSource>();
    a->clip = Constant(0.1f, 1.0);
    src = engine::Ref(a);
    go->SetActive(true);  // play on awake starts it now
  }
  EXPECT_TRUE(src->isPlaying());
  {
    engine::PlayerScope s(*player);
    engine::AudioListener::set_pause(true);
  }
  // Twice the clip's length: had it moved on during the pause, it would have ended and the next
  // check would fail.
  player->RunFrames(144);  // two seconds paused: the clip does not move on
  EXPECT_TRUE(src->isPlaying());
  {
    engine::PlayerScope s(*player);
    engine::AudioListener::set_pause(false);
    // Most of the clip is still unplayed here, so it is the disabling that ends playback and not
    // the clip running out.
    src->gameObject().SetActive(false);
  }
  EXPECT_FALSE(src->isPlaying());
}

TEST_F(AudioFixture, CaptureMixesSourcesAtTheirVolumes) {
  auto path = player->dataDir() / "out.wav";
  engine::StartAudioCapture(*player, path);
  Listener();
  auto* bed = Source("Bed", Constant(0.8f, 1.0), 0.5f);
  // The bed must last through all four one-second phases; the voice does not loop, so it fills the
  // second phase and is gone in the third.
  bed->loop = true;
  engine::Ref<AudioSource> bedRef(bed);
  auto* voice = Source("Voice", Constant(0.2f, 1.0));
  {
    engine::PlayerScope s(*player);
    bed->Play();
  }
  player->RunFrames(72);
  {
    engine::PlayerScope s(*player);
    voice->Play();
    // Volume, and later mute, are changed on a source that is already playing, and the mix has to
    // follow without another Play.
    bedRef->volume = 0.1f;
  }
  player->RunFrames(144);
  {
    engine::PlayerScope s(*player);
    bedRef->mute = true;
  }
  player->RunFrames(72);
  std::string error;
  ASSERT_TRUE(engine::StopAudioCapture(*player, &error)) << error;

  // Each window keeps 0.1 s away from the phase borders, so a change that lands a frame off does
  // not blur the mean. The levels are 0.8 * 0.5 = 0.4, then 0.8 * 0.1 + 0.2 = 0.28, then 0.08 for
  // the bed alone.
  EXPECT_NEAR(Level(0.1, 0.9), 0.4, 0.01);   // bed alone at 0.5
  EXPECT_NEAR(Level(1.1, 1.9), 0.28, 0.01);  // bed at 0.1 plus the voice
  EXPECT_NEAR(Level(2.1, 2.9), 0.08, 0.01);  // the voice has ended
  EXPECT_NEAR(Level(3.1, 3.9), 0.0, 1e-6);   // muted

  auto written = engine::LoadWavFile(path, &error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(written->frequency(), engine::AudioSystem::kMixRate);
  // The capture ran from the first frame to the last, so the file is as long as the player's clock
  // says, about 4 s.
  EXPECT_NEAR(written->length(), Now(), 0.05);
}

TEST_F(AudioFixture, ALiveStreamFadesWithTheListenersDistance) {
  engine::StartAudioCapture(*player, player->dataDir() / "stream.wav");
  Listener();  // at the origin
  auto stream = std::make_shared<engine::AudioStream>(48000);
  auto* src = Source("Speaker", nullptr);
  {
    engine::PlayerScope s(*player);
    src->stream = stream;
    src->spatialBlend = 1;
    // Gain is full up to 7 and falls in a straight line to nothing at 32. At 19.5 it is (32 -
    // 19.5) / (32 - 7) = 0.5, so the 0.5 signal should be captured at 0.25.
    src->minDistance = 7;
    src->maxDistance = 32;
    src->rolloffMode = engine::AudioRolloffMode::Linear;
    src->Play();
  }
  engine::Ref<AudioSource> ref(src);
  // Each step: one second of a constant 0.5 fed while the frames play, at one distance.
  auto play = [&](float distance) {
    {
      engine::PlayerScope s(*player);
      ref->transform().set_position({distance, 0, 0});
    }
    for (int f = 0; f < 72; ++f) {
      // 48000 samples a second over 72 frames is 666.7 a frame. Writing 667 keeps the stream just
      // ahead of the mix, so no gap lowers the measured level.
      stream->Write(std::vector<float>(667, 0.5f).data(), 667);
      player->Step();
    }
  };
  play(3);      // inside the full-volume distance
  play(19.5f);  // half way out
  play(40);     // beyond hearing
  ASSERT_TRUE(engine::StopAudioCapture(*player));
  EXPECT_NEAR(Level(0.2, 0.9), 0.5, 0.03);
  EXPECT_NEAR(Level(1.2, 1.9), 0.25, 0.03);
  EXPECT_NEAR(Level(2.2, 2.9), 0.0, 1e-6);
  // The last step alone wrote 72 * 667 = 48024 samples, so staying below 48000 also shows that a
  // speaker out of hearing goes on using up its stream.
  EXPECT_LT(stream->buffered(), 48000u);  // the mix pulls what is written
}

TEST_F(AudioFixture, NoListenerNoSound) {
  engine::StartAudioCapture(*player, player->dataDir() / "silent.wav");
  auto* src = Source("Bed", Constant(0.8f, 1.0));
  {
    engine::PlayerScope s(*player);
    src->Play();
  }
  // Half a second, the same stretch Level reads below, while the one-second clip is still playing.
  player->RunFrames(36);
  ASSERT_TRUE(engine::StopAudioCapture(*player));
  EXPECT_EQ(Level(0, 0.5), 0);
}

TEST_F(AudioFixture, ResourcesAndStreamingAssetsStayInsideTheirFolders) {
  auto assets = testing_support::FreshDir("assets");
  auto o = testing_support::TestOptions("res");
  // This needs an assets folder of its own, so it boots a second player beside the fixture's.
  o.assetsDir = assets;
  auto p = testing_support::MakePlayer(o);
  p->Boot();
  // 4000 samples at 8000 a second make the 0.5 s expected of the loaded clip.
  std::vector<float> tone(4000, 0.25f);
  ASSERT_TRUE(engine::WriteFileAtomic(assets / "Resources" / "Hum.wav", engine::EncodeWav16(tone, 1, 8000)));
  ASSERT_TRUE(engine::WriteFileAtomic(assets / "StreamingAssets" / "Tarvel" / "a.bin", "abc"));
  ASSERT_TRUE(engine::WriteFileAtomic(assets / "secret.txt", "no"));
  engine::PlayerScope s(*p);
  auto hum = engine::Resources::LoadAudioClip("Hum");
  ASSERT_TRUE(hum);
  EXPECT_EQ(hum->name, "Hum");
  EXPECT_FLOAT_EQ(hum->length(), 0.5f);
  EXPECT_EQ(engine::Resources::LoadAudioClip("Hum"), hum);  // one clip per name
  EXPECT_FALSE(engine::Resources::LoadAudioClip("Missing"));
  // This path leads back to the Hum.wav that was just loaded, so it is refused for its form and
  // not because the file is missing.
  EXPECT_FALSE(engine::Resources::LoadAudioClip("../Resources/Hum"));

  // A backslash works as a folder separator, so this finds the file written under Tarvel.
  auto ok = engine::StreamingAssets::Read("Tarvel\\a.bin");
  EXPECT_TRUE(ok.succeeded);
  EXPECT_EQ(ok.bytes, "abc");
  // secret.txt was written beside StreamingAssets, so "../secret.txt" names a file that does
  // exist. It must give the same 404 as a missing one, with no bytes.
  for (const char* bad : {"Tarvel/none.bin", "../secret.txt", "/etc/hostname", ""}) {
    auto r = engine::StreamingAssets::Read(bad);
    EXPECT_FALSE(r.succeeded) << bad;
    EXPECT_EQ(r.status, 404) << bad;
    EXPECT_TRUE(r.bytes.empty());
  }
}

}  // namespace

TEST_F(AudioFixture, TheSpeakersGetTheSameMixAsTheCapture) {
  Listener();
  auto* src = Source("Tone", Constant(0.25f, 10.0), 0.8f);
  std::vector<float> heard;
  auto dir = testing_support::FreshDir("speakers");
  engine::StartAudioOutput(*player, [&](const float* s, std::size_t n) { heard.insert(heard.end(), s, s + n); });
  engine::StartAudioCapture(*player, dir / "same.wav");
  {
    engine::PlayerScope s(*player);
    src->Play();
  }
  // Both sinks are fed for these frames, so their ends line up. The comparison below therefore
  // counts back from the end of heard, skipping whatever the speakers got before the capture
  // began.
  player->RunFrames(36);
  const auto& captured = engine::AudioSystem::Of(*player).captured();
  ASSERT_FALSE(captured.empty());
  ASSERT_GE(heard.size(), captured.size());
  // The speakers started first; from the capture's start on both hold the same samples.
  EXPECT_TRUE(std::equal(captured.begin(), captured.end(), heard.end() - static_cast<std::ptrdiff_t>(captured.size())));
  // The clip's 0.25 at volume 0.8 is 0.2.
  EXPECT_NEAR(Level(0.1, 0.4), 0.2, 1e-3);
  EXPECT_TRUE(engine::StopAudioCapture(*player));
  player->RunFrames(4);
  EXPECT_GT(heard.size(), captured.size()) << "the speakers play on after the capture ends";
  std::filesystem::remove_all(dir);
}

TEST(AudioSourceSeek, PauseHoldsThePositionAndSeeksMoveIt) {
  auto player = testing_support::MakePlayer("seek");
  player->Boot();
  AudioSource* src = nullptr;
  {
    engine::PlayerScope s(*player);
    src = engine::GameObject::Create("Song")->AddComponent<AudioSource>();
    src->playOnAwake = false;
    src->clip = Constant(0.1f, 10.0);
    src->set_time(4);  // before Play: where it starts
    src->Play();
    EXPECT_NEAR(src->time(), 4, 0.05);
  }
  player->RunFrames(72);  // one second
  // No frame runs from here on, so the clock stands still and each time read below changes only
  // through the calls made on the source.
  engine::PlayerScope s(*player);
  EXPECT_NEAR(src->time(), 5, 0.05);
  src->Pause();
  EXPECT_FALSE(src->isPlaying());
  const double held = src->time();
  EXPECT_NEAR(held, 5, 0.05);
  // Seeking works while paused and does not resume playback; the position is put back to held
  // before UnPause, which must go on from there.
  src->set_time(99);  // clamped to the clip
  EXPECT_NEAR(src->time(), 10, 1e-6);
  src->set_time(held);
  src->UnPause();
  EXPECT_TRUE(src->isPlaying());
  EXPECT_NEAR(src->time(), held, 0.05);
  // Unlike Pause, Stop gives up the position and goes back to the start.
  src->Stop();
  EXPECT_EQ(src->time(), 0);
}
