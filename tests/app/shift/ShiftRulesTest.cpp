// The shift's rules that need no scene: tasks from pins, labels, the clock, the station line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shift/TarvelShift.h"
#include "platform/json/Json.h"

using Tarvel::Media::TarvelShift;
using Tarvel::Net::TqSceneConfig;

namespace {

// Wraps a bare pin array in a scene configuration and parses it. If the JSON does not parse, the
// check fails and the null configuration yields the four bridge tasks, so a typo in a case can
// show up as their phases.
std::vector<Tarvel::Evidence::TqShiftTask> FromPins(const std::string& pinsJson) {
  auto config = engine::json::Parse<TqSceneConfig>("{\"pins\":" + pinsJson + "}");
  EXPECT_TRUE(config);
  return TarvelShift::TasksFromConfig(config ? &*config : nullptr);
}

// Joined in task order, so one string comparison checks the count, the order and the phase of the
// tasks together.
std::string Phases(const std::vector<Tarvel::Evidence::TqShiftTask>& tasks) {
  std::string out;
  for (auto& t : tasks) out += (out.empty() ? "" : ",") + t.phase;
  return out;
}

TEST(ShiftTasks, PinsBecomeTasksPhasesAreSpreadAndBridgeTasksFillIn) {
  struct Case {
    const char* name;
    const char* pins;
    const char* phases;
  };
  // Pins whose kind mentions moving or teleporting, in either case, make no task; if none is left,
  // the bridge tasks stand in. Four or more tasks that are all induct are spread in order, task i
  // of n taking phase i * 4 / n rounded down: for six that gives 0,0,1,2,2,3. Three stay induct,
  // and a single pin with another phase keeps the whole list as it came. Perform is matched before
  // prove, and an unknown phase counts as induct.
  const Case cases[] = {
      {"no pins", "[]", "induct,shadow,perform,prove"},
      {"only movement", R"([{"kind":"Move"},{"kind":"TELEPORT_pad"},{"kind":"free move"}])", "induct,shadow,perform,prove"},
      {"three induct stay", R"([{"id":"a"},{"id":"b"},{"id":"c","phase":"Induction"}])", "induct,induct,induct"},
      {"four spread", R"([{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}])", "induct,shadow,perform,prove"},
      {"six spread", R"([{},{},{},{},{},{}])", "induct,induct,shadow,perform,perform,prove"},
      {"mixed kept", R"([{"phase":"shadow"},{},{},{}])", "shadow,induct,induct,induct"},
      {"perform before prove", R"([{"phase":"prove you can perform"},{"phase":"ProveIt"},{"phase":"x"}])",
       "perform,prove,induct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Phases(FromPins(c.pins)), c.phases);
  }

  auto bridge = TarvelShift::TasksFromConfig(nullptr);
  ASSERT_EQ(bridge.size(), 4u);
  EXPECT_EQ(bridge[0].id, "phase-induct");
  EXPECT_EQ(bridge[0].title, "Read the workplace");
  EXPECT_EQ(bridge[3].prompt,
            "This sitting is ready for Lessona Slate Book. Mark it to file the logbook slip for this project.");

  // Ids number the tasks added so far; titles and prompts fall back on each other.
  auto tasks = FromPins(R"([{"kind":"move","id":"skip"},{"label":"Shoring","prompt":"Is it in place?"},)"
                        R"({"id":"p3","prompt":"Only a prompt"},{"label":"Only a label"},{}])");
  ASSERT_EQ(tasks.size(), 4u);
  // The skipped move pin uses up no number, so the second pin becomes task-1.
  EXPECT_EQ(tasks[0].id, "task-1");
  EXPECT_EQ(tasks[0].title, "Shoring");
  EXPECT_EQ(tasks[0].prompt, "Is it in place?");
  EXPECT_EQ(tasks[1].id, "p3");
  EXPECT_EQ(tasks[1].title, "Only a prompt");
  EXPECT_EQ(tasks[1].prompt, "Only a prompt");
  // A task with its own id still counts: p3 was the second, so the next unnamed one is task-3.
  EXPECT_EQ(tasks[2].id, "task-3");
  EXPECT_EQ(tasks[2].prompt, "Only a label");
  EXPECT_EQ(tasks[3].id, "task-4");
  EXPECT_EQ(tasks[3].title, "Task");
  EXPECT_EQ(tasks[3].prompt, "");
  EXPECT_EQ(Phases(tasks), "induct,shadow,perform,prove");
}

TEST(ShiftTexts, ClockRestAndLabels) {
  struct ClockCase {
    double seconds;
    const char* text;
  };
  // Fractions are cut off, not rounded (59.99 shows 59), hours run past two digits instead of
  // wrapping, and negative or infinite times read as zero.
  const ClockCase clocks[] = {{0, "00:00:00"},      {59.99, "00:00:59"},      {3661.5, "01:01:01"},
                              {10800, "03:00:00"},  {360000, "100:00:00"},    {-5, "00:00:00"},
                              {1.0 / 0.0, "00:00:00"}, {-1.0 / 0.0, "00:00:00"}};
  for (const ClockCase& c : clocks) EXPECT_EQ(TarvelShift::Clock(c.seconds), c.text) << c.seconds;

  EXPECT_EQ(TarvelShift::PhaseLabel("induct"), "Induction");
  EXPECT_EQ(TarvelShift::PhaseLabel("shadow"), "Shadowing");
  EXPECT_EQ(TarvelShift::PhaseLabel("perform"), "Performing");
  EXPECT_EQ(TarvelShift::PhaseLabel("prove"), "Proving");
  // An unknown phase falls back to induct, for the label here and the clip below.
  EXPECT_EQ(TarvelShift::PhaseLabel("review"), "Induction");
  EXPECT_EQ(TarvelShift::NextPhaseName("perform"), "Proving");
  EXPECT_EQ(TarvelShift::NextPhaseName("prove"), "");
  EXPECT_EQ(TarvelShift::PhaseClip("review"), "TarvelShiftInductNarration");
  EXPECT_EQ(TarvelShift::PhaseClip("prove"), "TarvelShiftProveNarration");
}

TEST(ShiftStations, CardsFollowTheStationLine) {
  using engine::Vector3;
  struct Case {
    const char* name;
    std::vector<Vector3> stations;
    int index;
    Vector3 want;
  };
  const std::vector<Vector3> line{{0, 0, 4}, {0, 0, 8}, {0, 0, 12}};
  // Past the last station, cards repeat the step between the last two: index 5 lies three steps of
  // 4 beyond z = 12, at 24. With one station, or two about 0.36 apart, the step is 2.4 along z
  // instead, so 2 + 2 * 2.4 = 6.8. Cards hang 1.25 above their station's own height.
  const Case cases[] = {
      {"first station", line, 0, {0, 1.25f, 4}},
      {"last station", line, 2, {0, 1.25f, 12}},
      {"one past", line, 3, {0, 1.25f, 16}},
      {"three past", line, 5, {0, 1.25f, 24}},
      {"single station steps along z", {{1, 0.5f, 2}}, 2, {1, 1.75f, 6.8f}},
      {"close pair steps along z", {{0, 0, 2}, {0.3f, 0, 2.2f}}, 2, {0.3f, 1.25f, 4.6f}},
      {"no workplace, first", {}, 0, {0.6f, 1.35f, 3.2f}},
      {"no workplace, third", {}, 2, {0.6f, 1.35f, 8.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector3 got = TarvelShift::StationAt(c.index, c.stations);
    // Compared with a tolerance because the positions are sums of floats.
    EXPECT_NEAR(got.x, c.want.x, 1e-4);
    EXPECT_NEAR(got.y, c.want.y, 1e-4);
    EXPECT_NEAR(got.z, c.want.z, 1e-4);
  }
}

}  // namespace
