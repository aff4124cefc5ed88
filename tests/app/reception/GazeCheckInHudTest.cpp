/*
 * Checks how TarvelGazeCheckInHud takes over a login board, keeps it in front of the head and
 * swaps it for a small chip while it is hidden. The fixture boots a scene with nothing but a head
 * camera and keeps a player scope open for the whole test, so the bodies can create and read
 * objects directly. Each test builds its own board, calls Ensure and then runs frames, since
 * taking over and following happen frame by frame. Expected places are worked out from the head's
 * pose and the frame's delta time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/reception/TarvelGazeCheckInHud.h"
#include "platform/core/Clock.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;
using Tarvel::UI::TarvelGazeCheckInHud;

// Compares axis by axis, so a failure names the axis. Callers loosen the tolerance where a
// followed object has had time to settle, because a lerp approaches its target without quite
// reaching it.
void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// "Login" with a head camera (no XR rig: the main camera is the head) and the component.
struct GazeHud : ::testing::Test {
  std::unique_ptr<engine::Player> player;
  std::optional<engine::PlayerScope> scope;
  std::filesystem::path dir;

  void SetUp() override {
    auto o = testing_support::TestOptions("gaze-hud");
    // The folder is noted before the options are moved into the player, as TearDown needs it.
    dir = o.dataDir;
    o.firstScene = "Login";
    o.scenes.emplace_back("Login", [] {
      GameObject* head = GameObject::Create("Main Camera");
      head->tag = "MainCamera";
      head->AddComponent<engine::Camera>();
      head->transform().set_position({0, 1.6f, 0});
    });
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    scope.emplace(*player);
  }
  void TearDown() override {
    // The scope refers to the player and has to end before it; the folder goes last, when no
    // player is using it.
    scope.reset();
    player.reset();
    std::filesystem::remove_all(dir);
  }
  static engine::Transform& Head() { return engine::Camera::main()->transform(); }
  // A board as the reception makes it: panel, status and subtitle, 1100 x 640 units.
  static GameObject* MakeBoard() {
    GameObject* board = GameObject::Create("LoginCanvas");
    board->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
    board->GetComponent<engine::ui::RectTransform>()->sizeDelta = {1100, 640};
    // At this scale the board is 1100 x 0.00135 = 1.485 m wide. The HUD is expected to set 0.0015,
    // or 1.65 m, so the change of scale shows that it took the board over.
    board->transform().set_localScale(Vector3::one() * 0.00135f);
    for (const char* name : {"PanelBg", "StatusText"}) {
      GameObject* child = GameObject::Create(name);
      child->transform().SetParent(&board->transform(), false);
      if (std::string(name) == "PanelBg")
        child->AddComponent<engine::ui::Image>();
      else
        child->AddComponent<engine::ui::Text>();
    }
    return board;
  }
  // Counts direct children by name, because Find would return the first match and hide a
  // duplicated button.
  static std::size_t Children(GameObject& go, const std::string& name) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < go.transform().childCount(); ++i)
      n += go.transform().GetChild(i)->gameObject().name() == name;
    return n;
  }
};

TEST_F(GazeHud, DoesNothingUntilTheBoardExistsThenTakesItOverOnce) {
  TarvelGazeCheckInHud::Ensure();
  TarvelGazeCheckInHud::Ensure();
  EXPECT_EQ(engine::FindObjectsOfType<TarvelGazeCheckInHud>().size(), 1u);
  player->RunFrames(3);
  EXPECT_FALSE(TarvelGazeCheckInHud::Instance()->board());

  GameObject* board = MakeBoard();
  player->RunFrames(1);
  EXPECT_EQ(TarvelGazeCheckInHud::Instance()->board(), board);
  EXPECT_FLOAT_EQ(board->transform().localScale().y, 0.0015f);
  // The background and the status text stop being ray targets, so they cannot catch a press meant
  // for the buttons.
  EXPECT_FALSE(board->transform().Find("PanelBg")->gameObject().GetComponent<engine::ui::Image>()->raycastTarget);
  EXPECT_FALSE(board->transform().Find("StatusText")->gameObject().GetComponent<engine::ui::Text>()->raycastTarget);
  EXPECT_EQ(Children(*board, "ExitAppBtn"), 1u);
  EXPECT_EQ(Children(*board, "HideBoardBtn"), 1u);
  auto* exitRect = board->transform().Find("ExitAppBtn")->gameObject().GetComponent<engine::ui::RectTransform>();
  // Anchors are fractions of the board, so these span 0.26 x 1100 = 286 by 0.10 x 640 = 64 units
  // in the lower left corner.
  EXPECT_EQ(exitRect->anchorMin, (engine::Vector2{0.02f, 0.02f}));
  EXPECT_EQ(exitRect->anchorMax, (engine::Vector2{0.28f, 0.12f}));

  // A later component finds the board wired and adds no second pair.
  engine::Object::Destroy(&TarvelGazeCheckInHud::Instance()->gameObject());
  // Lets the destroyed component go before Ensure is called again, so that a new one has to be
  // made and meets a board that already has its buttons.
  player->RunFrames(1);
  TarvelGazeCheckInHud::Ensure();
  player->RunFrames(2);
  EXPECT_EQ(Children(*board, "HideBoardBtn"), 1u);
  EXPECT_EQ(Children(*board, "ExitAppBtn"), 1u);
}

TEST_F(GazeHud, TheBoardFollowsTheLevelGazeByTheLerpOfScaledTimeTurningWithTheYawOnly) {
  GameObject* board = MakeBoard();
  TarvelGazeCheckInHud::Ensure();
  // Looking right and 30° down: the board stays at eye level along the level gaze.
  Head().set_rotation(Quaternion::Euler(30, 90, 0));
  // Comes to (1.55, 1.55, 0): 1.55 m ahead along the level gaze and 5 cm below the eyes. The 30
  // degrees of downward tilt do not enter into it.
  const Vector3 target = Vector3{0, 1.6f, 0} + Vector3{1, 0, 0} * 1.55f + Vector3{0, -0.05f, 0};
  // The first frame takes the board over; only the second is a plain following step that can be
  // compared with the lerp.
  player->RunFrames(1);
  const Vector3 before = board->transform().position();
  player->RunFrames(1);
  const float fraction = static_cast<float>(engine::Time::deltaTime()) * 4;
  ExpectNear(board->transform().position(), Vector3::Lerp(before, target, fraction));
  ExpectNear(board->transform().forward(), {1, 0, 0});

  // With time stopped the delta is 0, so the lerp fraction is 0 and the board must stay where it
  // is.
  engine::Time::set_timeScale(0);
  const Vector3 held = board->transform().position();
  player->RunFrames(10);
  ExpectNear(board->transform().position(), held);
  engine::Time::set_timeScale(1);
  player->RunFrames(72 * 4);
  ExpectNear(board->transform().position(), target, 1e-3f);

  // Almost straight down: the full forward, so the board drops below the head.
  Head().set_rotation(Quaternion::Euler(89.9f, 0, 0));
  player->RunFrames(72 * 4);
  // Looking down, the target height is about 1.6 - 1.55 - 0.05 = 0, well under the limit of 0.1. A
  // board still kept level would be at 1.55.
  EXPECT_LT(board->transform().position().y, 1.6f - 1.5f);
}

TEST_F(GazeHud, WhileHiddenTheChipKeepsLowOnTheRightAndAHotspotShowsTheBoardAgain) {
  GameObject* board = MakeBoard();
  TarvelGazeCheckInHud::Ensure();
  player->RunFrames(1);
  auto* hud = TarvelGazeCheckInHud::Instance();
  // Hiding takes effect within the call: the board is off and the chip is on before another frame
  // runs.
  hud->SetVisible(false);
  EXPECT_FALSE(board->activeSelf());
  GameObject* chip = hud->showChip();
  ASSERT_TRUE(chip && chip->activeSelf());
  EXPECT_EQ(chip->name(), "TQ_ShowBoardChip");
  EXPECT_EQ(chip->GetComponent<engine::ui::Canvas>()->sortingOrder, 250);

  Head().set_rotation(Quaternion::Euler(0, -90, 0));  // looking left: right is +z
  // Comes to (-1.2, 1.25, 0.35): 1.2 m ahead, 0.35 m down and 0.35 m to the right.
  const Vector3 target = Vector3{0, 1.6f, 0} + Vector3{-1, 0, 0} * 1.2f - Vector3{0, 0.35f, 0} + Vector3{0, 0, 0.35f};
  const Vector3 before = chip->transform().position();
  player->RunFrames(1);
  ExpectNear(chip->transform().position(),
             Vector3::Lerp(before, target, static_cast<float>(engine::Time::deltaTime()) * 6));
  ExpectNear(chip->transform().forward(), {-1, 0, 0});
  // A hidden board must not go on following the head, so its place is noted here and compared
  // after two seconds of frames in which only the chip moves.
  const Vector3 boardHeld = board->transform().position();
  player->RunFrames(72 * 2);
  ExpectNear(chip->transform().position(), target, 1e-3f);
  ExpectNear(board->transform().position(), boardHeld);

  // Showing a message also undoes the hiding, without a call to SetVisible and without waiting for
  // a frame.
  hud->ShowHotspotMessage("Reception", "");
  EXPECT_TRUE(board->activeSelf());
  EXPECT_FALSE(chip->activeSelf());
  EXPECT_TRUE(hud->visible());
  EXPECT_EQ(board->transform().Find("StatusText")->gameObject().GetComponent<engine::ui::Text>()->text, "Reception")
      << "an empty status takes the title";
}

}  // namespace
