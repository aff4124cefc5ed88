// The lobby in a running tarvel with two players on one network, every step pressed with the
// pointer verbs: HOST on one board, JOIN with the keypad on the other, a recorded scenario entered
// alone, EXIT SCENARIO, SIGN OUT back to the check-in with a new code, and EXIT out of the app.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "devserver/lib/DevServer.h"
#include "player/lib/PlayerApp.h"
#include "tests/support/Files.h"
#include "tests/support/TestPlayer.h"

namespace {

struct LobbyRunInTarvel : ::testing::Test {
  std::filesystem::path dir = testing_support::FreshDir("lobby-run");
  devserver::DevServer server{devserver::Options{.autoApprove = 1}};

  void SetUp() override { server.Start(); }
  void TearDown() override { if (!std::getenv("KEEP")) std::filesystem::remove_all(dir); }

  int Run(const std::string& script, int players) {
    std::ofstream(dir / "script.txt") << script;
    tarvel_player::Settings s;
    std::string error;
    EXPECT_TRUE(tarvel_player::ParseArgs({"--headless", "--clock", "sim", "--players", std::to_string(players),
                                          "--data-dir", (dir / "data").string(), "--log", (dir / "log.txt").string(),
                                          "--script", (dir / "script.txt").string()},
                                         s, &error))
        << error;
    s.backendHost = server.hostUrl();
    return tarvel_player::Run(s);
  }
  std::string Log(int player) { return testing_support::ReadAll(dir / ("log-" + std::to_string(player) + ".txt")); }
  std::string Shot(const std::string& name) { return (dir / name).string() + " 640 360"; }
};

std::string Click(int player, const std::string& path) {
  return "@" + std::to_string(player) + " click " + (path.rfind("TQ_", 0) == 0 ? path : "TQ_LobbyOverlay/Panel/" + path) +
         "\n";
}

TEST_F(LobbyRunInTarvel, TwoPlayersHostAndJoinByTheKeypadThenOneEntersARecordingSignsOutAndTheOtherExits) {
  std::string script = "@1 wait-scene XRPlayground 120\n@2 wait-scene XRPlayground 120\nwait 4\ncapture " +
                       Shot("modes.png") + "\n";
  script += Click(1, "PageModes/DynBtn") + Click(2, "PageModes/DynBtn") + "wait 1\n";
  script += Click(1, "PageDynamic/HostBtn") + "@1 wait-log Hosting workplace 60\nwait 1\n";
  script += Click(2, "PageDynamic/WorkplaceCodeBtn") + "@2 keypad code-of 1\n@2 capture " + Shot("keypad.png") + "\n";
  script += Click(2, "PageKeypad/KeyDone") + "wait 0.5\n" + Click(2, "PageDynamic/JoinBtn");
  script += "@2 wait-log Joined workplace 60\nwait 2\n@2 capture " + Shot("joined.png") + "\n";
  script += Click(2, "TQ_ExitScenarioBtn") + Click(1, "TQ_ExitScenarioBtn") + "wait 2.5\n";
  // Player 1 enters the second recorded scenario of the catalogue alone.
  script += Click(1, "PageDynamic/BackDynBtn") + "wait 0.5\n" + Click(1, "PageModes/VodBtn") + "wait 2\n";
  script += Click(1, "PageVod/PickNextVod") + "wait 0.5\n@1 capture " + Shot("vod.png") + "\n";
  script += Click(1, "PageVod/PickSelectVod") + "@1 wait-log [Tarvel Overlay] In scenario 60\nwait 2\n@1 capture " +
            Shot("scenario.png") + "\n";
  script += Click(1, "TQ_ExitScenarioBtn") + "wait 2.5\n" + Click(1, "PageVod/BackVodBtn") + "wait 1.5\n";
  script += Click(1, "PageModes/OutBtn") + "@1 wait-scene Login 30\n@1 wait-log YOUR CODE 30\n";
  script += "wait 1\n" + Click(2, "PageDynamic/BackDynBtn") + "wait 1.5\n" + Click(2, "PageModes/ExitBtn") + "wait 1\nquit\n";
  EXPECT_EQ(Run(script, 2), 0);

  const std::string host = Log(1), joiner = Log(2);
  std::smatch code;
  ASSERT_TRUE(std::regex_search(host, code, std::regex(R"(\[Tarvel Session\] Hosting workplace ([A-Z0-9]{6})\. Share this code\.)")));
  EXPECT_NE(joiner.find("[Tarvel Overlay] JOIN clicked " + code[1].str()), std::string::npos);
  EXPECT_NE(joiner.find("[Tarvel Session] Joined workplace " + code[1].str() + ". Presence connected."), std::string::npos);
  EXPECT_NE(host.find("[Tarvel Overlay] Entering recorded: Scaffold walk-through"), std::string::npos);
  EXPECT_NE(host.find("[Tarvel Scene] Scene mode vod / template induction_room"), std::string::npos);
  EXPECT_NE(host.find("[Tarvel] Sign out \xE2\x80\x94 lobby SIGN OUT"), std::string::npos);
  // Back at the check-in a new device code is asked for and shown.
  const std::size_t out = host.find("[Tarvel] Sign out");
  ASSERT_NE(out, std::string::npos);
  std::smatch first, again;
  const std::regex yourCode(R"(\[Tarvel Login\] YOUR CODE ([A-Z0-9]+))");
  ASSERT_TRUE(std::regex_search(host.cbegin(), host.cbegin() + static_cast<std::ptrdiff_t>(out), first, yourCode));
  ASSERT_TRUE(std::regex_search(host.cbegin() + static_cast<std::ptrdiff_t>(out), host.cend(), again, yourCode));
  EXPECT_NE(first[1].str(), again[1].str());
  EXPECT_NE(joiner.find("[Tarvel] Exit app \xE2\x80\x94 lobby EXIT"), std::string::npos);
  for (const char* shot : {"modes-1.png", "modes-2.png", "keypad.png", "joined.png", "vod.png", "scenario.png"})
    EXPECT_TRUE(std::filesystem::exists(dir / shot)) << shot;
}

// The board's self-test started by the script verb in a running tarvel, then the older front ends
// placed beside the board and pressed with the pointer: the green block hosts, the board's LEAVE
// leaves, the HUD sets a mode, the red OUT block signs out and the check-in shows a new code.
TEST_F(LobbyRunInTarvel, TheSelfTestPassesOnTheBoardAndTheOlderFrontEndsHostLeaveAndSignOut) {
  const std::string report = (dir / "report.txt").string();
  std::string script = "wait-scene XRPlayground 120\nwait 4\nlobby selftest " + report + "\nwait 3\n";
  script += Click(1, "PageModes/HideBtn") + "wait 1\nlobby fronts\nwait 1\n";
  script += "head 1.15 1.6 -1.82 148 -12\nwait 0.5\ncapture " + Shot("station.png") + "\n";
  script += "click TQ_OlderLobbyStation/TQ_WorldHost\nwait-log [Tarvel Lobby] Hosting workplace 60\nwait 1\n";
  script += "click TQ_OlderLobbyStation/TQ_DedicatedLobby/LeaveButton\nwait-log [Tarvel Lobby] Left session 60\nwait 1\n";
  script += "head -1.15 1.6 -1.9 -148 -5\nwait 0.5\nclick TQ_LobbyHud/ModeVod\nwait 0.5\ncapture " + Shot("hud.png") + "\n";
  script += "head 1.15 1.6 -1.82 148 -12\nwait 0.5\nclick TQ_OlderLobbyStation/TQ_WorldSignOut\n";
  script += "wait-scene Login 30\nwait-log YOUR CODE 30\nquit\n";
  EXPECT_EQ(Run(script, 1), 0);

  const std::string log = testing_support::ReadAll(dir / "log.txt");
  const std::string text = testing_support::ReadAll(report);
  EXPECT_NE(text.find("RESULT PASS\nFAILS=0\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("DEVICE_RESULT PASS\n")) << text;
  EXPECT_EQ(testing_support::ReadAll(dir / "data" / "tq_lobby_button_sim_report.txt"), text);
  EXPECT_NE(log.find("[tarvel] clicked TQ_OlderLobbyStation/TQ_WorldHost"), std::string::npos);
  EXPECT_NE(log.find("[tarvel] clicked TQ_OlderLobbyStation/TQ_DedicatedLobby/LeaveButton"), std::string::npos);
  EXPECT_NE(log.find("[tarvel] clicked TQ_LobbyHud/ModeVod"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel] Sign out \xE2\x80\x94 lobby OUT block"), std::string::npos);
  for (const char* shot : {"station.png", "hud.png"}) EXPECT_TRUE(std::filesystem::exists(dir / shot)) << shot;
}

}  // namespace
