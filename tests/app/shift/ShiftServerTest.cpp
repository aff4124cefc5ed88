// The server-driven shift against the dev back end: presses and ticks posted to the attempt,
// replies adopted, overlapping and late replies, and the failure notes.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/text/Strings.h"
#include "tests/app/shift/ShiftFixture.h"

namespace {

std::string EventsPath(const std::string& id) { return "/xr/api/attempts/" + id + "/events"; }

TEST_F(ShiftFixture, PressesAndTicksArePostedAndTheRepliesDriveTheCards) {
  Build();
  // A local start first: the worked time it gathers goes with the first tick.
  BeginLocal("{}");
  TimeScale(6);
  ASSERT_TRUE(RunUntilWorked(20));
  EXPECT_TRUE(RequestsTo("/events").empty());  // local: no ticks

  std::string id = OpenAttempt();
  ASSERT_FALSE(id.empty());
  TarvelShift* shift = Shift();
  EXPECT_TRUE(shift->fromServer());
  EXPECT_EQ(shift->attemptId(), id);
  ASSERT_NE(Card(), nullptr);
  EXPECT_EQ(Card()->name(), "TQ_Task_permit-board");
  EXPECT_EQ(CardTitle(), "Induction\nRead the permit board");
  BeginLocal("{}");  // ignored from now on
  EXPECT_EQ(Card()->name(), "TQ_Task_permit-board");

  server.ClearRequests();
  PressDone();
  auto events = RequestsTo("/events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].path, EventsPath(id));
  EXPECT_EQ(events[0].body, R"({"type":"task_done","phase":"induct","payload":{"task_id":"permit-board"}})");
  EXPECT_EQ(Card()->name(), "TQ_Task_trench-ppe");
  EXPECT_NEAR(Card()->transform().position().z, 5.6f, 1e-4);

  // Two quick presses post once.
  server.ClearRequests();
  {
    engine::PlayerScope s(*player);
    auto* button = Card()->GetComponentInChildren<engine::ui::Button>();
    button->Click();
    button->Click();
  }
  RunUntilServer([&] { return !shift->posting(); }, 30);
  player->RunFrames(2);
  EXPECT_EQ(RequestsTo("/events").size(), 1u) << testing::PrintToString(EventBodies());
  EXPECT_EQ(shift->phase(), "shadow");
  EXPECT_EQ(CardTitle(), "Shadowing\nWatch the shoring check");

  // The first tick carries everything worked since the local start.
  server.ClearRequests();
  ASSERT_TRUE(RunUntilServer([&] { return !RequestsTo("/events").empty(); }, 60));
  player->RunFrames(2);
  std::smatch m;
  std::string tick = RequestsTo("/events")[0].body;
  ASSERT_TRUE(std::regex_match(tick, m, std::regex(R"(\{"type":"shift_tick","phase":"shadow","payload":\{"seconds":(\d+)\}\})")))
      << tick;
  EXPECT_EQ(std::stoi(m[1]), 30);
  EXPECT_EQ(shift->sinceTick() < 1, true);
  ASSERT_TRUE(RunUntilWorked(shift->worked() + 61));
  EXPECT_EQ(RequestsTo("/events").size(), 3u);  // every 30 s of worked time
}

// A press can reach a card a reply has just replaced (the reply may land within the press, and
// the old card lives until the end of the frame): only the task open in the phase is posted.
TEST_F(ShiftFixture, PressesForTasksNotOnShowPostNothing) {
  Build();
  std::string id = OpenAttempt();
  PressDone();
  ASSERT_EQ(Card()->name(), "TQ_Task_trench-ppe");
  server.ClearRequests();
  for (const char* task : {"permit-board", "watch-shoring", "no-such-task", ""}) {
    SCOPED_TRACE(task);
    {
      engine::PlayerScope s(*player);
      Shift()->MarkAsync(task).Forget();
    }
    player->RunFrames(3);
    EXPECT_FALSE(Shift()->posting());
  }
  EXPECT_TRUE(RequestsTo("/events").empty()) << testing::PrintToString(EventBodies());
  EXPECT_EQ(Card()->name(), "TQ_Task_trench-ppe");
  EXPECT_EQ(Shift()->phase(), "induct");
  PressDone();
  EXPECT_EQ(EventBodies(), std::vector<std::string>{R"({"type":"task_done","phase":"induct","payload":{"task_id":"trench-ppe"}})"});
}

TEST_F(ShiftFixture, FailedPressesKeepTheirNoteOnTheClock) {
  Build();
  std::string id = OpenAttempt();
  struct Case {
    int status;
    const char* note;
  };
  const Case cases[] = {{409, "That task opens in a later phase of this project."},
                        {500, "The task did not save. Try the button again."},
                        {200, "The task did not save. Try the button again."}};  // a reply that is not JSON
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.AddFault({"POST", EventsPath(id), c.status, c.status == 200 ? "<html>" : "{}", 0, false, 1, false});
    PressDone();
    EXPECT_EQ(Shift()->note(), c.note);
    EXPECT_TRUE(engine::EndsWith(ClockText(), std::string("\n") + c.note)) << ClockText();
    EXPECT_EQ(Card()->name(), "TQ_Task_permit-board");  // the task stays open; the worker can press again
    EXPECT_FALSE(Shift()->tasks()[0].done);
    EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning, "[Tarvel Shift] task: "));
  }
  PressDone();
  EXPECT_EQ(Card()->name(), "TQ_Task_trench-ppe");
  EXPECT_EQ(Shift()->note(), "This is the last panel of Induction.");

  // With the attempt closed the press sends nothing and nothing changes.
  {
    engine::PlayerScope s(*player);
    SessionFixture::Await(*player, hook->CloseAttemptAsync("user_leave"));
  }
  server.ClearRequests();
  PressDone();
  EXPECT_TRUE(RequestsTo("/events").empty());
  EXPECT_EQ(Card()->name(), "TQ_Task_trench-ppe");
  EXPECT_FALSE(Shift()->posting());
}

TEST_F(ShiftFixture, AStaleTickReplyNeverMovesWorkedTimeBack) {
  Build(true, "", 0.02);
  std::string id = OpenAttempt();
  {
    // The back end already holds 5000 s of this attempt, which the next reply brings.
    engine::PlayerScope s(*player);
    SessionFixture::Await(*player, hook->PushEventAsync("shift_tick", "induct", "{\"seconds\":5000}"));
  }
  // The first tick's reply is slow and old; the second overtakes it.
  server.AddFault({"POST", EventsPath(id), 200, R"({"attempt_id":")" + id + R"(","phase":"perform","worked_seconds":31})", 1.5, false, 1,
                   false});
  TimeScale(60);
  TarvelShift* shift = Shift();
  ASSERT_TRUE(RunUntilServer([&] { return shift->worked() >= 5000; }, 600));
  double adopted = shift->worked();
  // session_joined, the 5000 s, and two ticks of the shift.
  ASSERT_TRUE(RunUntilServer([&] { return RequestsTo("/events").size() >= 4; }, 600));
  TimeScale(1);
  RunWall(2);
  EXPECT_EQ(shift->phase(), "perform");  // the slow reply was adopted, but for its worked time
  EXPECT_GE(shift->worked(), adopted);
  EXPECT_GE(shift->worked(), 5030);
}

TEST_F(ShiftFixture, RepliesAfterDismissOrWithoutTheirHookReachNobody) {
  Build(true, "", 0.02);
  std::string id = OpenAttempt();
  auto slow = [&] {
    server.AddFault({"POST", EventsPath(id), 0, "", 1.0, false, 1, false});  // the normal reply, a second late
  };

  // A press in flight when the worker leaves: the newer shift made by Ensure never sees its reply.
  slow();
  {
    engine::PlayerScope s(*player);
    Card()->GetComponentInChildren<engine::ui::Button>()->Click();
  }
  player->RunFrames(2);
  {
    engine::PlayerScope s(*player);
    TarvelShift::Dismiss();
  }
  BeginLocal("{}");
  ASSERT_TRUE(RunUntilServer([&] { return !RequestsTo("/events").empty(); }, 30));
  RunWall(1.5);
  TarvelShift* fresh = Shift();
  EXPECT_FALSE(fresh->fromServer());
  EXPECT_EQ(fresh->attemptId(), "");
  EXPECT_EQ(Card()->name(), "TQ_Task_phase-induct");
  // Nothing of the old shift came back: one clock, one rest panel, one card, one shift.
  EXPECT_EQ(Named("TQ_ShiftClock"), 1);
  EXPECT_EQ(Named("TQ_ShiftRest"), 1);
  EXPECT_EQ(Named("TQ_Task_"), 1);
  EXPECT_EQ(Named("TQ_Shift"), 3);

  // A tick in flight when the shift goes: dropped alike.
  {
    engine::PlayerScope s(*player);
    TarvelShift::Dismiss();
  }
  id = OpenAttempt();
  server.ClearRequests();
  slow();
  TimeScale(60);
  ASSERT_TRUE(RunUntilServer([&] { return !RequestsTo("/events").empty(); }, 60));
  TimeScale(1);
  {
    engine::PlayerScope s(*player);
    TarvelShift::Dismiss();
  }
  BeginLocal("{}");
  RunWall(1.5);
  EXPECT_FALSE(Shift()->fromServer());
  EXPECT_EQ(Named("TQ_Task_"), 1);
  EXPECT_EQ(Named("TQ_ShiftClock"), 1);

  // A press whose hook is destroyed meanwhile: the reply is dropped and the card can be pressed again.
  {
    engine::PlayerScope s(*player);
    TarvelShift::Dismiss();
  }
  id = OpenAttempt();
  const std::string before = Card()->name();  // the back end resumed the first press's work
  slow();
  {
    engine::PlayerScope s(*player);
    Card()->GetComponentInChildren<engine::ui::Button>()->Click();
  }
  player->RunFrames(2);
  {
    engine::PlayerScope s(*player);
    engine::Object::Destroy(&hook->gameObject());
  }
  RunWall(1.5);
  EXPECT_FALSE(Shift()->posting());
  EXPECT_EQ(Card()->name(), before);
}

}  // namespace
