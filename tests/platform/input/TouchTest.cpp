// Fingers on the screen: how their changes reach the frames, and how the UI takes them.
#include <gtest/gtest.h>

#include "platform/core/Player.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/RectTransform.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

// Each test gets its own player, and input refers to state owned by that player, so p must be
// declared first for the reference to bind. A queued change becomes visible only through
// p->Step(), which is why every check follows a step.
struct Touches : ::testing::Test {
  std::unique_ptr<Player> p = testing_support::MakePlayer("touch");
  InputState& input = InputState::Of(*p);
  void SetUp() override { p->Boot(); }
  void TearDown() override { std::filesystem::remove_all(p->dataDir()); }
  const Touch* Finger(int id) { return input.FindTouch(id); }
};

TEST_F(Touches, DownAndUpEachTakeAFrameAndMovesBetweenAddUp) {
  input.QueueTouch(3, TouchPhase::Began, {100, 50});
  input.QueueTouch(3, TouchPhase::Moved, {110, 50});  // waits: the finger shows where it went down first
  p->Step();
  ASSERT_NE(Finger(3), nullptr);
  EXPECT_EQ(Finger(3)->phase, TouchPhase::Began);
  EXPECT_EQ(Finger(3)->screenPosition, (Vector2{100, 50}));
  EXPECT_EQ(Finger(3)->delta, (Vector2{0, 0}));
  // The held-back move arrives with this second step: 110 - 100 gives a delta of 10 in x.
  p->Step();
  EXPECT_EQ(Finger(3)->phase, TouchPhase::Moved);
  EXPECT_EQ(Finger(3)->delta, (Vector2{10, 0}));
  input.QueueTouch(3, TouchPhase::Ended, {140, 70});
  p->Step();
  EXPECT_EQ(Finger(3)->phase, TouchPhase::Ended) << "the lift is there in the frame of the lift";
  EXPECT_EQ(Finger(3)->screenPosition, (Vector2{140, 70}));
  EXPECT_EQ(Finger(3)->delta, (Vector2{30, 20}));
  EXPECT_EQ(Finger(3)->startScreenPosition, (Vector2{100, 50}));
  // The Ended frame is the finger's last. One step later the lookup returns null, so a pointer
  // from Finger must be looked up afresh after each step.
  p->Step();
  EXPECT_EQ(Finger(3), nullptr);

  // Down and up handed over together still span two frames; two moves in one frame give one
  // delta from where the finger was.
  input.QueueTouch(0, TouchPhase::Began, {10, 10});
  input.QueueTouch(0, TouchPhase::Ended, {10, 10});
  p->Step();
  EXPECT_EQ(Finger(0)->phase, TouchPhase::Began);
  p->Step();
  EXPECT_EQ(Finger(0)->phase, TouchPhase::Ended);
  input.QueueTouch(0, TouchPhase::Began, {10, 10});
  p->Step();
  input.QueueTouch(0, TouchPhase::Moved, {20, 10});
  input.QueueTouch(0, TouchPhase::Moved, {30, 15});
  p->Step();
  // Both moves are measured from (10, 10), where the finger was the frame before: (30 - 10, 15 -
  // 10) = (20, 5).
  EXPECT_EQ(Finger(0)->delta, (Vector2{20, 5}));
  // Nothing is queued for this step, so the finger stays down but its delta returns to zero
  // instead of repeating the last one.
  p->Step();
  EXPECT_EQ(Finger(0)->phase, TouchPhase::Stationary);
  EXPECT_EQ(Finger(0)->delta, (Vector2{0, 0}));
}

// The count includes the finger without tracking, while the list of active touches stays empty
// until tracking is switched on. The static Input calls name no player, so the scope has to be in
// place before them.
TEST_F(Touches, TheAppSeesTouchesOnlyWhileTrackingIsOn) {
  PlayerScope s(*p);
  input.QueueTouch(0, TouchPhase::Began, {10, 10});
  p->Step();
  EXPECT_EQ(Input::touchCount(), 1);
  EXPECT_TRUE(Input::activeTouches().empty());
  input.SetTouchTracking(true);
  // No step is needed in between: a finger that is already down shows up as soon as tracking
  // starts.
  EXPECT_EQ(Input::activeTouches().size(), 1u);
}

// A screen-space button of 200 x 100 pixels at the lower left.
ui::Button* ScreenButton(int& clicks) {
  // Call this inside a PlayerScope, since the objects are created without naming a player. The
  // listener keeps a reference to clicks, so the counter has to outlive every step that could
  // click the button.
  GameObject* canvasGo = GameObject::Create("Screen");
  canvasGo->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::ScreenSpaceOverlay;
  canvasGo->AddComponent<ui::GraphicRaycaster>();
  GameObject* go = GameObject::Create("Button");
  go->transform().SetParent(&canvasGo->transform(), false);
  auto* rect = go->AddComponent<ui::RectTransform>();
  // With both anchors and the pivot at the corner, sizeDelta is the whole size. The button covers
  // x 0 to 200 and y 0 to 100, so (50, 50) hits it and (500, 300) misses.
  rect->anchorMin = rect->anchorMax = rect->pivot = {0, 0};
  rect->sizeDelta = {200, 100};
  auto* image = go->AddComponent<ui::Image>();
  auto* button = go->AddComponent<ui::Button>();
  button->targetGraphic = Ref<ui::Graphic>(image);
  button->onClick.AddListener([&clicks] { ++clicks; });
  GameObject* events = GameObject::Create("EventSystem");
  events->AddComponent<ui::EventSystem>();
  events->AddComponent<ui::XRUIInputModule>();
  return button;
}

TEST_F(Touches, AFingerPressesAndClicksUiAndLeavesItWhenLifted) {
  int clicks = 0;
  ui::Button* button = nullptr;
  {
    PlayerScope s(*p);
    button = ScreenButton(clicks);
  }
  Ref<ui::Button> ref(button);
  input.QueueTouch(1, TouchPhase::Began, {50, 50});
  p->Step();
  EXPECT_TRUE(ref->isPointerDown());
  // The lift is 10 pixels right of and 5 above the press but still on the button, so it counts as
  // a click.
  input.QueueTouch(1, TouchPhase::Ended, {60, 55});
  p->Step();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ref->isPointerDown());
  EXPECT_FALSE(ref->isPointerInside()) << "a lifted finger is over nothing";

  // Sliding off before lifting, or a touch the system cancels: no click.
  input.QueueTouch(1, TouchPhase::Began, {50, 50});
  p->Step();
  input.QueueTouch(1, TouchPhase::Moved, {500, 300});
  p->Step();
  EXPECT_FALSE(ref->isPointerInside());
  input.QueueTouch(1, TouchPhase::Ended, {500, 300});
  p->Step();
  input.QueueTouch(2, TouchPhase::Began, {50, 50});
  p->Step();
  // This touch ends on the button itself, so only its Canceled phase keeps the count at 1.
  input.QueueTouch(2, TouchPhase::Canceled, {50, 50});
  p->Step();
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ref->isPointerDown());
}

}  // namespace
