#include "app/multiplayer/ResetVideoOnLoop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/MeshRenderer.h"
#include "tests/support/Clips.h"
#include "tests/support/TestPlayer.h"

namespace {

TEST(ResetVideoOnLoop, SwitchesThePlayerOffAndOnAtEveryLoopPoint) {
  const auto dir = testing_support::FreshDir("reset-video");
  const auto clip = testing_support::MakeCountingClip(dir, "board.mp4", 12);  // half a second
  {
    auto player = testing_support::MakePlayer("reset-video");
    player->Boot();
    engine::Ref<engine::VideoPlayer> video;
    int loops = 0;
    {
      engine::PlayerScope scope(*player);
      // Built inactive, as a scene places it: the fields are set before the components wake.
      engine::GameObject* board = engine::GameObject::Create("TutorialBoard");
      board->SetActive(false);
      board->AddComponent<engine::MeshRenderer>();
      auto* v = board->AddComponent<engine::VideoPlayer>();
      v->url = clip.string();  // plays when it starts, once through
      v->loopPointReached.Connect([&](engine::VideoPlayer&) { ++loops; });
      video = engine::Ref<engine::VideoPlayer>(v);
      board->AddComponent<XRMultiplayer::ResetVideoOnLoop>()->m_VideoPlayer = video;
      board->SetActive(true);
    }
    auto shown = [&] { return testing_support::CountedFrame(video->texture()->GetPixels32()[0]); };
    player->RunFrames(2);
    ASSERT_TRUE(video->isPlaying());
    player->RunFrames(33);
    EXPECT_EQ(shown(), 11);
    EXPECT_EQ(loops, 0);
    player->RunFrames(2);  // the end: off and on again, so it plays from the start
    EXPECT_EQ(loops, 1);
    EXPECT_TRUE(video->enabled());
    player->RunFrames(8);
    EXPECT_TRUE(video->isPlaying());
    EXPECT_LE(shown(), 3);
    player->RunFrames(40);
    EXPECT_EQ(loops, 2);
    EXPECT_TRUE(video->isPlaying());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
