// The lobby board's self-test run against the real board: every check passes on the board as built,
// a fault put into the board shows up as a FAIL line, and the device routine writes its report into
// the data folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/lobby/TarvelLobbyButtonSim.h"
#include "platform/graphics/Camera.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRInput.h"
#include "tests/app/lobby/LobbyFixture.h"

using engine::GameObject;
using Tarvel::UI::TarvelLobbyButtonSim;

namespace {

// An empty component: a routine needs one to run on, and this one adds no behaviour of its own to
// the scene.
struct SimHost : engine::Behaviour {};

struct ButtonSimTest : LobbyFixture {
  std::string RunAll(LobbyApp& a) {
    return In(a, [] { return TarvelLobbyButtonSim::RunAll(); });
  }
  std::string Report(LobbyApp& a) { return testing_support::ReadAll(a.dataDir / TarvelLobbyButtonSim::DeviceReportFileName); }
  // Starts the device routine on a component of the scene and steps until its report is there.
  std::string RunDevice(LobbyApp& a, Board* board) {
    // A report left by an earlier run would satisfy the wait below at once, and its old text would
    // be returned. One test calls this twice, so the file has to go first.
    std::filesystem::remove(a.dataDir / TarvelLobbyButtonSim::DeviceReportFileName);
    In(a, [&] {
      auto* host = GameObject::Create("SimHost")->AddComponent<SimHost>();
      // The board may be null; the routine then writes a short report that says so.
      host->StartRoutine(TarvelLobbyButtonSim::RunOnDeviceRoutine(board));
    });
    // The report is written whole within a frame.
    EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(a.dataDir / TarvelLobbyButtonSim::DeviceReportFileName); },
                         2000));
    return Report(a);
  }
};

// Counts the places where `what` occurs. The search resumes one character after each hit, so
// overlapping matches count too: "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ButtonSimTest, EveryCheckPassesOnTheBoardAsBuiltAndNoCheckPressesExit) {
  LobbyApp& a = Add("Ann");
  const std::string report = RunAll(a);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test; the time after "time=" varies and is left out.
  EXPECT_EQ(report.rfind("Tarvel Lobby Button Sim\ntime=", 0), 0u) << report;
  EXPECT_NE(report.find("built page=Modes buttons_wired=ok"), std::string::npos);
  for (const char* header : {"--- targeting page=Modes activeButtons=7", "--- targeting page=Dynamic activeButtons=8",
                             "--- targeting page=Vod activeButtons=6", "--- targeting page=Live activeButtons=7",
                             "--- targeting page=Keypad activeButtons=40"})
    EXPECT_NE(report.find(header), std::string::npos) << header;
  EXPECT_NE(report.find("PASS Keypad/Key_Q: ray\xE2\x86\x92Key_Q"), std::string::npos);
  EXPECT_NE(report.find("PASS action Key_A \xE2\x86\x92 page=Keypad code=A"), std::string::npos);
  EXPECT_NE(report.find("PASS action KeyDone \xE2\x86\x92 page=Dynamic code=B"), std::string::npos);
  EXPECT_NE(report.find("PASS action KeypadCancel \xE2\x86\x92 page=Live"), std::string::npos);
  EXPECT_NE(report.find("PASS ExitBtn targeting (quit not invoked in sim)"), std::string::npos);
  EXPECT_EQ(report.find("FAIL "), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("RESULT PASS\nFAILS=0\n")) << report;
  // The first five terms are the active buttons in the page headers above, 68 together; with 11
  // and 1 the total is 80. The closing "RESULT PASS" is not counted, since a line break and not a
  // blank follows it. Adding a button to a page changes both its header and this sum.
  EXPECT_EQ(Count(report, "PASS "), 7u + 8u + 6u + 7u + 40u + 11u + 1u);
  // The exit button is only aimed at; pressing it would have asked the player to quit.
  EXPECT_FALSE(a.player->quitRequested());
}

TEST_F(ButtonSimTest, ButtonsMovedOntoEachOtherFailTheOverlapAndTheRayChecks) {
  LobbyApp& a = Add("Ann");
  In(a, [] {
    // VOD lies over DYNAMIC, half a button lower: the two overlap and one covers part of the other.
    auto* vod = GameObject::Find("TQ_LobbyOverlay/Panel/PageModes/VodBtn")->GetComponent<engine::ui::RectTransform>();
    vod->Stretch({0.08f, 0.45f}, {0.92f, 0.59f});
    // Lays the canvases out again so that the moved rectangle is in effect before the test
    // measures the buttons.
    engine::ui::Canvas::ForceUpdateCanvases();
  });
  const std::string report = RunAll(a);
  // Only the start of the line is compared, because the shared volume printed after the sign
  // depends on the layout.
  EXPECT_NE(report.find("FAIL Modes: overlap DynBtn\xC3\x97VodBtn vol\xE2\x89\x88"), std::string::npos) << report;
  EXPECT_NE(report.find("RESULT FAIL count="), std::string::npos);
  EXPECT_EQ(report.find("FAILS=0"), std::string::npos);
  // The other pages are unaffected.
  EXPECT_EQ(report.find("FAIL Keypad"), std::string::npos);
}

TEST_F(ButtonSimTest, WithoutACameraOrABoardTheTestMakesThemItself) {
  LobbyApp& a = Add("Ann", false);  // an empty scene: no camera, no board
  const std::string report = RunAll(a);
  In(a, [] {
    engine::Camera* camera = engine::Camera::main();
    // Inside the lambda an ASSERT leaves only the lambda, so the check of the report below still
    // runs.
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->gameObject().name(), "SimMainCamera");
    EXPECT_EQ(camera->transform().position(), (engine::Vector3{0, 1.4f, 0}));
    EXPECT_FLOAT_EQ(camera->nearClipPlane, 0.05f);
    EXPECT_FLOAT_EQ(camera->farClipPlane, 50);
  });
  EXPECT_TRUE(report.ends_with("RESULT PASS\nFAILS=0\n")) << report;
}

TEST_F(ButtonSimTest, SharedVolumeOfTwoBoxes) {
  using B = engine::Bounds;
  // The first pair shares half a unit on each axis: 0.5 * 0.5 * 0.5 = 0.125. Boxes that are apart
  // need each axis held at zero: the fourth-corner pair would otherwise give 1 - 3 = -2 per axis
  // and a product of -8.
  struct Case {
    B a, b;
    float volume;
  } cases[] = {
      {B::FromMinMax({0, 0, 0}, {1, 1, 1}), B::FromMinMax({0.5f, 0.5f, 0.5f}, {2, 2, 2}), 0.125f},
      {B::FromMinMax({0, 0, 0}, {1, 1, 1}), B::FromMinMax({1, 0, 0}, {2, 1, 1}), 0},    // touching faces
      {B::FromMinMax({0, 0, 0}, {1, 1, 1}), B::FromMinMax({3, 3, 3}, {4, 4, 4}), 0},    // apart
      {B::FromMinMax({0, 0, 0}, {2, 2, 2}), B::FromMinMax({0.5f, 0.5f, 0.5f}, {1, 1, 1}), 0.125f},  // inside
      {B::FromMinMax({0, 0, 0}, {1, 1, 1}), B::FromMinMax({0.5f, 0, 1}, {1.5f, 1, 2}), 0},  // an edge
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(TarvelLobbyButtonSim::IntersectVolume(c.a, c.b), c.volume, 1e-6f);
    // The shared volume must not depend on which box comes first, so each pair is tried both ways
    // round.
    EXPECT_NEAR(TarvelLobbyButtonSim::IntersectVolume(c.b, c.a), c.volume, 1e-6f);
  }
}

TEST_F(ButtonSimTest, TheDeviceReportGoesToTheDataFolderWithTheControllerRaysAndTheShowChip) {
  LobbyApp& a = Add("Ann");
  std::string report = RunDevice(a, BoardOf(a));
  EXPECT_EQ(report.rfind("Tarvel Lobby Button Sim (DEVICE)\ntime=", 0), 0u) << report;
  // The device report contains a complete run of the plain test, header included, which is why
  // both headings occur in it.
  EXPECT_NE(report.find("--- embedded camera/action sim ---\nTarvel Lobby Button Sim\n"), std::string::npos);
  // The literal is split after the arrow because a hex escape takes in every hex digit that
  // follows: the D of DynBtn would become part of \x92.
  EXPECT_NE(report.find("INFO DynBtn RightHand: ideal\xE2\x86\x92" "DynBtn"), std::string::npos) << report;
  EXPECT_NE(report.find("PASS SHOW camera ray"), std::string::npos);
  EXPECT_NE(report.find("SHOW invoked \xE2\x86\x92 page=Modes chipActive=False"), std::string::npos);
  EXPECT_NE(report.find("--- XR devices ---\nLeftHand: pos=("), std::string::npos);
  // The blank after FAIL matters: it matches a failing check line but not a count such as
  // "FAILS=0".
  EXPECT_EQ(report.find("FAIL "), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("DEVICE_RESULT PASS\n")) << report;
  // Both chip states were gone through: the board is shown again after the test.
  EXPECT_FALSE(BoardOf(a)->IsHidden());

  // Controllers that are not tracked give information lines only, never failures.
  In(a, [] {
    auto& xr = engine::xr::XRInputSubsystem::Current();
    xr.SetTracked(engine::xr::XRNode::LeftHand, false);
    // Only the hands lose tracking. The head keeps its pose, so the device list is expected to
    // show two invalid lines followed by a position for the head.
    xr.SetTracked(engine::xr::XRNode::RightHand, false);
  });
  Frames(2);
  report = RunDevice(a, BoardOf(a));
  EXPECT_NE(report.find("INFO DynBtn LeftHand: device invalid\nINFO DynBtn RightHand: device invalid"),
            std::string::npos) << report;
  EXPECT_NE(report.find("LeftHand: invalid\nRightHand: invalid\nHead: pos="), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("DEVICE_RESULT PASS\n")) << report;
}

TEST_F(ButtonSimTest, WithoutABoardTheDeviceReportSaysSoAndNothingElse) {
  LobbyApp& a = Add("Ann", false);
  const std::string report = RunDevice(a, nullptr);
  std::istringstream lines(report);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  // Exactly five lines means that the routine stops after the missing board: no embedded run, no
  // device list and no closing result line. It is an ASSERT because the indexing below needs all
  // five.
  ASSERT_EQ(got.size(), 5u) << report;
  EXPECT_EQ(got[0], "Tarvel Lobby Button Sim (DEVICE)");
  // Only the first two digits are fixed, as the rest of the time differs from run to run.
  EXPECT_TRUE(got[1].starts_with("time=20"));
  EXPECT_EQ(got[2], "version=1.0.0");
  EXPECT_TRUE(got[3].starts_with("platform="));
  EXPECT_EQ(got[4], "FAIL overlay null");
}

}  // namespace
