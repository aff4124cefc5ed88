// The ray click bridge: which button a ray picks, the colliders it gives buttons, its cooldowns,
// and that a press clicks once although the UI pointer releases the same button.
#include <gtest/gtest.h>

#include <functional>

#include "app/lobby/TarvelLobbyUiClickBridge.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRRig.h"
#include "platform/xr/XRRigBuilder.h"
#include "tests/app/lobby/LobbyFixture.h"
#include "tests/support/TestPlayer.h"

using engine::GameObject;
using engine::Vector3;
using engine::ui::Button;
using Tarvel::UI::TarvelLobbyUiClickBridge;

namespace {

// A world-space canvas `name` facing the origin at z metres, 1 mm a unit.
GameObject* Canvas(const std::string& name, float z) {
  GameObject* go = GameObject::Create(name);
  auto* canvas = go->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  go->GetComponent<engine::ui::RectTransform>()->sizeDelta = {1000, 1000};
  go->transform().set_position({0, 1.5f, z});
  go->transform().set_localScale(Vector3::one() * 0.001f);
  return go;
}

Button* ButtonOn(GameObject& parent, const std::string& name, engine::Vector2 size, std::vector<int>* clicks = nullptr) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  auto* rect = go->AddComponent<engine::ui::RectTransform>();
  rect->sizeDelta = size;
  auto* image = go->AddComponent<engine::ui::Image>();
  image->color = {0.2f, 0.3f, 0.4f, 1};
  auto* button = go->AddComponent<Button>();
  button->targetGraphic = engine::Ref<engine::ui::Graphic>(image);
  if (clicks) button->onClick.AddListener([clicks] { clicks->push_back(1); });
  return button;
}

struct ClickBridgeScene : ::testing::Test {
  std::unique_ptr<engine::Player> player;
  engine::Ref<TarvelLobbyUiClickBridge> bridge;
  std::vector<int> taskClicks, showClicks, bigClicks, strayClicks;

  void SetUp() override {
    auto o = testing_support::TestOptions("click");
    o.scenes.emplace_back("Test", [this] {
      engine::xr::CreateXRRig();
      GameObject* card = Canvas("TQ_Task_check", 2);
      ButtonOn(*card, "Done", {30, 200}, &taskClicks);
      GameObject* show = Canvas("TQ_LobbyShowBtn", 3);
      Button* big = ButtonOn(*show, "Big", {400, 400}, &bigClicks);
      ButtonOn(big->gameObject(), "Small", {5, 5}, &showClicks);
      GameObject* stray = Canvas("SomeoneElsesBoard", 4);
      stray->transform().set_position({2, 1.5f, 4});
      ButtonOn(*stray, "Stray", {200, 200}, &strayClicks);
      bridge = engine::Ref(GameObject::Create("Bridge")->AddComponent<TarvelLobbyUiClickBridge>());
    });
    o.firstScene = "Test";
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    player->RunFrames(2);
  }
  void TearDown() override {
    auto dir = player->dataDir();
    player.reset();
    std::filesystem::remove_all(dir);
  }
  std::string NameAlong(Vector3 origin, Vector3 dir) {
    engine::PlayerScope s(*player);
    Button* b = TarvelLobbyUiClickBridge::BestButtonAlongRay(origin, dir, 10);
    return b ? b->gameObject().name() : "none";
  }
  Vector3 BoxSize(const std::string& path) {
    engine::PlayerScope s(*player);
    return GameObject::Find(path)->GetComponent<engine::BoxCollider>()->size;
  }
};

TEST_F(ClickBridgeScene, CollidersFitTheButtonsAndRaysPickOnlyLobbyButtonsTheSmallerFaceFirst) {
  // A thin task-card button gets the card's width; a tiny board button at least 8 x 8 units.
  EXPECT_EQ(BoxSize("TQ_Task_check/Done"), Vector3(745, 115, 80));
  EXPECT_EQ(BoxSize("TQ_LobbyShowBtn/Big/Small"), Vector3(8, 8, 24));
  EXPECT_EQ(BoxSize("TQ_LobbyShowBtn/Big"), Vector3(400, 400, 24));
  EXPECT_EQ(player->FindGameObject("SomeoneElsesBoard/Stray", false)->GetComponent<engine::BoxCollider>(), nullptr);

  struct Case {
    const char* name;
    Vector3 origin, dir;
    const char* expected;
  };
  const Case cases[] = {
      {"through the card", {0, 1.5f, 0}, {0, 0, 1}, "Done"},
      // The small button lies on the big one (within 2 cm): the smaller face wins.
      {"onto the small button", {0, 1.5f, 2.5f}, {0, 0, 1}, "Small"},
      {"beside it onto the big one", {0.1f, 1.5f, 2.5f}, {0, 0, 1}, "Big"},
      {"a board that is not the lobby's", {2, 1.5f, 3.5f}, {0, 0, 1}, "none"},
      {"nothing", {0, 1.5f, 0}, {0, 0, -1}, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameAlong(c.origin, c.dir), c.expected) << c.name;
}

TEST_F(ClickBridgeScene, PhoneTapsAndTheConfirmFireWithTheirCooldownAndOnlyWhatIsThere) {
  engine::PlayerScope s(*player);
  EXPECT_TRUE(TarvelLobbyUiClickBridge::PressScreenRay({0, 1.5f, 2.5f}, {0, 0, 1}));
  EXPECT_TRUE(TarvelLobbyUiClickBridge::PressScreenRay({0, 1.5f, 2.5f}, {0, 0, 1}));  // inside 0.12 s: dropped
  EXPECT_EQ(showClicks.size(), 1u);
  player->RunFrames(10);  // 0.14 s
  EXPECT_TRUE(TarvelLobbyUiClickBridge::PressScreenRay({0, 1.5f, 2.5f}, {0, 0, 1}));
  EXPECT_EQ(showClicks.size(), 2u);
  EXPECT_FALSE(TarvelLobbyUiClickBridge::PressScreenRay({2, 1.5f, 3.5f}, {0, 0, 1}));  // not a lobby button
  EXPECT_TRUE(strayClicks.empty());
  // A tap reaches 40 m; a controller's ray 10.
  player->RunFrames(10);
  EXPECT_TRUE(TarvelLobbyUiClickBridge::PressScreenRay({0, 1.5f, -30}, {0, 0, 1}));
  EXPECT_EQ(NameAlong({0, 1.5f, -30}, {0, 0, 1}), "none");

  player->RunFrames(10);
  EXPECT_TRUE(TarvelLobbyUiClickBridge::PressTaskButton());
  EXPECT_EQ(taskClicks.size(), 2u);  // the 40 m tap hit the card, then the confirm
  engine::Object::Destroy(player->FindGameObject("TQ_Task_check", false));
  player->RunFrames(12);
  EXPECT_FALSE(TarvelLobbyUiClickBridge::PressTaskButton());
  EXPECT_EQ(taskClicks.size(), 2u);
}

TEST_F(ClickBridgeScene, AScanFindsButtonsMadeRenamedSwitchedOnOrDestroyedSinceTheLastOne) {
  engine::PlayerScope s(*player);
  auto names = [this] {
    std::string out;
    for (Button* b : bridge->Buttons()) out += (out.empty() ? "" : " ") + b->gameObject().name();
    return out;
  };
  auto find = [this](const char* path) { return player->FindGameObject(path, true); };
  struct Step {
    const char* change;
    std::function<void()> apply;
    const char* expected;
  };
  const Step steps[] = {
      {"nothing", [] {}, "Big Small Done"},
      {"a button made on a card", [&] { ButtonOn(*find("TQ_Task_check"), "Later", {100, 100}); }, "Big Small Done Later"},
      {"a board renamed into a card", [&] { find("SomeoneElsesBoard")->set_name("TQ_Task_stray"); },
       "Big Small Done Later Stray"},
      {"a card made switched off",
       [&] {
         GameObject* off = Canvas("TQ_Task_off", 5);
         ButtonOn(*off, "Off", {100, 100});
         off->SetActive(false);
       },
       "Big Small Done Later Stray"},
      {"that card switched on", [&] { find("TQ_Task_off")->SetActive(true); }, "Big Small Done Later Stray Off"},
      {"a card renamed away", [&] { find("TQ_Task_stray")->set_name("Elsewhere"); }, "Big Small Done Later Off"},
      {"a button destroyed", [&] { engine::Object::Destroy(find("TQ_LobbyShowBtn/Big/Small")); }, "Big Done Later Off"},
  };
  for (const Step& step : steps) {
    step.apply();
    player->RunFrames(1);
    TarvelLobbyUiClickBridge::Poke();
    EXPECT_EQ(names(), step.expected) << step.change;
  }
  // The button made after the first scan is clickable by a ray like the others.
  EXPECT_NE(find("TQ_Task_check/Later")->GetComponent<engine::BoxCollider>(), nullptr);
}

TEST_F(ClickBridgeScene, TheButtonUnderTheRayLightsUpAndGetsItsOwnColourBack) {
  auto& xr = engine::xr::XRInputSubsystem::Of(*player);
  auto big = [&] {
    engine::PlayerScope s(*player);
    return GameObject::Find("TQ_LobbyShowBtn/Big")->GetComponent<engine::ui::Image>()->color;
  };
  const engine::Color own = big();
  xr.SetPose(engine::xr::XRNode::RightHand, {0.1f, 1.5f, 2.5f}, engine::Quaternion::identity());
  player->RunFrames(2);
  EXPECT_EQ(bridge->Lit()->gameObject().name(), "Big");
  EXPECT_NEAR(big().r, 0.6f, 1e-5);
  EXPECT_NEAR(big().b, 0.7f, 1e-5);
  EXPECT_EQ(big().a, 1);
  {
    engine::PlayerScope s(*player);
    TarvelLobbyUiClickBridge::Poke();  // a scan while it is lit keeps its own colour for later
  }
  player->RunFrames(40);
  xr.SetPose(engine::xr::XRNode::RightHand, {0.1f, 1.5f, 2.5f}, engine::Quaternion::Euler(-90, 0, 0));  // up, at nothing
  player->RunFrames(2);
  EXPECT_EQ(bridge->Lit(), nullptr);
  EXPECT_EQ(big(), own);
  EXPECT_TRUE(bigClicks.empty());
}

// What the bridge keeps between frames (the interactors and the rig, the button each collider
// leads to, each button's collider and rectangle) follows every change: the button lit under a
// resting hand is the one the scene now offers.
TEST_F(ClickBridgeScene, TheLitButtonFollowsEveryChangeOfWhatTheRaysCanReach) {
  auto& xr = engine::xr::XRInputSubsystem::Of(*player);
  xr.SetPose(engine::xr::XRNode::RightHand, {0.1f, 1.5f, 2.5f}, engine::Quaternion::identity());
  auto find = [this](const char* path) { return player->FindGameObject(path, true); };
  auto rig = [] { return engine::FindObjectOfType<engine::xr::XROrigin>(true); };
  struct Step {
    const char* change;
    std::function<void()> apply;
    const char* lit;
  };
  const Step steps[] = {
      {"nothing", [] {}, "Big"},
      {"the chip renamed away from the lobby", [&] { find("TQ_LobbyShowBtn")->set_name("Elsewhere"); }, "none"},
      {"and back", [&] { find("Elsewhere")->set_name("TQ_LobbyShowBtn"); }, "Big"},
      {"the rig raised by a metre", [&] { rig()->transform().set_position({0, 1, 0}); }, "none"},
      {"the rig switched off", [&] { rig()->set_enabled(false); }, "Big"},
      {"the rig switched on", [&] { rig()->set_enabled(true); }, "none"},
      {"the rig lowered", [&] { rig()->transform().set_position({0, 0, 0}); }, "Big"},
      {"the button shrunk under the ray",
       [&] { find("TQ_LobbyShowBtn/Big")->GetComponent<engine::ui::RectTransform>()->sizeDelta = {100, 100}; }, "none"},
      {"and grown back",
       [&] { find("TQ_LobbyShowBtn/Big")->GetComponent<engine::ui::RectTransform>()->sizeDelta = {400, 400}; }, "Big"},
      {"its collider destroyed", [&] { engine::Object::Destroy(find("TQ_LobbyShowBtn/Big")->GetComponent<engine::BoxCollider>()); },
       "Big"},
  };
  for (const Step& step : steps) {
    {
      engine::PlayerScope s(*player);
      step.apply();
    }
    player->RunFrames(1);
    {
      engine::PlayerScope s(*player);
      TarvelLobbyUiClickBridge::Poke();  // the scan the bridge makes at least every 0.5 s
    }
    player->RunFrames(2);
    Button* lit = bridge->Lit();
    EXPECT_EQ(lit ? lit->gameObject().name() : "none", step.lit) << step.change;
  }
}

struct ClickBridgeOnBoard : LobbyFixture {};

TEST_F(ClickBridgeOnBoard, APressClicksOnceAndTheCooldownDropsOnlyTheBridgesSecondFire) {
  LobbyApp& a = Add("Ann");
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  Click(a, std::string(kPanel) + "PageDynamic/WorkplaceCodeBtn");
  Click(a, std::string(kPanel) + "PageKeypad/Key_A");
  // The ray fired the key at the trigger's rising edge; the UI pointer's release did not add another.
  EXPECT_EQ(BoardOf(a)->WorkplaceCodeValue(), "A");
  EXPECT_EQ(In(a, [] { return engine::ui::EventSystem::current()->lastClicked->name(); }), "Key_A");

  // A second press 0.08 s after the first: the bridge drops it, the UI pointer still clicks it on release.
  Press(a, std::string(kPanel) + "PageKeypad/Key_B");
  Press(a, std::string(kPanel) + "PageKeypad/Key_C");
  EXPECT_EQ(BoardOf(a)->WorkplaceCodeValue(), "ABC");
  EXPECT_EQ(LogCount(a, "FIRE via=TriggerDown \xE2\x86\x92 Key_B"), 1u);
  EXPECT_EQ(LogCount(a, "FIRE via=TriggerDown \xE2\x86\x92 Key_C"), 0u);
}

TEST_F(ClickBridgeOnBoard, TheHandThatPullsItsTriggerPressesWhatItPointsAt) {
  LobbyApp& a = Add("Ann");
  Click(a, std::string(kPanel) + "PageModes/DynBtn");
  // The resting left hand's ray lies on HOST SESSION; the right one is aimed at JOIN WORKPLACE.
  Click(a, std::string(kPanel) + "PageDynamic/JoinBtn");
  EXPECT_EQ(Status(a), "Keypad \xE2\x80\x94 type workplace code \xC2\xB7 DONE");  // JOIN without a code opens the keypad
  EXPECT_FALSE(Logged(a, "HOST clicked"));
}

}  // namespace
