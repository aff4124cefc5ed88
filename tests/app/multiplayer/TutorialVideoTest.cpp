/*
 * Checks a tutorial board that shows or hides with the viewer's distance, and the clock text of a
 * video's time control. Build wires a board by hand inside an app's player, and the Ref handles in
 * Board carry its parts from one step to the next. The tests then alternate a change made through
 * In, some frames for the fades to run, and a check of the result.
 */
#include "app/multiplayer/TutorialVideo.h"

#include "platform/core/GameObject.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::GameObject;

namespace {

struct Board {
  engine::Ref<VideoPlayerTutorial> tutorial;
  engine::Ref<GameObject> info, video, chooser;
  engine::Ref<engine::ui::CanvasGroup> infoGroup, videoGroup;
  engine::Ref<engine::Transform> head;
};

// A board at the origin and a head camera `distance` metres from it.
Board Build(float distance, int clips) {
  Board b;
  GameObject* head = GameObject::Create("Head");
  head->tag = "MainCamera";
  head->AddComponent<engine::Camera>();
  // The board stays at the origin, so z alone sets the distance: 10 puts the head at z = -10.
  head->transform().set_position({0, 0, -distance});
  b.head = engine::Ref(&head->transform());
  GameObject* root = GameObject::Create("Board");
  b.info = engine::Ref(GameObject::Create("Info"));
  b.info->transform().SetParent(&root->transform(), false);
  b.infoGroup = engine::Ref(b.info->AddComponent<engine::ui::CanvasGroup>());
  b.video = engine::Ref(GameObject::Create("Video"));
  b.video->transform().SetParent(&root->transform(), false);
  b.videoGroup = engine::Ref(b.video->AddComponent<engine::ui::CanvasGroup>());
  b.chooser = engine::Ref(GameObject::Create("Chooser"));
  auto* t = root->AddComponent<VideoPlayerTutorial>();
  t->m_InfoButtonObject = b.info;
  t->m_VideoPlayerObject = b.video;
  t->m_InfoButtonFadeGroup = b.infoGroup;
  t->m_VideoFadeGroup = b.videoGroup;
  t->m_Dropdown = engine::Ref(b.chooser->AddComponent<engine::ui::Dropdown>());
  // The number of clips is what matters here: one leaves the chooser hidden, three show it with
  // three options.
  for (int i = 0; i < clips; ++i) t->m_VideoClips.push_back({"Clip " + std::to_string(i), ""});
  b.tutorial = engine::Ref(t);
  return b;
}

class TutorialVideoTest : public MultiplayerTest {};

}  // namespace

TEST(TutorialVideoTime, MinutesAndSecondsNeverHours) {
  // Parts of a second are cut, not rounded, and negative times read as zero. Whole hours drop out:
  // 3903 s is 65 min 3 s, and 65 minutes less one hour gives 5:03.
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {9.9, "0:09"}, {65, "1:05"}, {3903, "5:03"}, {-2, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(VideoTimeScrubControl::FormatTime(c.seconds), c.text) << c.seconds;
}

TEST_F(TutorialVideoTest, ComesUpOnlyNearerThanTheHideDistanceAndFadesTheButtonInAtItsSpeed) {
  App& a = Add("ann");
  Board far = In(a, [] { return Build(10, 1); });
  Frames(3);
  In(a, [&] {
    EXPECT_TRUE(far.tutorial->isHidden()) << "exactly 10 m away stays hidden";
    EXPECT_FALSE(far.chooser->activeSelf()) << "one clip: no chooser";
    far.head->set_position({0, 0, -9.99f});
  });
  Frames(1);
  In(a, [&] {
    EXPECT_FALSE(far.tutorial->isHidden());
    EXPECT_TRUE(far.info->activeSelf());
    EXPECT_FALSE(far.video->activeSelf());
  });
  // 5 alpha a second: visible in full after 0.2 s, not before.
  Frames(7);  // 7 frames at 72 Hz: under 0.1 s
  In(a, [&] { EXPECT_LT(far.infoGroup->alpha, 1.0f); });
  // With the 7 frames before, that is about 0.29 s at 72 Hz, past the 0.2 s the fade needs.
  Frames(14);
  In(a, [&] { EXPECT_FLOAT_EQ(far.infoGroup->alpha, 1.0f); });
}

TEST_F(TutorialVideoTest, WalkingAwayDuringTheVideoFadeInFadesBothOutAndHidesThem) {
  App& a = Add("ann");
  Board b = In(a, [] { return Build(3, 3); });
  Frames(2);
  In(a, [&] {
    EXPECT_TRUE(b.chooser->activeSelf()) << "three clips: a chooser";
    EXPECT_EQ(b.chooser->GetComponent<engine::ui::Dropdown>()->options.size(), 3u);
    // The swap of active objects happens within the call; the alpha alone takes time.
    b.tutorial->ToggleVideo(true);
    EXPECT_TRUE(b.video->activeSelf());
    EXPECT_FALSE(b.info->activeSelf());
  });
  Frames(5);
  float midway = In(a, [&] { return b.videoGroup->alpha; });
  EXPECT_GT(midway, 0.0f);
  EXPECT_LT(midway, 1.0f);
  In(a, [&] { b.head->set_position({0, 0, -20}); });
  Frames(2);
  In(a, [&] { EXPECT_LT(b.videoGroup->alpha, midway) << "the fade-in stopped, the fade-out runs"; });
  // The objects go inactive once the fade-out has had time to end.
  Frames(30);
  In(a, [&] {
    EXPECT_TRUE(b.tutorial->isHidden());
    EXPECT_FALSE(b.video->activeSelf());
    EXPECT_FALSE(b.info->activeSelf());
  });
}
