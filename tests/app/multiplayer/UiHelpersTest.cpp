/*
 * Exercises the basic widgets and the helpers built on them: notices on change, a labelled button,
 * a tooltip tied to a toggle, a number stepper and circle points. Each test boots a player through
 * Booted, whose open scope gives the objects it creates a player to live in. Listeners write to
 * local counters and lists, so a test compares the whole run of notices, including those that must
 * not come. Results are read straight after a call, except where a component's Start or a Destroy
 * needs a player step first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/multiplayer/UiHelpers.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Slider.h"
#include "tests/support/TestPlayer.h"

using namespace XRMultiplayer;
using engine::GameObject;
using engine::Vector3;
namespace ui = engine::ui;

namespace {
// The order of the members matters: the scope refers to the player, so it is made after it and
// closed before the player goes. Boot runs in the constructor body, when the scope is already
// open.
struct Booted {
  std::unique_ptr<engine::Player> player = testing_support::MakePlayer("ui-helpers");
  engine::PlayerScope scope{*player};
  Booted() { player->Boot(); }
};
}  // namespace

TEST(WidgetsTest, ButtonToggleAndSliderRespectStateAndNotifyOnlyOnChange) {
  Booted b;
  auto* go = GameObject::Create("Widgets");
  auto* button = go->AddComponent<ui::Button>();
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  // Of the three clicks one counts: the second meets a button that is not interactable, the third
  // an inactive object.
  button->Click();
  button->interactable = false;
  button->Click();
  button->interactable = true;
  go->SetActive(false);
  button->Click();
  EXPECT_EQ(clicks, 1);
  go->SetActive(true);

  auto* toggle = go->AddComponent<ui::Toggle>();
  std::vector<bool> seen;
  toggle->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
  toggle->set_isOn(false);  // no change
  toggle->Click();
  // Turning it off silently makes the next set_isOn(true) a real change, which gives the second
  // true in the list. The first came from Click.
  toggle->SetIsOnWithoutNotify(false);
  toggle->set_isOn(true);
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));

  auto* slider = go->AddComponent<ui::Slider>();
  std::vector<float> values;
  slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
  slider->SetBounds(10, -10);  // swapped
  EXPECT_EQ(slider->minValue(), -10);
  // Clamped to 10, the upper bound after the swap is put right.
  slider->set_value(25);
  slider->set_value(99);  // clamps to the same value: no notice
  // NaN lands on the minimum, so the value moves from 10 to -10 and one more notice follows.
  slider->set_value(std::nanf(""));
  EXPECT_EQ(values, (std::vector<float>{10, -10}));
  EXPECT_FLOAT_EQ(slider->normalizedValue(), 0.0f);
  slider->wholeNumbers = true;
  // 0.62 of the way from -10 to 10 is 2.4, which wholeNumbers rounds to 2.
  slider->set_normalizedValue(0.62f);
  EXPECT_EQ(slider->value(), 2);
  slider->SetBounds(3, 3);  // equal bounds: a defined position, not a division by zero
  EXPECT_EQ(slider->value(), 3);
  EXPECT_EQ(slider->normalizedValue(), 0.0f);
}

TEST(UiHelpersTest, UpdateButtonReplacesOrAddsListenersAndSetsLabelAndState) {
  Booted b;
  auto* go = GameObject::Create("Button");
  TextButton tb{engine::Ref(go->AddComponent<ui::Button>()), engine::Ref(go->AddComponent<ui::Text>())};
  std::vector<std::string> calls;
  tb.button->onClick.AddPersistentListener([&] { calls.push_back("scene"); });
  tb.button->onClick.AddListener([&] { calls.push_back("g"); });
  // The third argument says whether to drop the listeners added in code. False keeps "g" and puts
  // "f" behind it.
  tb.UpdateButton([&] { calls.push_back("f"); }, "Leave", false, true);
  tb.button->Click();
  EXPECT_EQ(calls, (std::vector<std::string>{"scene", "g", "f"}));
  EXPECT_EQ(tb.buttonText->text, "Leave");

  calls.clear();
  tb.UpdateButton([&] { calls.push_back("h"); }, "Join");  // replaces code listeners, keeps the scene's
  tb.button->Click();
  EXPECT_EQ(calls, (std::vector<std::string>{"scene", "h"}));
  // The fourth argument is the interactable state: the label still changes, but the click reaches
  // no listener.
  tb.UpdateButton([&] { calls.push_back("h"); }, "Wait", true, false);
  calls.clear();
  tb.button->Click();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(tb.buttonText->text, "Wait");
}

TEST(UiHelpersTest, TooltipFollowsItsToggleResetsQuietlyAndDisablesWithoutSetup) {
  Booted b;
  auto make = [](bool startShowing, int& notices) {
    auto* go = GameObject::Create("Tip");
    go->SetActive(false);  // wire fields before the tooltip wakes
    auto* toggle = go->AddComponent<ui::Toggle>();
    toggle->onValueChanged.AddListener([&notices](bool) { ++notices; });
    auto* tip = go->AddComponent<TooltipUI>();
    tip->m_TooltipObject = engine::Ref(GameObject::Create("Bubble"));
    tip->m_StartShowing = startShowing;
    go->SetActive(true);
    return tip;
  };
  int quietNotices = 0;
  // The toggle is already off, so waking with m_StartShowing false changes nothing and gives no
  // notice.
  auto* quiet = make(false, quietNotices);
  EXPECT_FALSE(quiet->toggle()->isOn());
  EXPECT_FALSE(quiet->m_TooltipObject->activeSelf());
  EXPECT_EQ(quietNotices, 0);
  quiet->toggle()->set_isOn(true);
  EXPECT_TRUE(quiet->m_TooltipObject->activeSelf());
  quiet->HideTooltip();  // the toggle is still on: stays shown
  EXPECT_TRUE(quiet->m_TooltipObject->activeSelf());
  // The toggle goes off without telling its listeners, so the count stays at the 1 from
  // set_isOn(true), and the bubble has to be hidden by the reset itself.
  quiet->ResetTooltip();
  EXPECT_FALSE(quiet->toggle()->isOn());
  EXPECT_FALSE(quiet->m_TooltipObject->activeSelf());
  EXPECT_EQ(quietNotices, 1);

  int shownNotices = 0;
  auto* shown = make(true, shownNotices);
  EXPECT_TRUE(shown->toggle()->isOn());
  EXPECT_TRUE(shown->m_TooltipObject->activeSelf());
  // Starting shown switches the toggle on as an ordinary change, so listeners hear of it once.
  EXPECT_EQ(shownNotices, 1);
  // Once destroyed it stops listening.
  auto* toggle = shown->toggle();
  // The bubble needs a handle of its own, because the tooltip that holds the other one is about to
  // be destroyed.
  engine::Ref<GameObject> bubble(&*shown->m_TooltipObject);
  engine::Object::Destroy(shown);
  b.player->Step();
  // A tooltip still listening would hide the bubble here.
  toggle->set_isOn(false);
  EXPECT_TRUE(bubble->activeSelf());

  auto* bare = GameObject::Create("Bare");
  bare->SetActive(false);
  // With neither a toggle nor a bubble the tooltip logs an error and switches off its whole
  // object, not just itself.
  bare->AddComponent<TooltipUI>();
  bare->SetActive(true);
  EXPECT_FALSE(bare->activeSelf());
  EXPECT_TRUE(b.player->log().Contains(engine::LogLevel::Error, "Bare Missing Setup Requirements! Disabling Now."));
}

TEST(UiHelpersTest, StepperClampsFiresEveryStepAndLetsGoOfItsButtons) {
  Booted b;
  auto* go = GameObject::Create("Stepper");
  auto* up = GameObject::Create("Up")->AddComponent<ui::Button>();
  auto* down = GameObject::Create("Down")->AddComponent<ui::Button>();
  auto* stepper = go->AddComponent<IntButtonUI>();
  stepper->m_IncrementButton = engine::Ref(up);
  stepper->m_DecrementButton = engine::Ref(down);
  stepper->m_MinMaxValue = {0, 3};
  // This is the size of a step, not the value: from 0 the clicks give 2, then 4 and 5 both clamped
  // to 3, then 3 - 2 = 1. The leading 0 in the list is fired by Start.
  stepper->m_UpdateValue = 2;
  stepper->m_CurrentValueText = engine::Ref(go->AddComponent<ui::Text>());
  std::vector<int> fired;
  stepper->m_ValueUpdated.AddListener([&](int v) { fired.push_back(v); });
  b.player->Step();  // Start wires the buttons and shows the value
  up->Click();
  up->Click();
  up->Click();  // at the maximum: stays, still fires
  down->Click();
  EXPECT_EQ(fired, (std::vector<int>{0, 2, 3, 3, 1}));
  EXPECT_EQ(stepper->m_CurrentValueText->text, "1");

  stepper->m_MinMaxValue = {5, -5};  // the wrong way round still clamps
  stepper->m_UpdateValue = 100;
  // False steps down: 1 - 100 = -99, clamped to the lower of the two bounds, -5.
  stepper->UpdateValue(false);
  EXPECT_EQ(stepper->m_CurrentValue, -5);

  // The buttons sit on other objects and outlive the stepper, so it has to take its listeners off
  // them when it goes.
  engine::Object::Destroy(stepper);
  b.player->Step();
  EXPECT_EQ(up->onClick.listenerCount(), 0u);
  EXPECT_EQ(down->onClick.listenerCount(), 0u);
}

TEST(UiHelpersTest, CirclePointsFaceTheViewerAndDegenerateInputsStayFinite) {
  Vector3 c{1, 2, 3};
  // Eight segments need nine points, since the last repeats the first to close the ring.
  auto flat = Extensions::CirclePoints(c, 2, 8, nullptr);
  ASSERT_EQ(flat.size(), 9u);
  for (auto& p : flat) {
    EXPECT_NEAR(p.y, c.y, 1e-5);  // lies in the horizontal plane
    EXPECT_NEAR(Vector3::Distance(p, c), 2, 1e-4);
  }
  EXPECT_NEAR(Vector3::Distance(flat.front(), flat.back()), 0, 1e-4);  // closed
  Vector3 viewer{1, 2, 10};
  // The viewer is straight ahead along z, so a circle facing it keeps the centre's z.
  for (auto& p : Extensions::CirclePoints(c, 1, 6, &viewer)) EXPECT_NEAR(p.z, c.z, 1e-5);
  Vector3 above{1, 9, 3};  // normal parallel to up: the forward axis is the reference
  for (auto& p : Extensions::CirclePoints(c, 1, 6, &above)) EXPECT_NEAR(Vector3::Distance(p, c), 1, 1e-4);
  // With no direction to face, the points all fall on the centre instead of turning into NaN.
  for (auto& p : Extensions::CirclePoints(c, 1, 4, &c)) EXPECT_EQ(p, c);  // viewer at the centre
  EXPECT_TRUE(Extensions::CirclePoints(c, 1, 0, nullptr).empty());
  EXPECT_TRUE(Extensions::CirclePoints(c, 1, -3, nullptr).empty());

  Booted b;
  Extensions::DrawCircle(c, 1, 4);
  EXPECT_TRUE(Extensions::DrawnLines().empty());  // no camera
  GameObject::Create("Cam")->tag = "MainCamera";
  Extensions::DrawCircle(c, 1, 4, false);
  // Five points bound four segments, so four lines are drawn.
  EXPECT_EQ(Extensions::DrawnLines().size(), 4u);
}
