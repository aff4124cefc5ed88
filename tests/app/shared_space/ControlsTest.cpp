/*
 * Changes controls on one peer, through their setters or a simulated hand, and checks the values,
 * listeners and readouts on the other. Peers connect first, then a few frames run so that a change
 * can travel before it is read. One test has a peer join after the changes, which separates shared
 * state from passing events. Another stays offline, where the readouts must still react.
 */
#include "app/shared_space/NetworkedControls.h"
#include "platform/ui/Text.h"
#include "tests/app/shared_space/SharedRoomFixture.h"

using namespace room_testing;

namespace {

class Controls : public SharedRoomTest {
 protected:
  // The object at the path must carry a T, since the result is dereferenced here.
  template <class T>
  T& Control(App& a, const std::string& path) {
    return *In(a, [&] { return Object(a, path).GetComponent<T>(); });
  }
  // The readouts sit under ControlPanel even for the knob and the lever, which stand outside it.
  std::string Readout(App& a, const std::string& name) {
    return In(a, [&] { return Object(a, "ControlPanel/" + name + "Readout").GetComponent<engine::ui::Text>()->text; });
  }
};

TEST_F(Controls, EachControlChangedOnOnePeerChangesOnTheOtherOnceAndRunsItsReactions) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  Connect(a, b);
  // A fatal assertion inside a helper leaves only that helper, so the test has to stop itself
  // here.
  ASSERT_FALSE(HasFatalFailure());
  int sliderChangesA = 0, sliderChangesB = 0;
  // The listeners are added after connecting, so changes made while joining are not counted.
  In(a, [&] { Control<engine::ui::Slider>(a, "ControlPanel/Slider").onValueChanged.AddListener([&](float) { ++sliderChangesA; }); });
  In(b, [&] { Control<engine::ui::Slider>(b, "ControlPanel/Slider").onValueChanged.AddListener([&](float) { ++sliderChangesB; }); });

  // Bob, not the owner, moves the slider: it goes through Ann and comes to nobody twice.
  In(b, [&] { Control<engine::ui::Slider>(b, "ControlPanel/Slider").set_value(0.8f); });
  // Time for the change to reach Ann and come back. If the echo raised Bob's listener again, his
  // count would be 2.
  Frames(4);
  EXPECT_FLOAT_EQ(Control<engine::ui::Slider>(a, "ControlPanel/Slider").value(), 0.8f);
  EXPECT_EQ(sliderChangesA, 1);
  EXPECT_EQ(sliderChangesB, 1);
  EXPECT_EQ(Readout(a, "Slider"), "0.80");
  EXPECT_FLOAT_EQ(In(a, [&] { return Control<XRMultiplayer::NetworkedSlider>(a, "ControlPanel/Slider").networkValue(); }), 0.8f);

  In(a, [&] { Control<engine::ui::Button>(a, "ControlPanel/Button").onClick.Invoke(); });
  In(b, [&] { Control<engine::ui::Toggle>(b, "ControlPanel/Toggle").set_isOn(true); });
  In(b, [&] { Control<engine::ui::Dropdown>(b, "ControlPanel/Dropdown").set_value(2); });
  Frames(4);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(Readout(*app, "Button"), "Rings: 1");
    EXPECT_EQ(Readout(*app, "Toggle"), "On");
    EXPECT_EQ(Readout(*app, "Dropdown"), "Blue");
  }

  // The knob turned by Ann's hand, the lever pulled by Bob's; the hand moves in the room's axes.
  const engine::Quaternion room = In(a, [&] { return Object(a, "Knob").transform().root().rotation(); });
  const engine::Vector3 knob = Position(a, "Knob");
  // The offsets are turned by the room's rotation to become world directions. The hand starts 5 cm
  // ahead of the knob's axis and ends 5 cm to its right at the same height, which makes the
  // quarter turn.
  Hand(a, knob + room * engine::Vector3{0, 0.03f, 0.05f});
  Frames(2);
  Grip(a, true);
  Frames(2);
  Hand(a, knob + room * engine::Vector3{0.05f, 0.03f, 0.0f});
  Frames(4);
  Grip(a, false);
  const engine::Vector3 lever = Position(b, "Lever");
  Hand(b, lever + room * engine::Vector3{0, 0.1f, -0.03f});
  Frames(2);
  Grip(b, true);
  Frames(2);
  // At 10 cm above the lever's origin, the hand goes from 3 cm behind it to 6 cm in front, a swing
  // from about -17 to +31 degrees.
  Hand(b, lever + room * engine::Vector3{0, 0.1f, 0.06f});
  Frames(4);
  Grip(b, false);
  Frames(4);
  // The tolerance is for the turning alone: Bob's value is then compared with Ann's own result,
  // not with 1.
  const float turned = In(a, [&] { return Control<engine::xr::XRKnob>(a, "Knob").value(); });
  EXPECT_NEAR(turned, 1.0f, 0.02f);  // a quarter turn to the right is the end of its travel
  EXPECT_FLOAT_EQ(In(b, [&] { return Control<engine::xr::XRKnob>(b, "Knob").value(); }), turned);
  EXPECT_TRUE(In(a, [&] { return Control<engine::xr::XRLever>(a, "Lever").value(); }));
  EXPECT_EQ(Readout(a, "Lever"), "Lever on");
  EXPECT_EQ(Readout(b, "Knob"), "Knob 1.00");
}

TEST_F(Controls, ALateJoinerSeesTheSharedSliderButTheDropdownsStartingEntry) {
  App& a = AddInRoom("ann");
  App& b = AddInRoom("bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  // The slider must be on the network before it is changed, or the change would be a local one.
  ASSERT_TRUE(RunUntil([&] { return Net(a, "ControlPanel/Slider").IsSpawned(); }));
  // Both values are set before Bob joins, so he can learn them only from state kept for late
  // joiners. The slider's 0.2 reaches him, while Ann's dropdown entry 1 leaves his at 0.
  In(a, [&] {
    Control<engine::ui::Slider>(a, "ControlPanel/Slider").set_value(0.2f);
    Control<engine::ui::Dropdown>(a, "ControlPanel/Dropdown").set_value(1);
  });
  Frames(3);
  std::string code = In(a, [] { return XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode(); });
  In(b, [&] { Gm(b).JoinLobbyByCode(code); });
  ASSERT_TRUE(RunUntil([&] { return Net(b, "ControlPanel/Slider").IsSpawned() && Net(b, "ControlPanel/Dropdown").IsSpawned(); }));
  Frames(3);
  EXPECT_FLOAT_EQ(Control<engine::ui::Slider>(b, "ControlPanel/Slider").value(), 0.2f);
  EXPECT_EQ(Control<engine::ui::Dropdown>(b, "ControlPanel/Dropdown").value(), 0);

  // The owner leaving the network puts the shared slider value back to where it started.
  In(a, [] { engine::net::NetworkManager::Singleton()->Shutdown(); });
  // Only the shared value returns to 0; the slider Ann sees stays at 0.2.
  EXPECT_FLOAT_EQ(In(a, [&] { return Control<XRMultiplayer::NetworkedSlider>(a, "ControlPanel/Slider").networkValue(); }), 0.0f);
  EXPECT_FLOAT_EQ(Control<engine::ui::Slider>(a, "ControlPanel/Slider").value(), 0.2f);
}

TEST_F(Controls, ControlsChangedOfflineSendNothingAndTheKnobWithoutItsControlSwitchesOff) {
  App& a = AddInRoom("ann");
  Frames(3);
  In(a, [&] {
    Control<engine::ui::Toggle>(a, "ControlPanel/Toggle").set_isOn(true);
    Control<engine::xr::XRKnob>(a, "Knob").set_value(0.3f);
    Control<engine::xr::XRLever>(a, "Lever").set_value(true);
  });
  Frames(2);
  EXPECT_EQ(Readout(a, "Toggle"), "On");
  EXPECT_EQ(Readout(a, "Knob"), "Knob 0.30");
  // This object has no XRKnob for the component to work with.
  auto* knob = In(a, [] {
    auto* go = engine::GameObject::Create("BareKnob");
    return go->AddComponent<XRMultiplayer::NetworkXRKnob>();
  });
  Frames(1);
  EXPECT_FALSE(knob->enabled());
}

}  // namespace
