// Whole shifts in a running tarvel, pressed with the pointer verbs: a local one in a walkable
// workplace entered with apply-join, and a hosted one whose attempt the dev back end records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "devserver/lib/DevServer.h"
#include "player/lib/PlayerApp.h"
#include "tests/support/Files.h"
#include "tests/support/TestPlayer.h"

namespace {

// Scaled time runs 200 times as fast: 20 minutes of work take 6 s of the player's time, a break 0.3 s.
const char* kFast = "time-scale 200\n";
const char* kTwentyMinutesAndABreak = "wait 6.3\n";

struct ShiftRunInTarvel : ::testing::Test {
  std::filesystem::path dir = testing_support::FreshDir("shift-run");
  devserver::DevServer server{devserver::Options{.autoApprove = 1}};

  void SetUp() override { server.Start(); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  int Run(const std::string& script) {
    std::ofstream(dir / "script.txt") << script;
    tarvel_player::Settings s;
    std::string error;
    EXPECT_TRUE(tarvel_player::ParseArgs({"--headless", "--clock", "sim", "--data-dir", (dir / "data").string(), "--log",
                                          (dir / "log.txt").string(), "--script", (dir / "script.txt").string()},
                                         s, &error))
        << error;
    s.backendHost = server.hostUrl();
    return tarvel_player::Run(s);
  }
  std::string File(const std::string& name) { return (dir / name).string(); }
  // The clock panel's text in a dump.
  std::string ClockIn(const std::string& dump) {
    auto json = nlohmann::json::parse(testing_support::ReadAll(dir / dump));
    for (auto& o : json["objects"])
      if (o["path"] == "TQ_ShiftClock/Text") return o["text"];
    return "<no clock>";
  }
};

// A press of the card at `path`, standing a metre before it (x, z of the card's station).
std::string PressAt(const std::string& task, float x, float z) {
  return "head " + std::to_string(x) + " 1.6 " + std::to_string(z - 1) + " 0 -15\nclick TQ_Task_" + task + "/Done\n";
}

TEST_F(ShiftRunInTarvel, AHostedShiftIsPressedThroughToTheFiledProjectAndTheBackEndKeepsItsJournal) {
  // The trench's two stations are at x = 1.5 and -1.5; later cards continue the line 3 m apart.
  std::string script = "wait-scene XRPlayground 60\nsession host demo-dorvat-360-trench\n"
                       "wait-log [Tarvel Evidence] Opened attempt 60\nwait 2\n" + std::string(kFast) + "wait 1.5\n";
  const char* tasks[] = {"permit-board", "trench-ppe", "watch-shoring", "watch-gas", "check-shoring", "place-ladder"};
  for (int i = 0; i < 6; ++i) {
    float x = i < 2 ? 1.5f - 3.0f * i : -1.5f - 3.0f * (i - 1);
    script += PressAt(tasks[i], x, 2) + kTwentyMinutesAndABreak;
  }
  script += "wait 20\ndump " + File("complete.json") + "\n" + PressAt("file-entry", -16.5f, 2) + "wait 1\ndump " +
            File("filed.json") + "\nquit\n";
  ASSERT_EQ(Run(script), 0);

  EXPECT_EQ(ClockIn("complete.json"),
            "Work shift  03:00:00 / 03:00:00\nProving \xC2\xB7 New sitting on this project\nEye rest every 20 min\n"
            "Three-hour shift complete. Exit and rest. The next sitting resumes the phase you reached.");
  EXPECT_EQ(ClockIn("filed.json"),
            "Work shift  03:00:00 / 03:00:00\nProving \xC2\xB7 New sitting on this project\nEye rest every 20 min\n"
            "This project is filed for Lessona Slate Book.");

  // The attempt's id is the back end's own (not guessable), as the evidence hook logged it.
  std::smatch opened;
  const std::string log = testing_support::ReadAll(dir / "log.txt");
  ASSERT_TRUE(std::regex_search(log, opened, std::regex(R"(\[Tarvel Evidence\] Opened attempt (att-[A-Za-z0-9]+) )")));
  std::vector<std::string> journal = server.AttemptJournal(opened[1].str());
  ASSERT_FALSE(journal.empty());
  EXPECT_TRUE(std::regex_match(journal.front(),
                               std::regex(R"re(\{"type":"session_joined","phase":"induct","payload":\{"room":"[A-Z0-9]{6}","mode":"dynamic"\}\})re")))
      << journal.front();
  std::vector<std::string> presses;
  int ticks = 0;
  for (const std::string& body : journal) {
    std::smatch m;
    if (std::regex_match(body, m, std::regex(R"re(\{"type":"task_done","phase":"([a-z]+)","payload":\{"task_id":"([a-z-]+)"\}\})re")))
      presses.push_back(m[1].str() + ":" + m[2].str());
    else if (std::regex_match(body, std::regex(R"re(\{"type":"shift_tick","phase":"[a-z]+","payload":\{"seconds":3[0-3]\}\})re")))
      ++ticks;
  }
  EXPECT_EQ(presses, (std::vector<std::string>{"induct:permit-board", "induct:trench-ppe", "shadow:watch-shoring",
                                               "shadow:watch-gas", "perform:check-shoring", "perform:place-ladder",
                                               "prove:file-entry"}));
  EXPECT_EQ(journal.size(), 1 + presses.size() + ticks);  // nothing else was posted
  EXPECT_GE(ticks, 10800 / 33);  // every 30 s of worked time, or the frame (2.8 s here) after
}

TEST_F(ShiftRunInTarvel, ALocalShiftInAWalkableKitchenRunsToTheEndOfTheSitting) {
  std::ofstream(dir / "join.json")
      << R"({"mode":"dynamic","scene_config":{"unity_template":"kitchen","title":"Training kitchen","pins":[)"
         R"({"id":"k1","label":"Wash your hands"},{"id":"k2","label":"Check the fridge"},)"
         R"({"id":"k3","label":"Watch the knife work"},{"id":"k4","label":"Plate a dish"},)"
         R"({"id":"k5","label":"Sign the cleaning log"}]}})";
  // The kitchen's stations; five induct pins spread over the phases as induct, induct, shadow, perform, prove.
  struct Station {
    const char* task;
    float x, z;
  };
  const Station stations[] = {{"k1", 0, 1.6f}, {"k2", -2, 2.2f}, {"k3", 2, 2.2f}, {"k4", 0, 4.2f}, {"k5", 1.5f, 6.2f}};
  std::string script = "wait-scene XRPlayground 60\napply-join " + File("join.json") +
                       "\nwait-log [Tarvel Shift] 30\n" + kFast + "wait 1.5\n";
  for (const Station& s : stations) script += PressAt(s.task, s.x, s.z) + kTwentyMinutesAndABreak;
  script.insert(script.find("click TQ_Task_k2"), "dump " + File("at-k2.json") + "\n");
  script += "dump " + File("done.json") + "\nwait 25\ndump " + File("complete.json") + "\nquit\n";
  ASSERT_EQ(Run(script), 0);

  // Standing before the second card, it and the clock panel are in view.
  auto atK2 = nlohmann::json::parse(testing_support::ReadAll(dir / "at-k2.json"));
  int seen = 0;
  for (auto& o : atK2["objects"]) {
    if (o["path"] == "TQ_Task_k2/Title") {
      EXPECT_EQ(o["text"], "Induction\nCheck the fridge");
    }
    if (o["path"] != "TQ_Task_k2/Title" && o["path"] != "TQ_ShiftClock/Text") continue;
    ++seen;
    SCOPED_TRACE(o["path"].get<std::string>());
    ASSERT_TRUE(o["screenRect"].is_array());
    EXPECT_GE(o["screenRect"][0].get<double>(), 0);
    EXPECT_LE(o["screenRect"][0].get<double>() + o["screenRect"][2].get<double>(), 1280);
    EXPECT_FALSE(o["drawnText"].get<std::string>().empty());
  }
  EXPECT_EQ(seen, 2);

  std::string done = ClockIn("done.json");
  EXPECT_TRUE(std::regex_match(done, std::regex("Work shift  01:\\d\\d:\\d\\d / 03:00:00\nProving \xC2\xB7 New sitting on this "
                                                "project\nEye rest every 20 min\nLogbook slip is ready for Lessona Slate Book.")))
      << done;
  EXPECT_EQ(ClockIn("complete.json"),
            "Work shift  03:00:00 / 03:00:00\nProving \xC2\xB7 New sitting on this project\nEye rest every 20 min\n"
            "Three-hour shift complete. Exit and rest. The next sitting resumes the phase you reached.");
  std::string log = testing_support::ReadAll(dir / "log.txt");
  for (const char* phase : {"Induction. 2 panels", "Shadowing. 1 panel", "Performing. 1 panel", "Proving. 1 panel"})
    EXPECT_NE(log.find(std::string("[Tarvel Shift] ") + phase), std::string::npos) << phase;
  for (auto& r : server.Requests()) EXPECT_EQ(r.path.find("/attempts"), std::string::npos) << "a local shift posts nothing";
}

}  // namespace
