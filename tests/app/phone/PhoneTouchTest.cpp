// Driving the phone rig: taps, the left-hand stick and the right-hand look by touch and mouse,
// the hold marks of the HUD, and the limits of pitch, rising and dropping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/app/phone/PhoneFixture.h"

using namespace engine;
using phone_test::PhoneFixture;
using Tarvel::XR::TarvelPhoneRig;

namespace {

constexpr Vector2 kLeftSide{200, 360};    // of the 0.42 line (537.6 px), above the HUD row
constexpr Vector2 kRightSide{900, 360};

struct PhoneTouch : PhoneFixture {
  std::vector<Ray>* pressed = nullptr;  // rays the click bridge was handed

  void SetUp() override {
    Start();
    Frames(2);
    pressed = &Add<phone_test::ClickBridge>("ClickBridge")->rays;
  }
  // A finger put down at `from` (a frame), then held at `to` for `frames` frames.
  void Hold(Vector2 from, Vector2 to, int frames, int finger = 0) {
    Down(from, finger);
    Move(to, finger);
    Frames(frames - 1);
  }
};

TEST_F(PhoneTouch, ATapIsAFingerLiftedWithin36PixelsAndItsRayGoesThroughWhereItWasLifted) {
  for (float distance : {36.0f, 37.0f}) {
    SCOPED_TRACE(distance);
    pressed->clear();
    const Vector2 end{kLeftSide.x + distance, kLeftSide.y};
    Down(kLeftSide);
    Move(end);
    Up(end);
    if (distance > 36) {
      EXPECT_TRUE(pressed->empty());
      continue;
    }
    ASSERT_EQ(pressed->size(), 1u);
    PlayerScope s(*p);
    Ray expected = Rig()->_cam->ScreenPointToRay(end);
    EXPECT_LT(Vector3::Distance((*pressed)[0].origin, expected.origin), 1e-4f);
    EXPECT_LT(Vector3::Distance((*pressed)[0].direction, expected.direction), 1e-4f);
  }
  // A tap on a HUD button is the button's, not the scene's.
  pressed->clear();
  TapHud("Volume");
  EXPECT_TRUE(pressed->empty());
  EXPECT_FLOAT_EQ(Rig()->_volume, 0.45f);
}

TEST_F(PhoneTouch, TheLeftStickWalksOutsideItsDeadZoneAtUpTo18MetresASecond) {
  struct Case {
    Vector2 displacement;
    Vector3 travelled;  // in one second, the rig facing +z
  };
  const Case cases[] = {
      {{28, 0}, {0, 0, 0}},
      {{0, 73}, {0, 0, 0.9f}},    // half speed forward: (73 - 28) / 90
      {{118, 0}, {1.8f, 0, 0}},   // full speed to the right
      {{0, -300}, {0, 0, -1.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.displacement.x + c.displacement.y);
    const Vector3 before = Origin().position();
    Hold(kLeftSide, kLeftSide + c.displacement, 72);  // the first frame is the finger going down
    const Vector3 moved = Origin().position() - before;
    Up(kLeftSide + c.displacement);
    EXPECT_LT(Vector3::Distance(moved, c.travelled), 1e-3f) << moved.x << " " << moved.z;
  }
}

TEST_F(PhoneTouch, TheRightSideAndTheMouseLookWithinTheirPitchLimits) {
  TarvelPhoneRig* rig = Rig();
  Down(kRightSide);
  Move(kRightSide + Vector2{100, 0});
  EXPECT_NEAR(rig->_yaw, 15, 1e-4);
  Move(kRightSide + Vector2{100, -200});  // dragging down looks down
  EXPECT_NEAR(rig->_pitch, 24, 1e-4);
  Move(kRightSide + Vector2{100, -1000});
  EXPECT_FLOAT_EQ(rig->_pitch, TarvelPhoneRig::MaxPitch);
  Move(kRightSide + Vector2{100, 2000});
  EXPECT_FLOAT_EQ(rig->_pitch, TarvelPhoneRig::MinPitch);
  Up(kRightSide);
  {
    PlayerScope s(*p);
    Quaternion expected = Quaternion::AngleAxis(TarvelPhoneRig::MinPitch, Vector3::right());
    EXPECT_LT(Quaternion::Angle(rig->_cam->transform().localRotation(), expected), 0.1f);
    EXPECT_NEAR(Origin().eulerAngles().y, 15, 1e-3);
  }

  // The mouse: held on the right it looks, on the left it is a stick.
  Input().QueueMousePosition(kRightSide);
  Frames();
  Input().QueueMouseButton(0, true);
  Frames();
  Input().QueueMousePosition(kRightSide + Vector2{0, -1000});
  Frames();
  EXPECT_FLOAT_EQ(rig->_pitch, TarvelPhoneRig::MaxPitch);
  Input().QueueMouseButton(0, false);
  Input().QueueMousePosition(kLeftSide);
  Frames(2);
  const Vector3 before = Origin().position();
  Input().QueueMouseButton(0, true);
  Frames();
  Input().QueueMousePosition(kLeftSide + Vector2{0, 200});
  Frames(72);
  Input().QueueMouseButton(0, false);
  Frames();
  Vector3 moved = Origin().position() - before;
  EXPECT_NEAR(std::sqrt(moved.x * moved.x + moved.z * moved.z), 1.8f, 0.03f);
}

TEST_F(PhoneTouch, ATouchThatBeganOnAHudButtonNeitherWalksNorLooks) {
  TarvelPhoneRig* rig = Rig();
  const Vector3 before = Origin().position();
  // "ShowControls" is left of the line, "Volume" right of it; neither is a hold mark.
  Hold(Hud("ShowControls"), Hud("ShowControls") + Vector2{0, 250}, 72);
  Up(Hud("ShowControls") + Vector2{0, 250});
  Hold(Hud("Volume"), Hud("Volume") + Vector2{-300, 250}, 10);
  Up(Hud("Volume") + Vector2{-300, 250});
  EXPECT_LT(Vector3::Distance(Origin().position(), before), 1e-5f);
  EXPECT_FLOAT_EQ(rig->_yaw, 0);
  EXPECT_FLOAT_EQ(rig->_pitch, 0);
}

TEST_F(PhoneTouch, HeldMarksWalkTurnLookAndFlyWithinTheFloorsLimits) {
  TarvelPhoneRig* rig = Rig();
  const Vector3 start = Origin().position();
  Down(Hud("up"));
  Frames(72);
  Up(Hud("up"));
  EXPECT_NEAR(Origin().position().z - start.z, 1.8f, 0.03f);

  Down(Hud("turnr"));
  Frames(36);
  Up(Hud("turnr"));
  EXPECT_NEAR(rig->_yaw, 40, 1.2f);

  Down(Hud("lookdown"));
  Frames(72 * 2);
  Up(Hud("lookdown"));
  EXPECT_FLOAT_EQ(rig->_pitch, TarvelPhoneRig::MaxPitch);
  Down(Hud("lookup"));
  Frames(72 * 3);
  Up(Hud("lookup"));
  EXPECT_FLOAT_EQ(rig->_pitch, TarvelPhoneRig::MinPitch);

  Down(Hud("rise"));
  Frames(72 * 8);
  Up(Hud("rise"));
  EXPECT_FLOAT_EQ(Origin().position().y, 8);
  Down(Hud("drop"));
  Frames(72 * 9);
  // A finger that slides off a mark lets it go.
  Move(kRightSide);
  const float y = Origin().position().y;
  Frames(10);
  EXPECT_FLOAT_EQ(Origin().position().y, y);
  EXPECT_FLOAT_EQ(y, -0.15f);
  Up(kRightSide);
}

}  // namespace
