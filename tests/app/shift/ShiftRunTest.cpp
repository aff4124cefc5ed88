// Whole shifts from their start to completion on the simulated clock, locally and against the
// dev back end's attempt.
#include <gtest/gtest.h>

#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "platform/text/Strings.h"
#include "tests/app/shift/ShiftFixture.h"

namespace {

struct Observed {
  std::vector<double> breakStarts;   // worked time when each break began
  std::vector<double> breakLengths;  // scaled seconds each break lasted
  std::vector<std::string> pressed;  // card names, in order
  std::vector<std::string> clockTexts;  // the clock panel's text after each press
};

struct ShiftRun : ShiftFixture {
  // Steps until the sitting ends, pressing the card on show once worked time reaches each mark.
  Observed Run(const std::vector<double>& pressAt) {
    Observed o;
    TarvelShift* shift = Shift();
    std::size_t next = 0;
    double restStart = 0;
    for (int frame = 0; frame < 200000 && (shift->running() || next < pressAt.size()); ++frame) {
      const bool wasResting = shift->resting();
      player->Step();
      const double now = player->frameTime().time;
      if (!wasResting && shift->resting()) {
        o.breakStarts.push_back(shift->worked());
        restStart = now;
      }
      if (wasResting && !shift->resting()) o.breakLengths.push_back(now - restStart);
      if (next < pressAt.size() && shift->worked() >= pressAt[next] && !shift->resting() && !shift->posting()) {
        engine::GameObject* card = Card();
        if (!card) break;
        o.pressed.push_back(card->name());
        PressDone(0);
        o.clockTexts.push_back(TextOf(shift->clockPanel(), "Text"));
        ++next;
      }
    }
    return o;
  }

  void ExpectBreaksOfTheParts(const Observed& o) {
    // Every 20 minutes of worked time up to the end of the three hours, each 60 s long.
    ASSERT_EQ(o.breakStarts.size(), 8u);
    for (std::size_t i = 0; i < o.breakStarts.size(); ++i) {
      EXPECT_GE(o.breakStarts[i], 1200.0 * (i + 1)) << i;
      EXPECT_LT(o.breakStarts[i], 1200.0 * (i + 1) + 1) << i;
    }
    ASSERT_EQ(o.breakLengths.size(), 8u);
    for (double length : o.breakLengths) EXPECT_NEAR(length, 60, 1);
  }
};

TEST_F(ShiftRun, ALocalShiftRunsToTheEndOfTheSitting) {
  Build(false);
  BeginLocal("{}");
  TimeScale(60);
  Observed o = Run({600, 3000, 6000, 9000, 10800});
  TarvelShift* shift = Shift();

  ASSERT_EQ(o.pressed.size(), 4u);  // the fifth mark finds the phases done and no card
  EXPECT_EQ(o.pressed, (std::vector<std::string>{"TQ_Task_phase-induct", "TQ_Task_phase-shadow", "TQ_Task_phase-perform",
                                                 "TQ_Task_phase-prove"}));
  EXPECT_TRUE(engine::StartsWith(o.clockTexts[0], "Work shift  00:10:0")) << o.clockTexts[0];
  EXPECT_TRUE(engine::EndsWith(o.clockTexts[0], "Shadowing \xC2\xB7 New sitting on this project\nEye rest every 20 "
                                                "min\nThis is the last panel of Shadowing."))
      << o.clockTexts[0];
  EXPECT_TRUE(engine::EndsWith(o.clockTexts[3], "\nLogbook slip is ready for Lessona Slate Book.")) << o.clockTexts[3];
  ExpectBreaksOfTheParts(o);

  EXPECT_FALSE(shift->running());
  EXPECT_EQ(shift->worked(), 10800);
  EXPECT_EQ(TextOf(shift->clockPanel(), "Text"),
            "Work shift  03:00:00 / 03:00:00\nProving \xC2\xB7 New sitting on this project\nEye rest every 20 min\n"
            "Three-hour shift complete. Exit and rest. The next sitting resumes the phase you reached.");
  EXPECT_FALSE(shift->restPanel()->activeSelf());
  player->RunFrames(60);
  EXPECT_EQ(Played("TarvelShiftCompleteNarration"), 1u);
  EXPECT_EQ(Played("TarvelShiftRestNarration"), 8u);
  EXPECT_TRUE(RequestsTo("/events").empty());
}

TEST_F(ShiftRun, AServerDrivenShiftRunsToTheFiledProject) {
  Build();
  auto join = engine::json::Parse<Tarvel::Net::TqSessionJoinResponse>(
      R"({"success":true,"mode":"dynamic","session":{"room_code":"AB12CD"},)"
      R"("scene_config":{"scenario_id":"demo-dorvat-360-trench"}})");
  bridge->LastJoin = std::make_shared<const Tarvel::Net::TqSessionJoinResponse>(*join);
  {
    engine::PlayerScope s(*player);
    bridge->onPresenceConnected.Invoke();  // as a hosted workplace connects
  }
  ASSERT_TRUE(RunUntilServer([&] { return Shift() && Shift()->fromServer() && !RequestsTo("/events").empty(); }, 10));
  std::string id = hook->ActiveAttemptId();
  ASSERT_FALSE(id.empty());
  TimeScale(60);
  // Six presses through the work, the last task after the three hours are up.
  Observed o = Run({300, 1900, 3500, 5100, 6700, 8300, 10800});
  TarvelShift* shift = Shift();

  EXPECT_EQ(o.pressed, (std::vector<std::string>{"TQ_Task_permit-board", "TQ_Task_trench-ppe", "TQ_Task_watch-shoring",
                                                 "TQ_Task_watch-gas", "TQ_Task_check-shoring", "TQ_Task_place-ladder",
                                                 "TQ_Task_file-entry"}));
  ExpectBreaksOfTheParts(o);
  EXPECT_FALSE(shift->running());
  EXPECT_EQ(shift->worked(), 10800);
  EXPECT_EQ(Card(), nullptr);
  EXPECT_EQ(TextOf(shift->clockPanel(), "Text"),
            "Work shift  03:00:00 / 03:00:00\nProving \xC2\xB7 New sitting on this project\nEye rest every 20 min\n"
            "This project is filed for Lessona Slate Book.");

  // The journal holds what the worker did, in order.
  std::vector<std::string> journal = server.AttemptJournal(id);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front(), R"({"type":"session_joined","phase":"induct","payload":{"room":"AB12CD","mode":"dynamic"}})");
  std::vector<std::string> done;
  int tickSeconds = 0, ticks = 0;
  const std::regex tick(R"re(\{"type":"shift_tick","phase":"(induct|shadow|perform|prove)","payload":\{"seconds":(\d+)\}\})re");
  const std::regex press(R"re(\{"type":"task_done","phase":"(induct|shadow|perform|prove)","payload":\{"task_id":"([a-z-]+)"\}\})re");
  for (std::size_t i = 1; i < journal.size(); ++i) {
    std::smatch m;
    if (std::regex_match(journal[i], m, tick)) {
      ++ticks;
      tickSeconds += std::stoi(m[2]);
      // Whole seconds of one frame past 30 at most; the cut-off fraction is not carried over.
      EXPECT_GE(std::stoi(m[2]), 30);
      EXPECT_LE(std::stoi(m[2]), 31);
    } else if (std::regex_match(journal[i], m, press)) {
      done.push_back(m[1].str() + ":" + m[2].str());
    } else {
      ADD_FAILURE() << journal[i];
    }
  }
  EXPECT_EQ(done, (std::vector<std::string>{"induct:permit-board", "induct:trench-ppe", "shadow:watch-shoring",
                                            "shadow:watch-gas", "perform:check-shoring", "perform:place-ladder",
                                            "prove:file-entry"}));
  // A tick for every 30 s or a little more of worked time (a frame is 0.83 s here).
  EXPECT_GE(ticks, 10800 / 31);
  EXPECT_LE(tickSeconds, 10800);
}

}  // namespace
