#include "app/shared_space/GazeFadedPanel.h"
#include "platform/ui/CanvasGroup.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;
using XRMultiplayer::UIComponentToggler;

namespace {

class GazePanel : public SharedRoomTest {
 protected:
  // The head at a point of the rig's space, looking at a world point (the rig stands at the origin).
  void LookFrom(App& a, engine::Vector3 head, engine::Vector3 target) {
    In(a, [&] {
      engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::Head, head,
                                                      engine::Quaternion::LookRotation(target - head));
    });
  }
  float Alpha(App& a) {
    return In(a, [&] { return Object(a, "InfoPanel").GetComponent<engine::ui::CanvasGroup>()->alpha; });
  }
};

TEST_F(GazePanel, TheNoteFadesInWhileFacedAndOutWhenTheGazeLeavesOrTheUserWalksOff) {
  App& a = AddInRoom("ann");
  const engine::Vector3 panel = Position(a, "InfoPanel");
  LookFrom(a, {0, 1.6f, 0}, {0, 1.6f, 5});  // ahead, past the note
  Frames(40);
  EXPECT_FLOAT_EQ(Alpha(a), 0);  // starts hidden
  LookFrom(a, {0, 1.6f, 0}, panel);
  Frames(9);  // 0.125 s: half way in
  EXPECT_GT(Alpha(a), 0.2f);
  EXPECT_LT(Alpha(a), 0.8f);
  Frames(15);
  EXPECT_FLOAT_EQ(Alpha(a), 1);
  // From about 1.7 m the note stays while the gaze is within about 36.87° of it.
  const engine::Vector3 head{0, 1.6f, 0};
  const engine::Vector3 toPanel = (panel - head).normalized();
  const engine::Vector3 side = engine::Vector3::Cross(engine::Vector3::up(), toPanel).normalized();
  LookFrom(a, head, head + toPanel + side * 0.6f);  // about 31°
  Frames(30);
  EXPECT_FLOAT_EQ(Alpha(a), 1);
  LookFrom(a, head, head + toPanel + side * 0.9f);  // about 42°
  Frames(30);
  EXPECT_FLOAT_EQ(Alpha(a), 0);
  // Beyond 15 m it fades out even when faced.
  LookFrom(a, {0, 1.6f, 0}, panel);
  Frames(30);
  EXPECT_FLOAT_EQ(Alpha(a), 1);
  LookFrom(a, panel - toPanel * 16.0f, panel);
  Frames(30);
  EXPECT_FLOAT_EQ(Alpha(a), 0);
}

}  // namespace
