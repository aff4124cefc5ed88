#include <gtest/gtest.h>

#include <set>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devserver/lib/DevServer.h"
#include "player/lib/PlayerApp.h"
#include "player/lib/Script.h"
#include "tests/support/Files.h"
#include "platform/storage/Prefs.h"
#include "tests/support/TestPlayer.h"

using namespace tarvel_player;
using testing_support::ReadAll;

namespace {

Settings SimSettings(const std::filesystem::path& dir) {
  Settings s;
  std::string error;
  EXPECT_TRUE(ParseArgs({"--clock", "sim", "--data-dir", (dir / "data").string(), "--log", (dir / "log.txt").string()}, s, &error))
      << error;
  return s;
}

std::filesystem::path WriteScript(const std::filesystem::path& dir, const std::string& text) {
  auto file = dir / "script.txt";
  std::ofstream(file) << text;
  return file;
}

}  // namespace

TEST(PlayerRun, SignsInOnAFreshDataFolderThenOpensTheLobbyAtOnceNextTime) {
  auto dir = testing_support::FreshDir("run");
  devserver::Options o;
  o.autoApprove = 3;
  devserver::DevServer server(o);
  server.Start();

  Settings s = SimSettings(dir);
  s.backendHost = server.hostUrl();
  s.runFor = 40;
  EXPECT_EQ(tarvel_player::Run(s), 0);
  std::string log = ReadAll(dir / "log.txt");
  EXPECT_NE(log.find("[Tarvel Login] Starting device login…"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Login] YOUR CODE"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Login] Enter XRPlayground — device approved"), std::string::npos);

  server.ClearRequests();
  std::filesystem::remove(dir / "log.txt");
  s.runFor = -1;
  s.script = WriteScript(dir, "wait-scene XRPlayground 10\ndump " + (dir / "dump.json").string() + "\nquit\n").string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  log = ReadAll(dir / "log.txt");
  EXPECT_NE(log.find("[Tarvel Login] Already signed in as Dev Learner"), std::string::npos);
  for (auto& r : server.Requests()) EXPECT_NE(r.path, "/xr/api/v1/xr/auth/device") << "no device request";
  auto dump = nlohmann::json::parse(ReadAll(dir / "dump.json"));
  EXPECT_EQ(dump["scene"], "XRPlayground");
  EXPECT_TRUE(dump["objects"].is_array());
}

TEST(PlayerRun, EmbeddedBackEndAndDumpOfTheLoginScene) {
  auto dir = testing_support::FreshDir("embedded");
  Settings s = SimSettings(dir);
  s.autoApprove = 0;  // stays in Login
  s.script = WriteScript(dir, "wait-log YOUR CODE 30\ndump " + (dir / "dump.json").string() + "\nquit\n").string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  auto dump = nlohmann::json::parse(ReadAll(dir / "dump.json"));
  EXPECT_EQ(dump["scene"], "Login");
  bool statusShown = false;
  for (auto& o : dump["objects"]) {
    if (o["name"] == "StatusText") {
      statusShown = o["text"].get<std::string>().rfind("YOUR CODE\n", 0) == 0;
      EXPECT_EQ(o["path"], "StatusText");
      EXPECT_EQ(o["components"], (nlohmann::json{"Transform", "Text", "StatusHudText"}));
    }
  }
  EXPECT_TRUE(statusShown);
}

TEST(PlayerRun, AScriptTimeOutExitsWithThree) {
  auto dir = testing_support::FreshDir("timeout");
  Settings s = SimSettings(dir);
  s.autoApprove = 0;
  s.script = WriteScript(dir, "wait-scene XRPlayground 3\n").string();
  EXPECT_EQ(tarvel_player::Run(s), 3);
}

TEST(PlayerArgs, BadFlagsAndScriptsAreRefusedWithAReason) {
  struct Row {
    std::vector<std::string> args;
    const char* why;
  };
  for (const Row& row : {Row{{"--clock", "fast"}, "--clock"}, Row{{"--device", "tablet"}, "--device"},
                         Row{{"--run-for"}, "--run-for"}, Row{{"--auto-approve", "-1"}, "--auto-approve"}}) {
    Settings s;
    std::string error;
    EXPECT_FALSE(ParseArgs(row.args, s, &error));
    EXPECT_NE(error.find(row.why), std::string::npos) << error;
  }
  std::vector<ScriptCommand> commands;
  std::string error;
  EXPECT_TRUE(ParseScript("# comment\nwait 1.5\nwait-log Signed in as Dev 20\nwait-scene XRPlayground\nquit\n", commands, &error));
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[1].arg, "Signed in as Dev");
  EXPECT_EQ(commands[1].seconds, 20);
  EXPECT_EQ(commands[2].seconds, 60) << "default time-out";
  EXPECT_FALSE(ParseScript("jump 3\n", commands, &error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
  EXPECT_NE(HelpText().find("--backend-host"), std::string::npos);
}

TEST(PlayerRun, SeveralInstancesRunSideBySideAndDumpOneFileEach) {
  auto dir = testing_support::FreshDir("many");
  Settings s = SimSettings(dir);
  s.players = 2;
  s.script = WriteScript(dir, "@2 wait-scene XRPlayground 40\n@1 wait-scene XRPlayground 40\ndump " +
                                  (dir / "d.json").string() + "\n@2 dump " + (dir / "two.json").string() + "\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  for (const char* f : {"d-1.json", "d-2.json", "two.json"}) {
    auto dump = nlohmann::json::parse(ReadAll(dir / f));
    EXPECT_EQ(dump["scene"], "XRPlayground") << f;
  }
  // Each instance signed in as a learner of its own, as two people would.
  std::set<std::string> clients, names;
  for (const char* who : {"player-1", "player-2"}) {
    engine::Prefs prefs(dir / "data" / who / "prefs.json", [](const std::string&) {});
    clients.insert(prefs.GetString("tq_client_id"));
    names.insert(prefs.GetString("tq_display_name"));
  }
  EXPECT_EQ(clients, (std::set<std::string>{"dev-learner-1", "dev-learner-2"}));
  EXPECT_EQ(names, (std::set<std::string>{"Dev Learner 1", "Dev Learner 2"}));
  std::vector<ScriptCommand> commands;
  std::string error;
  EXPECT_FALSE(ParseScript("@0 quit\n", commands, &error));
}

TEST(PlayerRun, CapturesTheMainCameraAndRecordsWhatTheUserHears) {
  auto dir = testing_support::FreshDir("capture");
  Settings s = SimSettings(dir);
  s.autoApprove = 0;
  s.audioOut = dir / "heard.wav";
  s.script = WriteScript(dir, "wait 1\ncapture " + (dir / "shot.png").string() + " 64 32\nquit\n").string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  std::string png = ReadAll(dir / "shot.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Width and height sit big-endian in the IHDR chunk.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 64u);
  EXPECT_EQ(be32(20), 32u);
  std::string wav = ReadAll(dir / "heard.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  std::vector<ScriptCommand> commands;
  std::string error;
  EXPECT_FALSE(ParseScript("capture a.png 64\n", commands, &error));
}

TEST(PlayerRun, TwoInstancesMeetInOneSharedRoom) {
  auto dir = testing_support::FreshDir("room");
  Settings s = SimSettings(dir);
  s.players = 2;
  s.autoApprove = 1;
  s.script = WriteScript(dir, "@1 wait-scene XRPlayground 30\n@2 wait-scene XRPlayground 30\nwait 2\n"
                              "@1 net create Room1\n@1 wait-log Local Player Started 20\n"
                              "@2 net join-room-of 1\n@2 wait-log Local Player Started 20\nwait 3\n"
                              "dump " + (dir / "d.json").string() + "\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  for (const char* f : {"d-1.json", "d-2.json"}) {
    auto dump = nlohmann::json::parse(ReadAll(dir / f));
    int players = 0;
    for (auto& o : dump["objects"])
      for (auto& c : o["components"])
        if (c == "XRINetworkPlayer") ++players;
    EXPECT_EQ(players, 2) << f << " lists both players";
  }
}
