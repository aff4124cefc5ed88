// The script verbs that look, point, click, type and touch, run by `tarvel` itself against
// a scene of the test's: a board with a button and an input field ahead of the rig.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/Player.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/XRRigBuilder.h"
#include "player/lib/PlayerApp.h"
#include "tests/support/Files.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using testing_support::ReadAll;

namespace {

// Writes what reaches it into the log, where the test reads it.
class Witness : public Behaviour {
 protected:
  // The first test compares the places of these lines in the log, so the four words are part of
  // what it checks.
  void OnApplicationPause(bool paused) override { player().log().Info(paused ? "witness: paused" : "witness: resumed"); }
  void OnApplicationFocus(bool focused) override { player().log().Info(focused ? "witness: focused" : "witness: blurred"); }
};

// Adds a child whose centre and size are in the parent's own units. The parent's scale shrinks
// both: under the board's 0.001, a width of 300 becomes 0.3 in the world.
GameObject* Under(GameObject* parent, const std::string& name, Vector2 centre, Vector2 size) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent->transform(), false);
  auto* rect = go->AddComponent<ui::RectTransform>();
  rect->anchoredPosition = centre;
  rect->sizeDelta = size;
  return go;
}

// Runs when the app opens the scene "VerbTest". The names given here make up the paths that
// scripts and dumps use, such as Board/Ok, so renaming an object means changing the tests too.
void BuildVerbScene() {
  xr::CreateXRRig();
  GameObject* events = GameObject::Create("EventSystem");
  events->AddComponent<ui::EventSystem>();
  events->AddComponent<ui::XRUIInputModule>();
  GameObject::Create("Witness")->AddComponent<Witness>();

  // 1000 by 600 units at a scale of 0.001 give a board 1 wide and 0.6 high, centred 1.5 up and 2
  // ahead of the origin.
  GameObject* board = GameObject::Create("Board");
  board->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::WorldSpace;
  board->AddComponent<ui::TrackedDeviceGraphicRaycaster>();
  board->GetComponent<ui::RectTransform>()->sizeDelta = {1000, 600};
  board->transform().set_position({0, 1.5f, 2});
  board->transform().set_localScale({0.001f, 0.001f, 0.001f});

  // The three controls leave gaps between them, so a ray at the centre of one cannot land on
  // another: Ok covers x -400 to -100, Off x 150 to 350 at y 150 to 250, and Name x 50 to 450 at y
  // -150 to -50.
  GameObject* ok = Under(board, "Ok", {-250, 0}, {300, 150});
  auto* okImage = ok->AddComponent<ui::Image>();
  auto* button = ok->AddComponent<ui::Button>();
  button->targetGraphic = Ref<ui::Graphic>(okImage);
  button->onClick.AddListener([] { Player::Current().log().Info("witness: Ok pressed"); });

  // The image gives the ray something to hit while the button is not interactable, which makes the
  // case of a hit that cannot be clicked.
  GameObject* off = Under(board, "Off", {250, 200}, {200, 100});
  off->AddComponent<ui::Image>();
  off->AddComponent<ui::Button>()->interactable = false;

  GameObject* field = Under(board, "Name", {250, -100}, {400, 100});
  auto* fieldImage = field->AddComponent<ui::Image>();
  auto* input = field->AddComponent<ui::InputField>();
  input->targetGraphic = Ref<ui::Graphic>(fieldImage);
  // The label covers the whole field. With raycastTarget off, the ray goes to the field's own
  // image instead of stopping at the text.
  GameObject* label = Under(field, "Text", {0, 0}, {400, 100});
  auto* text = label->AddComponent<ui::Text>();
  text->raycastTarget = false;
  input->textComponent = Ref<ui::Text>(text);
  input->onEndEdit.AddListener([](const std::string& t) { Player::Current().log().Info("witness: name " + t); });
}

// Offers the scene to a run only if its first scene is "VerbTest"; runs that start elsewhere in
// the same process keep their options unchanged.
struct Installed {
  Installed() {
    tarvel_player::AddConfigureHook([](PlayerOptions& o, int, int) {
      if (o.firstScene != "VerbTest") return;
      o.scenes.emplace_back("VerbTest", BuildVerbScene);
    });
  }
};

// Plays one script to its end inside the constructor, in this process, so code, log and said are
// final once the object exists.
struct ScriptRun {
  std::filesystem::path dir = testing_support::FreshDir("verbs");
  int code = -1;
  std::string log;
  std::string said;  // on standard error
  explicit ScriptRun(const std::string& script) {
    // Built at the first ScriptRun only; a hook added for each run would list the scene several
    // times.
    static Installed once;
    // The unnamed stream closes at the end of the statement, so the whole script is on disk before
    // Run reads it.
    std::ofstream(dir / "script.txt") << script;
    tarvel_player::Settings s;
    std::string error;
    EXPECT_TRUE(tarvel_player::ParseArgs({"--headless", "--clock", "sim", "--first-scene", "VerbTest", "--data-dir",
                                          (dir / "data").string(), "--log", (dir / "log.txt").string(), "--script",
                                          (dir / "script.txt").string()},
                                         s, &error))
        << error;
    testing::internal::CaptureStderr();
    code = tarvel_player::Run(s);
    said = testing::internal::GetCapturedStderr();
    log = ReadAll(dir / "log.txt");
  }
  ~ScriptRun() { std::filesystem::remove_all(dir); }
  bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }
};

TEST(InputVerbs, PointAndClickPressTheButtonTypeAndKeyFillTheField) {
  // The bytes C3 B6 are ö in UTF-8, and the w after them is no hexadecimal digit, so it ends the
  // escape. The click on Board/Name has to come before type and key, which act on the field it
  // selects.
  ScriptRun run("wait 0.1\npoint Board/Ok\nwait 0.1\nclick Board/Ok\nclick Board/Name\n"
          "type Ada L\xC3\xB6we\nkey Backspace\nkey Return\npause on\nfocus off\nfocus on\npause off\nwait 0.1\nquit\n");
  EXPECT_EQ(run.code, 0) << run.log;
  EXPECT_TRUE(run.Logged("witness: Ok pressed"));
  EXPECT_TRUE(run.Logged("[tarvel] clicked Board/Ok"));
  EXPECT_TRUE(run.Logged("witness: name Ada L\xC3\xB6w")) << "typed, one character taken back, ended by Return";
  std::size_t paused = run.log.find("witness: paused"), blurred = run.log.find("witness: blurred"),
              focused = run.log.find("witness: focused"), resumed = run.log.find("witness: resumed");
  // Checking the last one is enough. A missing line gives npos, the largest value, which breaks
  // the chain of comparisons below in each of the first three places but would pass in the last.
  ASSERT_NE(resumed, std::string::npos);
  EXPECT_TRUE(paused < blurred && blurred < focused && focused < resumed) << "in the order given";
}

TEST(InputVerbs, ClickingWhatCannotBeClickedSaysWhatWasHitAndEndsWithCode3) {
  struct Case {
    const char* script;
    const char* says;
  };
  // No script here has a quit: the failing verb itself ends the run. The first two fail at the
  // ray, the others at looking up a name. Witness does exist, so its row gets past that look-up.
  for (const Case& c : {Case{"wait 0.1\nclick Board/Off\n", "nothing clickable hit: the ray hit 'Board/Off' (UI)"},
                        Case{"wait 0.1\nlook 180 0\nclick Witness\n", "nothing clickable hit: the ray hit nothing"},
                        Case{"click Board/Nowhere\n", "no active object 'Board/Nowhere'"},
                        Case{"key Hyper\n", "unknown key 'Hyper'"}}) {
    ScriptRun run(c.script);
    EXPECT_EQ(run.code, 3) << c.script;
    EXPECT_NE(run.said.find(c.says), std::string::npos) << run.said;
    EXPECT_FALSE(run.Logged("witness: Ok pressed"));
  }
}

TEST(InputVerbs, HeadAndLookMoveTheCameraAndDumpShowsTheHover) {
  // The dump paths are part of the script's text, so their folder is needed before ScriptRun makes
  // its own.
  auto dir = testing_support::FreshDir("verbs-dump");
  // The first three numbers of head are the position compared below. The later look 0 0 faces the
  // board again before pointing at it.
  std::string script = "head 0.5 1.2 -1 90 10\nwait 0.1\ndump " + (dir / "a.json").string() +
                       "\nlook 0 0\npoint Board/Ok\nwait 0.1\ndump " + (dir / "b.json").string() + "\nquit\n";
  ScriptRun run(script);
  ASSERT_EQ(run.code, 0) << run.log;
  auto a = nlohmann::json::parse(ReadAll(dir / "a.json"));
  auto b = nlohmann::json::parse(ReadAll(dir / "b.json"));
  for (auto& o : a["objects"])
    if (o["name"] == "Main Camera") {
      EXPECT_NEAR(o["position"][0].get<double>(), 0.5, 1e-4);
      EXPECT_NEAR(o["position"][1].get<double>(), 1.2, 1e-4);
      EXPECT_NEAR(o["position"][2].get<double>(), -1, 1e-4);
    }
  // Each flag starts as the opposite of what is expected, so an object absent from the dump fails
  // the test.
  bool hovered = false, interactable = false, offInteractable = true;
  for (auto& o : b["objects"]) {
    if (o["path"] == "Board/Ok") {
      hovered = o["hovered"].get<bool>();
      interactable = o["interactable"].get<bool>();
    }
    if (o["path"] == "Board/Off") offInteractable = o["interactable"].get<bool>();
  }
  EXPECT_TRUE(hovered);
  EXPECT_TRUE(interactable);
  EXPECT_FALSE(offInteractable);
  std::filesystem::remove_all(dir);
}

}  // namespace
