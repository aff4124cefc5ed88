/*
 * Drives world-space UI with the right controller's ray, and a screen canvas with the mouse, and
 * checks what is hovered, clicked, dragged or typed into. The fixture builds the rig, event system
 * and board; Control puts widgets on a canvas, AimAt turns the controller, and Trigger and Click
 * change the trigger and run the frames. A new aim has no effect until a frame has run, so tests
 * step between aiming and checking. Everything runs inside one PlayerScope that lasts for the
 * whole test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/xr/Interactors.h"
#include "platform/xr/XRRigBuilder.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::ui;
using namespace engine::xr;

namespace {

// A player with the rig, an event system with the XR UI module and a world-space board
// 2 m ahead at eye height: 1000 x 600 UI units at 0.001 m a unit, facing the user.
class XRPointing : public ::testing::Test {
 protected:
  void SetUp() override {
    auto o = testing_support::TestOptions("xr-pointing");
    dir_ = o.dataDir;
    player_ = testing_support::MakePlayer(o);
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
    CreateXRRig();
    GameObject* es = GameObject::Create("EventSystem");
    es->AddComponent<EventSystem>();
    es->AddComponent<XRUIInputModule>();
    board_ = MakeCanvas("Board", {0, 1.6f, 2});
  }
  void TearDown() override {
    // The scope refers to the player, so it has to end first.
    scope_.reset();
    player_.reset();
    std::filesystem::remove_all(dir_);
  }

  static Canvas* MakeCanvas(const std::string& name, Vector3 at) {
    GameObject* go = GameObject::Create(name);
    auto* canvas = go->AddComponent<Canvas>();
    canvas->renderMode = RenderMode::WorldSpace;
    go->AddComponent<TrackedDeviceGraphicRaycaster>();
    go->GetComponent<RectTransform>()->sizeDelta = {1000, 600};
    go->transform().set_position(at);
    // At this scale the 1000 x 600 units measure 1 m by 0.6 m.
    go->transform().set_localScale({0.001f, 0.001f, 0.001f});
    return canvas;
  }
  // A control of size w x h UI units centred at (x, y) on the canvas, with its image.
  template <class T>
  static T* Control(Canvas* canvas, const std::string& name, Vector2 centre, Vector2 size = {200, 100}) {
    GameObject* go = GameObject::Create(name);
    // Keeping the local pose lets the control take on the canvas's place and scale: the default
    // 200 x 100 units become 0.2 m by 0.1 m.
    go->transform().SetParent(&canvas->transform(), false);
    auto* image = go->AddComponent<Image>();
    auto* rect = go->GetComponent<RectTransform>();
    rect->anchoredPosition = centre;
    rect->sizeDelta = size;
    T* control = go->AddComponent<T>();
    // The control's own image is both what the ray meets and what the selection colours tint.
    control->targetGraphic = Ref<Graphic>(image);
    return control;
  }
  // Points the right controller from its place at a world point; the pose applies next frame.
  static void AimAt(Vector3 world) {
    XRInputSubsystem& input = XRInputSubsystem::Current();
    // The pending pose is read because it is the one the next frame applies; aiming from an older
    // position would miss if the hand had been moved since.
    Vector3 from = input.pending(XRNode::RightHand).position;
    input.SetPose(XRNode::RightHand, from, Quaternion::LookRotation(world - from));
  }
  static Vector3 CentreOf(Component* c) { return c->GetComponent<RectTransform>()->worldCenter(); }
  // Runs the frame itself, so the press or release has been handled when it returns.
  void Trigger(bool down) {
    XRInputSubsystem::Current().SetControl(XRNode::RightHand, XRControl::Trigger, down ? 1.0f : 0.0f);
    player_->Step();
  }
  // Takes two frames, one for the press and one for the release.
  void Click() {
    Trigger(true);
    Trigger(false);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
  Canvas* board_ = nullptr;
};

TEST_F(XRPointing, PointingAtAButtonAndPullingTheTriggerClicksIt) {
  auto* button = Control<Button>(board_, "Go", {-200, 100});
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  AimAt(CentreOf(button));
  player_->Step();
  EXPECT_TRUE(button->isPointerInside());
  EXPECT_TRUE(EventSystem::current()->IsHovered(button->gameObject()));
  EXPECT_EQ(button->currentSelectionState(), Selectable::SelectionState::Highlighted);
  EXPECT_EQ(button->targetGraphic->tintColor, button->colors.highlightedColor);

  Trigger(true);
  EXPECT_EQ(button->currentSelectionState(), Selectable::SelectionState::Pressed);
  EXPECT_EQ(clicks, 0) << "a click is a press and a release";
  Trigger(false);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(EventSystem::current()->lastClicked.get(), &button->gameObject());

  // The reticle of the near-far line sits where the ray meets the board.
  auto* visual = FindObjectOfType<NearFarInteractor>()->GetComponent<XRInteractorLineVisual>();
  GameObject* reticle = GameObject::Create("Reticle");
  // Starts switched off, so finding it active later proves that the line visual turned it on.
  reticle->SetActive(false);
  visual->reticle = Ref<GameObject>(reticle);
  player_->Step();
  EXPECT_TRUE(reticle->activeSelf());
  // The board lies in the plane z = 2, so that is where the ray ends.
  EXPECT_NEAR(reticle->transform().position().z, 2.0f, 0.01f);
  AimAt({0, 5, -2});  // away: nothing hit
  player_->RunFrames(2);
  EXPECT_FALSE(reticle->activeSelf());
  EXPECT_FALSE(button->isPointerInside());
  // The pointer has left the button, so a full press and release must not add a click.
  Click();
  EXPECT_EQ(clicks, 1);
}

TEST_F(XRPointing, TheNearestOfCanvasAndColliderWinsAndSwitchedOffOnesAreSkipped) {
  auto* button = Control<Button>(board_, "Go", {0, 0});
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  // A wall between the hand and the board.
  GameObject* wall = GameObject::Create("Wall");
  // The wall is 0.1 thick, so its front is at z = 1.45, before the board at 2; its 2 x 2 m face
  // covers the line of aim.
  wall->transform().set_position({0, 1.6f, 1.5f});
  auto* collider = wall->AddComponent<BoxCollider>();
  collider->size = {2, 2, 0.1f};
  AimAt(CentreOf(button));
  player_->Step();
  Click();
  EXPECT_EQ(clicks, 0) << "the wall is nearer";
  RaycastHit hit;
  // The 3D hit is read to show that the wall itself stopped the ray, not merely that the click
  // failed.
  ASSERT_TRUE(FindObjectOfType<NearFarInteractor>()->TryGetCurrent3DRaycastHit(hit));
  EXPECT_EQ(hit.collider.get(), collider);

  collider->set_enabled(false);
  player_->Step();
  Click();
  EXPECT_EQ(clicks, 1) << "a switched-off collider lets the ray through";

  collider->set_enabled(true);
  wall->transform().set_position({0, 1.6f, 2.5f});  // now behind the board
  player_->Step();
  Click();
  EXPECT_EQ(clicks, 2) << "the board is nearer";
}

TEST_F(XRPointing, CanvasGroupsDecideWhatIsHitAndUsable) {
  auto* button = Control<Button>(board_, "Go", {0, 0});
  int front = 0, back = 0;
  button->onClick.AddListener([&] { ++front; });
  Canvas* behind = MakeCanvas("Behind", {0, 1.6f, 2.5f});
  // Half a metre further back a slanted ray lands off centre, so this button is made large enough,
  // 0.6 m by 0.4 m, to be met all the same.
  auto* backButton = Control<Button>(behind, "Back", {0, 0}, {600, 400});
  backButton->onClick.AddListener([&] { ++back; });
  auto* group = board_->gameObject().AddComponent<CanvasGroup>();
  AimAt(CentreOf(button));

  // Such a group disables its controls but still takes the ray, so neither button may count a
  // click.
  group->interactable = false;
  player_->Step();
  Click();
  EXPECT_EQ(front, 0) << "a non-interactable group's button does not click";
  EXPECT_EQ(back, 0) << "and still stops the ray";
  EXPECT_EQ(button->currentSelectionState(), Selectable::SelectionState::Disabled);
  EXPECT_FALSE(IsClickable(&button->gameObject()));

  group->interactable = true;
  // Now the group's controls are usable again but invisible to the ray, so the count has to rise
  // on the button behind.
  group->blocksRaycasts = false;
  player_->Step();
  Click();
  EXPECT_EQ(front, 0);
  EXPECT_EQ(back, 1) << "a group that lets rays through: the button behind takes the click";
}

// The graphics a ray may meet are kept while the object tree stands still; what changes
// without touching the tree must still reach the very next frame.
TEST_F(XRPointing, ChangesThatLeaveTheTreeAloneReachTheNextRay) {
  auto* button = Control<Button>(board_, "Go", {0, 0});
  auto* image = button->GetComponent<Image>();
  AimAt(CentreOf(button));
  player_->Step();
  // The second frame runs with nothing changed, so the kept list of graphics is in use before the
  // first edit.
  player_->Step();
  ASSERT_TRUE(button->isPointerInside());

  struct Case {
    const char* what;
    // The cases share one scene, so each undo has to restore it for the next.
    std::function<void()> change, undo;
  };
  const std::vector<Case> cases = {
      {"the image is no ray target", [&] { image->raycastTarget = false; }, [&] { image->raycastTarget = true; }},
      {"the image is switched off", [&] { image->set_enabled(false); }, [&] { image->set_enabled(true); }},
      {"the board moved away", [&] { board_->transform().set_position({0, 1.6f, -2}); },
       [&] { board_->transform().set_position({0, 1.6f, 2}); }},
  };
  for (const Case& c : cases) {
    c.change();
    player_->Step();
    EXPECT_FALSE(button->isPointerInside()) << c.what;
    c.undo();
    player_->Step();
    EXPECT_TRUE(button->isPointerInside()) << c.what << ", undone";
  }

  // A group added to an unchanged board, then told to let rays through.
  auto* group = button->gameObject().AddComponent<CanvasGroup>();
  // Adding the group alone must change nothing; the ray is lost only when blocksRaycasts goes off.
  player_->Step();
  EXPECT_TRUE(button->isPointerInside());
  group->blocksRaycasts = false;
  player_->Step();
  EXPECT_FALSE(button->isPointerInside()) << "a group that lets rays through";
}

TEST_F(XRPointing, TogglesSlidersDropdownsAndInputFieldsReactToTheRay) {
  auto* toggle = Control<Toggle>(board_, "Toggle", {-350, 200});
  auto* slider = Control<Slider>(board_, "Slider", {0, 200}, {400, 60});
  auto* dropdown = Control<Dropdown>(board_, "Dropdown", {-350, -50});
  dropdown->AddOptions({"Red", "Green", "Blue"});
  auto* field = Control<InputField>(board_, "Field", {300, -50}, {300, 80});
  GameObject* label = GameObject::Create("Text");
  label->transform().SetParent(&field->transform(), false);
  field->textComponent = Ref<Text>(label->AddComponent<Text>());
  // Low enough for the typing below to run into it.
  field->characterLimit = 6;

  AimAt(CentreOf(toggle));
  player_->Step();
  Click();
  EXPECT_TRUE(toggle->isOn());

  // Press at the slider's left quarter, drag to its right end.
  auto* sliderRect = slider->GetComponent<RectTransform>();
  Matrix4x4 m = sliderRect->localToWorldMatrix();
  // The slider is 400 units wide and runs from -200 to 200 around its centre, so -100 is a quarter
  // of the way: (-100 + 200) / 400 = 0.25.
  AimAt(m.MultiplyPoint({-100, 0, 0}));
  player_->Step();
  Trigger(true);
  EXPECT_NEAR(slider->value(), 0.25f, 0.02f);
  // The trigger is still held, so the slider keeps following the ray although 300 lies 100 units
  // beyond its right end.
  AimAt(m.MultiplyPoint({300, 0, 0}));  // past the end: clamped
  player_->Step();
  Trigger(false);
  EXPECT_FLOAT_EQ(slider->value(), 1.0f);

  AimAt(CentreOf(dropdown));
  player_->Step();
  Click();
  ASSERT_TRUE(dropdown->IsExpanded());
  // No option has this index, so the listener must have run for the value to become 2.
  int picked = -1;
  dropdown->onValueChanged.AddListener([&](int v) { picked = v; });
  // The list can be read only while the dropdown is open, hence the ASSERT before. Child 2 is the
  // third option, counting from zero.
  Transform* blue = dropdown->list()->transform().GetChild(2);
  AimAt(blue->GetComponent<RectTransform>()->worldCenter());
  player_->Step();
  Click();
  EXPECT_EQ(picked, 2);
  EXPECT_FALSE(dropdown->IsExpanded());

  AimAt(CentreOf(field));
  player_->Step();
  Click();
  ASSERT_TRUE(field->isFocused());
  InputState& keys = InputState::Of(*player_);
  keys.QueueText("ab\xE2\x86\x92");  // "ab→"
  player_->Step();
  // The arrow is one character but three bytes in UTF-8. One Backspace must remove all three;
  // taking a single byte would leave broken text instead of "ab".
  keys.QueueKey(KeyCode::Backspace, true);
  keys.QueueKey(KeyCode::Backspace, false);
  player_->RunFrames(2);
  EXPECT_EQ(field->text(), "ab");
  // "ab" and these six would make eight characters; the limit keeps the first four, and "gh" is
  // dropped.
  keys.QueueText("cdefgh");
  player_->Step();
  EXPECT_EQ(field->text(), "abcdef") << "at most six characters";
  // The label has to show the same text that the field holds.
  EXPECT_EQ(field->textComponent->text, "abcdef");
  std::string ended;
  field->onEndEdit.AddListener([&](const std::string& t) { ended = t; });
  keys.QueueKey(KeyCode::Return, true);
  keys.QueueKey(KeyCode::Return, false);
  player_->RunFrames(2);
  EXPECT_EQ(ended, "abcdef");
  EXPECT_FALSE(field->isFocused());
  keys.QueueText("zz");
  player_->Step();
  EXPECT_EQ(field->text(), "abcdef") << "typing goes nowhere once the edit ended";
}

TEST_F(XRPointing, TheMouseClicksScreenCanvasesThroughTheStandaloneModule) {
  GameObject* es = &EventSystem::current()->gameObject();
  // Switched off so that the standalone module alone drives the event system in this test.
  es->GetComponent<XRUIInputModule>()->set_enabled(false);
  es->AddComponent<StandaloneInputModule>();
  GameObject* hud = GameObject::Create("Hud");
  hud->AddComponent<Canvas>()->renderMode = RenderMode::ScreenSpaceOverlay;
  hud->AddComponent<GraphicRaycaster>();
  auto* button = Control<Button>(hud->GetComponent<Canvas>(), "Ok", {0, 0});
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  InputState& mouse = InputState::Of(*player_);
  mouse.QueueMousePosition({640, 360});  // the screen's centre, where the overlay's centre is
  mouse.QueueMouseButton(0, true);
  mouse.QueueMouseButton(0, false);  // handed over together: still a press, then a release
  // The queued press and release are spread over two frames: after this one the button is held,
  // and the click comes with the next.
  player_->Step();
  EXPECT_TRUE(button->isPointerDown());
  player_->Step();
  EXPECT_EQ(clicks, 1);
  mouse.QueueMousePosition({10, 10});
  mouse.QueueMouseButton(0, true);
  mouse.QueueMouseButton(0, false);
  player_->RunFrames(2);
  EXPECT_EQ(clicks, 1) << "outside the button";
}

}  // namespace
