/*
 * Plays short generated clips and HLS streams through a VideoPlayer, and tries links that must
 * fail, checking picture, state, events and log after an exact number of player frames. Make
 * builds the screen object and connects its events to the fixture's loops and errors. Call then
 * runs Prepare or Play on it, RunFrames moves the clock, and Shown decodes the picture number from
 * the texture. Make has to come first, because Call and Shown both dereference video. The clock
 * runs at 72 frames a second and the clips at 24 pictures a second, so one picture lasts three
 * frames.
 */
#include "platform/video/VideoPlayer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "devserver/lib/DevServer.h"
#include "devserver/lib/ScenarioMedia.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/MeshRenderer.h"
#include "tests/support/Clips.h"
#include "tests/support/TestPlayer.h"

using engine::VideoPlayer;
using testing_support::CountedFrame;

namespace {

struct VideoPlayerTest : ::testing::Test {
  std::filesystem::path dir = testing_support::FreshDir("video");
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("video");
  engine::Ref<VideoPlayer> video;
  int loops = 0;
  std::vector<std::string> errors;

  void SetUp() override { player->Boot(); }
  void TearDown() override {
    // The player goes before its clips: a video still open would otherwise be reading from the
    // directory being removed.
    player.reset();
    std::filesystem::remove_all(dir);
  }

  VideoPlayer& Make(const std::string& url, bool looping = false) {
    // The fixture keeps no scope open for the whole test, so each helper that creates or drives
    // objects opens its own.
    engine::PlayerScope scope(*player);
    engine::GameObject* go = engine::GameObject::Create("Screen");
    go->AddComponent<engine::MeshRenderer>();
    auto* v = go->AddComponent<VideoPlayer>();
    // Nothing may start by itself: the tests count frames from their own Prepare or Play.
    v->playOnAwake = false;
    v->isLooping = looping;
    v->url = url;
    v->loopPointReached.Connect([this](VideoPlayer&) { ++loops; });
    v->errorReceived.Connect([this](VideoPlayer&, const std::string& reason) { errors.push_back(reason); });
    video = engine::Ref<VideoPlayer>(v);
    return *v;
  }
  void Call(auto&& f) {
    engine::PlayerScope scope(*player);
    f(*video);
  }
  // Needs a texture to read, so it is called only after the player has prepared.
  int Shown() const { return CountedFrame(video->texture()->GetPixels32()[0]); }
  bool LogHas(const std::string& text) const { return player->log().Contains(text); }
};

TEST_F(VideoPlayerTest, ShowsEachFrameAtTheVideosOwnRateOnThePlayersClock) {
  Make(testing_support::MakeCountingClip(dir, "count.mp4", 24).string());
  Call([](VideoPlayer& v) { v.Prepare(); });
  // Preparing does not finish inside the call; the result shows only once a frame has run.
  EXPECT_FALSE(video->isPrepared());
  player->RunFrames(1);  // the simulated clock settles the opening
  ASSERT_TRUE(video->isPrepared());
  EXPECT_EQ(video->width(), 64);
  EXPECT_EQ(video->height(), 32);
  EXPECT_DOUBLE_EQ(video->frameRate(), 24);
  EXPECT_NEAR(video->length(), 1.0, 0.05);
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(video->isPlaying());

  player->RunFrames(30);  // prepared but not playing: the picture stays
  EXPECT_EQ(Shown(), 0);

  Call([](VideoPlayer& v) { v.Play(); });
  EXPECT_TRUE(video->isPlaying());
  // 72 frames a second against 24 pictures a second: a new picture every third frame.
  struct Step {
    // Frames to run since the previous step, not since Play. The totals are 2, 3, 5, 6, 33 and 69,
    // and dividing by three and rounding down gives the expected picture: 33 / 3 = 11, 69 / 3 =
    // 23, the last of the 24.
    int frames;
    int expected;
  } steps[] = {{2, 0}, {1, 1}, {2, 1}, {1, 2}, {27, 11}, {36, 23}};
  int total = 0;
  for (const Step& s : steps) {
    player->RunFrames(s.frames);
    total += s.frames;
    EXPECT_EQ(Shown(), s.expected) << "after " << total << " frames";
    EXPECT_EQ(video->frame(), s.expected);
  }
}

TEST_F(VideoPlayerTest, LoopingStartsAgainAtTheLoopPointAndRaisesItEachTime) {
  Make(testing_support::MakeCountingClip(dir, "loop.mp4", 12).string(), true);  // half a second
  Call([](VideoPlayer& v) { v.Play(); });
  // Play without Prepare spends this frame on opening, and the video's time starts after it. The
  // next 35 frames therefore reach picture 11 (35 / 3, rounded down), and the 36th completes the
  // 12 pictures.
  player->RunFrames(1);
  ASSERT_TRUE(video->isPlaying());
  player->RunFrames(35);  // 35/72 s: the last picture
  EXPECT_EQ(Shown(), 11);
  EXPECT_EQ(loops, 0);
  player->RunFrames(1);  // 0.5 s: the loop point
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(Shown(), 0);
  EXPECT_TRUE(video->isPlaying());
  player->RunFrames(6);
  EXPECT_EQ(Shown(), 2);
  // With the 6 frames before, this makes 36 since the first loop point, so exactly one more loop
  // is due.
  player->RunFrames(30);
  EXPECT_EQ(loops, 2);
  EXPECT_EQ(Shown(), 0);
}

TEST_F(VideoPlayerTest, WithoutLoopingItStopsOnItsLastPicture) {
  Make(testing_support::MakeCountingClip(dir, "once.mp4", 12).string());
  Call([](VideoPlayer& v) { v.Play(); });
  // Far more than the 37 frames needed to open and play the clip, so a loop point raised again
  // after the end would show in the count.
  player->RunFrames(100);
  EXPECT_EQ(loops, 1);
  EXPECT_FALSE(video->isPlaying());
  EXPECT_TRUE(video->isPrepared());
  EXPECT_EQ(Shown(), 11);

  Call([](VideoPlayer& v) { v.Play(); });  // played out: starts over
  // 7 frames at three a picture give picture 2, which proves a fresh start rather than a resume
  // from picture 11.
  player->RunFrames(7);
  EXPECT_TRUE(video->isPlaying());
  EXPECT_EQ(Shown(), 2);
}

TEST_F(VideoPlayerTest, RendersIntoAMaterialPropertyOrARenderTexture) {
  Make(testing_support::MakeCountingClip(dir, "target.mp4", 24).string());
  auto target = std::make_shared<engine::RenderTexture>(16, 8);
  Call([&](VideoPlayer& v) {
    v.targetMaterialProperty = "_BaseMap";
    v.Play();
  });
  player->RunFrames(10);
  auto* renderer = video->GetComponent<engine::MeshRenderer>();
  ASSERT_NE(renderer->propertyBlock(), nullptr);
  auto bound = renderer->propertyBlock()->FindTexture("_BaseMap");
  ASSERT_TRUE(bound);
  // The same texture object is compared, not its content: the renderer shows the player's own
  // texture.
  EXPECT_EQ(bound->get(), video->texture().get());

  Call([&](VideoPlayer& v) {
    v.Stop();
    v.renderMode = engine::VideoRenderMode::RenderTexture;
    v.targetTexture = target;
    v.Play();
  });
  player->RunFrames(13);  // 12/72 s into the video: picture 4
  // Opposite corners of the 16 x 8 target are read, so a picture drawn into only part of it would
  // fail.
  EXPECT_EQ(CountedFrame(target->GetPixel(0, 0)), 4);
  EXPECT_EQ(CountedFrame(target->GetPixel(15, 7)), 4);
}

TEST_F(VideoPlayerTest, LinksThatCannotPlayLeaveItUnpreparedWithTheReasonInTheLog) {
  // This file exists but holds no video, so it fails for another reason than the missing one; its
  // case accepts any "could not" message.
  std::ofstream(dir / "notes.mp4") << "this is no video";
  struct Case {
    std::string url;
    std::string reason;
  } cases[] = {
      {(dir / "missing.mp4").string() + "?sync_token=secret-1", "could not open"},
      {(dir / "notes.mp4").string(), "could not"},
      {"webrtc://127.0.0.1/live/crane-1?sync_token=secret-2", "WebRTC links cannot be played"},
      {"http://127.0.0.1:9/live/crane-1/whep", "WebRTC links cannot be played"},
      {"http://127.0.0.1:9/nothing-listens.mp4", "could not open"},
  };
  for (const Case& c : cases) {
    errors.clear();
    player->log().Clear();
    Make(c.url);
    Call([](VideoPlayer& v) { v.Prepare(); });
    player->RunFrames(5);
    EXPECT_FALSE(video->isPrepared()) << c.url;
    // Exactly one error after five frames: a failed link is reported once, not again on each
    // frame.
    ASSERT_EQ(errors.size(), 1u) << c.url;
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << c.url << ": " << errors[0];
    EXPECT_TRUE(LogHas("Video player: cannot play ")) << c.url;
    // The tokens in the links' queries contain this word, so it would appear if a link were logged
    // with its query.
    EXPECT_FALSE(LogHas("secret")) << c.url;
  }
}

TEST_F(VideoPlayerTest, HlsPlaylistsAndTheirSegmentsEachCarryTheLinksToken) {
  std::string error;
  ASSERT_TRUE(devserver::MakeScenarioMedia(dir / "media", &error)) << error;
  devserver::Options options;
  options.issuedTokens = {{"tok-42", "c42"}};
  options.mediaDir = dir / "media";
  devserver::DevServer server(options);
  server.Start();
  for (const char* name : {"recording/index.m3u8", "live/index.m3u8"}) {
    server.ClearRequests();
    loops = 0;
    Make(server.hostUrl() + "/media/" + name + "?sync_token=tok-42");
    Call([](VideoPlayer& v) { v.Play(); });
    player->RunFrames(1);
    ASSERT_TRUE(video->isPrepared()) << name;
    // The two playlists differ in picture width, which tells that the right one was opened; rfind
    // from position 0 is a test for the prefix "live".
    EXPECT_EQ(video->width(), std::string(name).rfind("live", 0) == 0 ? 640 : 1024) << name;
    player->RunFrames(2 * 72);  // two seconds: several segments
    EXPECT_GT(video->frame(), 30) << name;
    EXPECT_TRUE(video->isPlaying()) << name;

    auto requests = server.Requests();
    int segments = 0;
    for (const auto& r : requests) {
      EXPECT_EQ(r.query, "sync_token=tok-42") << r.path;
      // The size check comes first because size() - 3 would wrap around on a shorter path and make
      // compare throw. The bool adds 1 for each segment request.
      segments += r.path.size() > 3 && r.path.compare(r.path.size() - 3, 3, ".ts") == 0;
    }
    EXPECT_GE(segments, 2) << name;
    // The old player must be gone before the next pass clears the request list, or its late
    // requests would be counted for the other playlist.
    Call([](VideoPlayer& v) { engine::Object::Destroy(&v.gameObject()); });
    player->RunFrames(1);
  }
  server.Stop();
}

}  // namespace
