// The shift in a scene: local runs, the clock and breaks, cards and notes, and Dismiss.
#include <gtest/gtest.h>

#include <string>

#include "app/workplace/TarvelPinMarkers.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "platform/graphics/Collider.h"
#include "platform/text/Strings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/InputModules.h"
#include "platform/xr/XRInput.h"
#include "platform/xr/XRRigBuilder.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "tests/app/shift/ShiftFixture.h"

namespace {

// Seven pins, six of which become tasks: the one of kind "move" gets no card. None names a phase,
// so the shift deals them out in order: p1 and p2 to induct, p3 to shadow, p4 and p5 to perform,
// p6 to prove. The expectations below on titles, counts and presses rest on this split, so adding
// or reordering a pin changes them. A label becomes the card's title and a prompt its body.
const char* kSixPins = R"({"pins":[{"id":"p1","label":"Permit board"},{"id":"p2","label":"Shoring"},)"
                       R"({"id":"p3","label":"Ladder"},{"id":"walk","kind":"move"},{"id":"p4","label":"Spoil heap"},)"
                       R"({"id":"p5","label":"Gas test"},{"id":"p6","label":"Sign off","prompt":"Sign the sheet"}]})";

// Presses through all six tasks in order. A phase moves on when its last task is done, so induct
// and perform take two presses and shadow and prove take one. After the last press there is no
// further phase: the phase stays prove and no card is shown.
TEST_F(ShiftFixture, LocalShiftWalksThePhasesWithCardsNotesAndNarration) {
  Build(false);
  BeginLocal(kSixPins);
  TarvelShift* shift = Shift();
  ASSERT_NE(shift, nullptr);
  EXPECT_TRUE(shift->running());
  EXPECT_FALSE(shift->fromServer());
  ASSERT_NE(Card(), nullptr);
  EXPECT_EQ(Card()->name(), "TQ_Task_p1");
  EXPECT_EQ(CardTitle(), "Induction\nPermit board");
  EXPECT_EQ(TextOf(Card(), "Done/Label"), "I have read this");
  EXPECT_EQ(shift->note(), "Walk to this panel. 1 more in Induction after it.");
  engine::Vector3 at = Card()->transform().position();
  // No workplace is shown in this test, so the card stands at a built-in station. The next one is
  // 2.4 m further along z, at 5.6.
  EXPECT_NEAR(at.z, 3.2f, 1e-4);
  EXPECT_NEAR(at.y, 1.35f, 1e-4);
  EXPECT_EQ(ClockText(),
            "Work shift  00:00:00 / 03:00:00\nInduction \xC2\xB7 New sitting on this project\nEye rest every 20 min\n"
            "Walk to this panel. 1 more in Induction after it.");

  // The narration waits 1.1 s of scaled time and says what the phase holds.
  player->RunFrames(90);
  // 90 frames at 72 a second are 1.25 s, just past the delay. The text is put together from the
  // phase's state: its number of tasks, the name of the phase that follows, the break interval and
  // the task titles.
  EXPECT_TRUE(player->log().Contains(
      "[Tarvel Shift] Induction. 2 panels in this phase. Walk to the panel ahead. Read it, then press I have read "
      "this. Walk to the next panel and do the same. When you confirm the last panel, you enter Shadowing. This "
      "sitting is 3 hours. Rest your eyes every 20 minutes. The work clock pauses while you rest. The panels are: "
      "Permit board. Shoring."));

  PressDone();
  EXPECT_EQ(CardTitle(), "Induction\nShoring");
  EXPECT_EQ(shift->note(), "This is the last panel of Induction.");
  EXPECT_NEAR(Card()->transform().position().z, 5.6f, 1e-4);  // one task done: the next station
  PressDone();
  EXPECT_EQ(shift->phase(), "shadow");
  EXPECT_EQ(CardTitle(), "Shadowing\nLadder");
  EXPECT_EQ(TextOf(Card(), "Done/Label"), "I shadowed the mentor");
  // Another 1.25 s, so that the shadow narration starts before the next press changes the phase.
  // Without such waits a pending narration would be replaced, and the counts at the end of the
  // test would not be 1.
  player->RunFrames(90);
  PressDone();
  EXPECT_EQ(shift->phase(), "perform");
  EXPECT_EQ(CardTitle(), "Performing\nSpoil heap");
  player->RunFrames(90);
  // Perform holds p4 and p5, so the first press leaves the phase as it is and the second opens
  // prove.
  PressDone();
  PressDone();
  EXPECT_EQ(shift->phase(), "prove");
  EXPECT_EQ(CardTitle(), "Proving\nSign off");
  EXPECT_EQ(TextOf(Card(), "Body"), "Sign the sheet");  // no logbooks locally
  EXPECT_EQ(TextOf(Card(), "Done/Label"), "File the logbook slip");
  player->RunFrames(90);
  PressDone();
  EXPECT_EQ(shift->phase(), "prove");
  EXPECT_EQ(Card(), nullptr);
  EXPECT_EQ(shift->note(), "Logbook slip is ready for Lessona Slate Book.");
  EXPECT_TRUE(shift->running());  // the clock runs on to the end of the sitting
  player->RunFrames(60);
  for (const char* clip : {"TarvelShiftInductNarration", "TarvelShiftShadowNarration", "TarvelShiftPerformNarration",
                           "TarvelShiftProveNarration"})
    EXPECT_EQ(Played(clip), 1u) << clip;
}

// A narration is held back for 1.1 s after a phase begins, and a phase change in that time puts
// the new narration in its place. Here pin a, which names no phase, falls to induct and is its
// sole task, so one press moves to shadow. 120 frames are 1.67 s, enough for the shadow narration
// to start. Pin b is still open, which keeps the phase at shadow.
TEST_F(ShiftFixture, QuickPhaseChangesNarrateOnlyTheLastPhase) {
  Build(false);
  BeginLocal(R"({"pins":[{"id":"a"},{"id":"b","phase":"shadow"},{"id":"c","phase":"perform"}]})");
  PressDone(0);  // within 1.1 s: the induct narration is replaced by the shadow one
  player->RunFrames(120);
  EXPECT_EQ(Played("TarvelShiftInductNarration"), 0u);
  EXPECT_EQ(Played("TarvelShiftShadowNarration"), 1u);
  EXPECT_EQ(Shift()->phase(), "shadow");
}

// Follows one break from start to end and then waits for the next. At a time scale of 60 a frame
// is 60 / 72 = 0.83 s, so a break can begin up to that much past its mark, and the checks allow
// one second.
TEST_F(ShiftFixture, BreaksComeByWorkedTimeAndPauseTheClock) {
  Build(false);
  BeginLocal("{}");
  TimeScale(60);
  TarvelShift* shift = Shift();
  ASSERT_TRUE(player->RunUntil([&] { return shift->resting(); }, 600));
  EXPECT_GE(shift->worked(), 1200);
  EXPECT_LT(shift->worked(), 1201);
  // The next mark is a whole multiple of 1200, not the worked time plus 1200. The overshoot of one
  // break therefore does not push the later ones back.
  EXPECT_EQ(shift->nextBreakAt(), 2400);
  ASSERT_NE(shift->restPanel(), nullptr);
  EXPECT_TRUE(shift->restPanel()->activeSelf());
  EXPECT_EQ(shift->RestText(), "Rest your eyes\n60 seconds\nThe work clock is paused.");

  // Presses do nothing during a break, and the break's time is not worked time.
  double worked = shift->worked();
  {
    engine::PlayerScope s(*player);
    // The card keeps its button during a break, so the click does arrive. It is the shift that has
    // to turn it down, without posting or settling the task.
    Card()->GetComponentInChildren<engine::ui::Button>()->Click();
  }
  EXPECT_FALSE(shift->posting());
  EXPECT_FALSE(shift->tasks()[0].done);
  player->RunFrames(36);  // 30 s of scaled time
  EXPECT_TRUE(shift->resting());
  EXPECT_EQ(shift->worked(), worked);
  // About 30 of the 60 seconds are left, and the text is matched up to the first digit so that a
  // frame more or less does not matter.
  EXPECT_TRUE(engine::StartsWith(shift->RestText(), "Rest your eyes\n3"));
  ASSERT_TRUE(player->RunUntil([&] { return !shift->resting(); }, 120));
  EXPECT_FALSE(shift->restPanel()->activeSelf());
  player->RunFrames(2);
  EXPECT_GT(shift->worked(), worked);
  // Checked again two frames later, when the clock is running, to catch a panel that comes back
  // after the break.
  EXPECT_FALSE(shift->restPanel()->activeSelf());
  // Worked time is a frame or two past 1200 s here, so the last digit of the seconds is left open.
  EXPECT_TRUE(engine::StartsWith(TextOf(shift->clockPanel(), "Text"), "Work shift  00:20:0"));
  player->RunFrames(30);
  EXPECT_EQ(Played("TarvelShiftRestNarration"), 1u);
  EXPECT_EQ(Played("TarvelShiftRestOverNarration"), 1u);

  ASSERT_TRUE(player->RunUntil([&] { return shift->resting(); }, 600));
  EXPECT_GE(shift->worked(), 2400);
  EXPECT_LT(shift->worked(), 2401);
}

// Begins 10 s before the end, so the test needs no time scale. The worked time has to stop at
// exactly 10800 although frames do not land on it. That mark is also 9 × 1200, where a break would
// fall due, but the end of the sitting comes first.
TEST_F(ShiftFixture, TheSittingEndsAtTheShiftLengthAndSpeaksOnce) {
  Build(false);
  Apply(R"({"attempt_id":"a1","worked_seconds":10790,"tasks":[{"id":"t","phase":"induct","title":"Look"}]})");
  TarvelShift* shift = Shift();
  ASSERT_TRUE(player->RunUntil([&] { return !shift->running(); }, 30));
  EXPECT_EQ(shift->worked(), 10800);
  EXPECT_EQ(shift->note(), "Three-hour shift complete. Exit and rest. The next sitting resumes the phase you reached.");
  EXPECT_TRUE(engine::StartsWith(ClockText(), "Work shift  03:00:00 / 03:00:00\n"));
  player->RunFrames(60);
  EXPECT_EQ(Played("TarvelShiftCompleteNarration"), 1u);
  EXPECT_NE(Card(), nullptr);  // the card stays

  // A later state that starts the clock again does not repeat the narration.
  Apply(R"({"attempt_id":"a1","shift_seconds":10805})");
  // The longer shift leaves 5 s to work, since worked time stays at 10800 when a state does not
  // send it. The clock then ends a second time, and the count of 1 below shows that the narration
  // is tied to the shift and not to each ending.
  EXPECT_TRUE(shift->running());
  ASSERT_TRUE(player->RunUntil([&] { return !shift->running(); }, 30));
  player->RunFrames(60);
  EXPECT_EQ(Played("TarvelShiftCompleteNarration"), 1u);
}

// The states are applied in turn to one shift, so each row starts from what the rows before it
// left and their order matters. The next break is the first multiple of the interval strictly
// above the worked time: 1500 gives 2400, but 2400 itself gives 3600. With an interval of 1000,
// 2400 gives 3000.
TEST_F(ShiftFixture, ServerStatesScheduleBreaksAndNeverMoveWorkedTimeBack) {
  Build(false);
  struct Case {
    const char* state;
    double worked, nextBreak;
  };
  const Case cases[] = {
      {R"({"attempt_id":"a","worked_seconds":1500})", 1500, 2400},
      {R"({"attempt_id":"a","worked_seconds":2400})", 2400, 3600},
      {R"({"attempt_id":"a","worked_seconds":1000})", 2400, 3600},  // late reply: worked stays
      {R"({"attempt_id":"a","worked_seconds":2400,"break_every_seconds":1000})", 2400, 3000},
      {R"({"attempt_id":"a","worked_seconds":2400,"break_every_seconds":0})", 2400, 3000},  // 0 keeps 1000 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Apply(c.state);
    EXPECT_EQ(Shift()->worked(), c.worked);
    EXPECT_EQ(Shift()->nextBreakAt(), c.nextBreak);
  }
  // A state without an attempt id changes nothing; local starts are ignored from now on.
  Apply(R"({"phase":"prove","worked_seconds":9000})");
  // Worked time of 9000 would have been a move forward, so it is the absent attempt id that holds
  // it back, not the rule against moving back.
  EXPECT_EQ(Shift()->worked(), 2400);
  BeginLocal(kSixPins);
  EXPECT_TRUE(Shift()->tasks().empty());  // no task list was sent, and the local one is refused
}

// Covers what the back end can send that a local shift does not produce: a phase outside the four,
// an empty title, logbooks and a filed status.
TEST_F(ShiftFixture, ServerPhasesLabelsNotesAndLogbooks) {
  Build(false, "Site HOST");
  Apply(R"({"attempt_id":"a","phase":"review","resumed":true,"tasks":[)"
        R"({"id":"r1","phase":"review","title":"","prompt":"Look again"},{"id":"i1","phase":"induct","title":"No"}]})");
  TarvelShift* shift = Shift();
  EXPECT_EQ(shift->phase(), "review");
  // Cards are chosen by the phase as sent, so i1 stays hidden although "review" is shown under the
  // label Induction. The empty title falls back to "Task", and the button takes the wording for a
  // phase without its own.
  EXPECT_EQ(Card()->name(), "TQ_Task_r1");
  EXPECT_EQ(CardTitle(), "Induction\nTask");
  EXPECT_EQ(TextOf(Card(), "Done/Label"), "Demonstrate this");
  EXPECT_TRUE(engine::StartsWith(ClockText(), "Mentor shift  00:00:00 / 03:00:00\nInduction \xC2\xB7 Resumed this project\n"));

  // Without an evidence hook a press is settled here; a phase outside the four stays.
  PressDone();
  EXPECT_TRUE(shift->tasks()[0].done);
  EXPECT_EQ(shift->phase(), "review");
  // Settling r1 completes the phase, but "review" has no successor, so i1 in induct is not opened.
  EXPECT_EQ(shift->note(), "This phase is complete.");

  Apply(R"({"attempt_id":"a","phase":"prove","logbooks":["Site diary","Safety logbook"],"tasks":[)"
        R"({"id":"pv","phase":"prove","title":"File","prompt":"File it"}]})");
  // The logbooks go on a line of their own below the prompt, joined with commas.
  EXPECT_EQ(TextOf(Card(), "Body"), "File it\nLogbooks: Site diary, Safety logbook");

  // A filed project says so, also though the card's own note would take its place.
  Apply(R"({"attempt_id":"a","phase":"prove","status":"submitted","tasks":[)"
        R"({"id":"pv","phase":"prove","title":"File","done":true}]})");
  // The filed status stops the clock long before the three hours are worked. The frames run below
  // would add about 0.4 s if it were still going.
  EXPECT_FALSE(shift->running());
  EXPECT_EQ(shift->note(), "This project is filed for Lessona Slate Book.");
  EXPECT_EQ(Card(), nullptr);
  double worked = shift->worked();
  player->RunFrames(30);
  EXPECT_EQ(shift->worked(), worked);
}

TEST_F(ShiftFixture, ShowingACardClearsThePinMarkers) {
  Build(false);
  auto config = engine::json::Parse<Tarvel::Net::TqSceneConfig>(kSixPins);
  engine::Ref<Tarvel::Media::TarvelPinMarkers> markers;
  {
    engine::PlayerScope s(*player);
    markers = engine::Ref<Tarvel::Media::TarvelPinMarkers>(
        engine::GameObject::Create("TarvelSceneModeController")->AddComponent<Tarvel::Media::TarvelPinMarkers>());
    markers->Apply(&*config, false);
  }
  // The markers must exist first, or the checks after the shift starts would pass without anything
  // having been cleared.
  ASSERT_FALSE(markers->Spawned().empty());
  BeginLocal(kSixPins);
  EXPECT_TRUE(markers->Spawned().empty());
  // Counts the objects in the scene as well, because an empty list alone would not show that the
  // markers themselves are gone.
  EXPECT_EQ(Named("TQ_Pin_"), 0);
}

// The workplace has to be shown before the shift begins, so that the first card can take its place
// from the stations. The number of tasks done picks the station: none done gives stations[0], one
// done gives stations[1]. Cards stand 1.25 m above the station's point.
TEST_F(ShiftFixture, CardsStandAtTheWorkplaceStationsAndLateToysAreSweptAway) {
  Build(false);
  std::vector<engine::Vector3> stations;
  {
    engine::PlayerScope s(*player);
    Tarvel::XR::TarvelWalkableWorkplace::Show("kitchen", "Kitchen", nullptr);
    stations = Tarvel::XR::TarvelWalkableWorkplace::Stations();
  }
  // Stops the test here if there are fewer than two stations, since stations[1] is read below.
  ASSERT_GE(stations.size(), 2u);
  BeginLocal(kSixPins);
  engine::Vector3 at = Card()->transform().position();
  EXPECT_NEAR((at - (stations[0] + engine::Vector3{0, 1.25f, 0})).magnitude(), 0, 1e-3);
  PressDone();
  at = Card()->transform().position();
  EXPECT_NEAR((at - (stations[1] + engine::Vector3{0, 1.25f, 0})).magnitude(), 0, 1e-3);

  // A toy that the network spawns later is hidden within a second.
  engine::Ref<engine::GameObject> toy;
  {
    engine::PlayerScope s(*player);
    toy = engine::Ref(engine::GameObject::Create("Sphere - networked toy"));
  }
  player->RunFrames(80);
  // 80 frames are 1.11 s, a little over the second allowed. The toy is switched off rather than
  // destroyed, so the reference can still be followed.
  EXPECT_FALSE(toy->activeSelf());
}

// Checks both halves of a restart: what Dismiss takes away at once, and that the next shift
// inherits nothing. The 100 frames at scale 60 gather about 83 s of worked time first, so the zero
// found on the new shift means something.
TEST_F(ShiftFixture, DismissRemovesEverythingAndEnsureStartsAfresh) {
  Build(false);
  {
    engine::PlayerScope s(*player);
    TarvelShift::Dismiss();  // nothing live: nothing happens
  }
  BeginLocal(kSixPins);
  TimeScale(60);
  player->RunFrames(100);
  // These references turn false when their object is destroyed, which lets the test check the
  // panels after Dismiss without touching freed objects.
  engine::Ref<engine::GameObject> card(Card()), clock(Shift()->clockPanel()), rest(Shift()->restPanel());
  ASSERT_TRUE(card && clock && rest);
  {
    engine::PlayerScope s(*player);
    TarvelShift::Dismiss();
    // Read before another frame runs: the old shift must be out of reach immediately, or an Ensure
    // in the same frame could return it.
    EXPECT_EQ(TarvelShift::Live(), nullptr);
    EXPECT_EQ(engine::GameObject::Find("TQ_Shift"), nullptr);
  }
  EXPECT_FALSE(card || clock || rest);
  player->RunFrames(2);
  {
    engine::PlayerScope s(*player);
    TarvelShift* fresh = TarvelShift::Ensure();
    EXPECT_EQ(fresh->worked(), 0);
    EXPECT_EQ(fresh->phase(), "induct");
    EXPECT_FALSE(fresh->running());
    EXPECT_TRUE(fresh->tasks().empty());
    // Ensure alone gives an idle shift. The clock panel is made once a local or server start
    // arrives.
    EXPECT_EQ(fresh->clockPanel(), nullptr);
    EXPECT_EQ(TarvelShift::Ensure(), fresh);
  }
}

}  // namespace

namespace {

// Gives a panel's width and height in metres as they stand in the scene, canvas scale included.
// The corners run bottom left, top left, top right, bottom right, so 1 to 2 is the width and 0 to
// 1 the height. Being distances, they hold however the panel is turned. The object must have a
// RectTransform.
engine::Vector2 WorldSize(engine::GameObject* go) {
  auto corners = go->GetComponent<engine::ui::RectTransform>()->GetWorldCorners();
  return {(corners[2] - corners[1]).magnitude(), (corners[1] - corners[0]).magnitude()};
}

TEST_F(ShiftFixture, PanelsAreSizedPlacedAndTurnedTowardTheHead) {
  Build(false);
  engine::Camera* head = nullptr;
  {
    engine::PlayerScope s(*player);
    head = engine::Camera::main();
    // With the head turned, ahead is +x and left is +z. Offsets applied along the world's axes
    // instead of the head's would then fail the checks below.
    head->transform().set_rotation(engine::Quaternion::Euler({0, 90, 0}));  // looking along +x
  }
  BeginLocal("{}");
  player->RunFrames(2);
  TarvelShift* shift = Shift();
  engine::GameObject* card = Card();
  engine::GameObject* clock = shift->clockPanel();
  ASSERT_TRUE(card && clock && shift->restPanel());
  EXPECT_FALSE(shift->restPanel()->activeSelf());

  struct Size {
    engine::GameObject* panel;
    float width, height;
  };
  // The card is 980 by 640 canvas units, so its size comes from a scale of 0.00062: 980 × 0.00062
  // = 0.6076 and 640 × 0.00062 = 0.3968.
  for (const Size& want : {Size{card, 0.6076f, 0.3968f}, Size{clock, 0.686f, 0.154f}, Size{shift->restPanel(), 0.99f, 0.324f}}) {
    SCOPED_TRACE(want.panel->name());
    engine::Vector2 size = WorldSize(want.panel);
    EXPECT_NEAR(size.x, want.width, 1e-3);
    EXPECT_NEAR(size.y, want.height, 1e-3);
  }

  // The clock rides 1.15 m ahead, 0.46 m left and 0.32 m below the head, turned to face it.
  engine::Vector3 at = clock->transform().position();
  EXPECT_NEAR(at.x, 1.15f, 1e-3);
  EXPECT_NEAR(at.y, 1.6f - 0.32f, 1e-3);
  EXPECT_NEAR(at.z, 0.46f, 1e-3);
  engine::Vector3 facing = clock->transform().forward();
  engine::Vector3 away = engine::Vector3{at.x, 0, at.z}.normalized();
  // A panel is read from behind its forward axis, so facing the head means that forward points
  // away from it. The head is at x = z = 0, which lets the clock's own position serve as that
  // direction. The panel turns about the vertical only and stays upright although it hangs below
  // eye height.
  EXPECT_NEAR(engine::Vector3::Dot(facing, away), 1, 1e-3);
  EXPECT_NEAR(facing.y, 0, 1e-4);

  // Only the Done button stops rays, and its box covers its face.
  engine::GameObject* done = &card->transform().Find("Done")->gameObject();
  int targets = 0;
  // Inactive children are counted too. A label or background added to the card with its ray target
  // left on would make this 2 and could take the ray meant for the button.
  for (auto* g : card->GetComponentsInChildren<engine::ui::Graphic>(true)) targets += g->raycastTarget ? 1 : 0;
  EXPECT_EQ(targets, 1);
  EXPECT_TRUE(done->GetComponent<engine::ui::Image>()->raycastTarget);
  auto* box = done->GetComponent<engine::BoxCollider>();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isTrigger);
  // The box is measured in canvas units, before the canvas scale: 744.8 by 115.2 on a card of 980
  // by 640.
  EXPECT_NEAR(box->size.get().x, 980 * 0.76f, 1e-2);
  EXPECT_NEAR(box->size.get().y, 640 * 0.18f, 1e-2);
  EXPECT_EQ(card->GetComponent<engine::ui::Canvas>()->sortingOrder, 60);
  EXPECT_EQ(clock->GetComponent<engine::ui::Canvas>()->sortingOrder, 180);
  EXPECT_EQ(card->GetComponent<engine::ui::Canvas>()->worldCamera.get(), head);  // the event camera
  // The card turns its face to the head about the vertical axis.
  engine::Vector3 toCard = card->transform().position() - head->transform().position();
  toCard.y = 0;
  EXPECT_NEAR(engine::Vector3::Dot(card->transform().forward(), toCard.normalized()), 1, 1e-3);
  EXPECT_EQ(clock->GetComponent<engine::ui::Canvas>()->worldCamera.get(), head);

  // A break shows the rest panel 1.4 m straight ahead.
  Apply(R"({"attempt_id":"a","worked_seconds":1199,"break_seconds":20})");
  // The state leaves one second until the mark at 1200, and sets a break of 20 s in place of 60.
  ASSERT_TRUE(player->RunUntil([&] { return shift->resting(); }, 5));
  engine::Vector3 rest = shift->restPanel()->transform().position();
  EXPECT_NEAR(rest.x, 1.4f, 1e-3);
  EXPECT_NEAR(rest.z, 0, 1e-3);
  EXPECT_TRUE(shift->restPanel()->activeSelf());
  player->RunFrames(20 * 72 - 15);  // 0.2 s of the break left: the count rounds up
  EXPECT_EQ(shift->RestText(), "Rest your eyes\n1 seconds\nThe work clock is paused.");
}

}  // namespace

namespace {

// The worker's own hand: the rig's right controller points at the Done button and pulls the trigger.
struct PointerShift : ShiftFixture {
  // Swaps the fixture's camera for a full rig and adds an event system with the XR input module.
  // Presses then travel from the controller's ray through the UI to the button, where the other
  // tests call Click on it directly. Call it in place of Build, before the shift starts.
  void BuildWithRig() {
    Build(false);
    engine::PlayerScope s(*player);
    if (auto* cam = engine::GameObject::Find("Main Camera")) engine::Object::Destroy(cam);
    engine::xr::CreateXRRig();
    engine::GameObject* events = engine::GameObject::Create("EventSystem");
    events->AddComponent<engine::ui::EventSystem>();
    events->AddComponent<engine::ui::XRUIInputModule>();
  }
  // Aims the right hand at the middle of the button, then pulls and releases the trigger. The
  // three steps are needed: the ray has to rest on the button before the pull, and pull and
  // release must be seen in separate frames to make a click. The hand keeps its position and only
  // turns. Without a card the ASSERT leaves this helper but not the calling test.
  void ClickDone() {
    engine::GameObject* card = Card();
    ASSERT_NE(card, nullptr);
    engine::PlayerScope s(*player);
    auto& input = engine::xr::XRInputSubsystem::Current();
    engine::Vector3 target = card->transform().Find("Done")->GetComponent<engine::ui::RectTransform>()->worldCenter();
    engine::Vector3 from = input.pending(engine::xr::XRNode::RightHand).position;
    input.SetPose(engine::xr::XRNode::RightHand, from, engine::Quaternion::LookRotation(target - from));
    player->Step();
    input.SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Trigger, 1);
    player->Step();
    input.SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Trigger, 0);
    player->Step();
  }
};

TEST_F(PointerShift, TheTriggerOnTheDoneButtonMarksTheTask) {
  BuildWithRig();
  BeginLocal("{}");
  player->RunFrames(2);
  // A scene without pins gets one task for each phase, so a single click is enough to reach the
  // shadow card.
  ASSERT_EQ(Card()->name(), "TQ_Task_phase-induct");
  ClickDone();
  player->RunFrames(2);
  EXPECT_TRUE(Shift()->tasks()[0].done);
  ASSERT_NE(Card(), nullptr);
  EXPECT_EQ(Card()->name(), "TQ_Task_phase-shadow");
  // Pointing at the card's text does nothing: only the button takes rays.
  {
    engine::PlayerScope s(*player);
    auto& input = engine::xr::XRInputSubsystem::Current();
    engine::Vector3 title = Card()->transform().Find("Title")->GetComponent<engine::ui::RectTransform>()->worldCenter();
    engine::Vector3 from = input.pending(engine::xr::XRNode::RightHand).position;
    // The same aim, pull and release as in ClickDone, but at the title. The card must still be the
    // shadow one afterwards.
    input.SetPose(engine::xr::XRNode::RightHand, from, engine::Quaternion::LookRotation(title - from));
    player->Step();
    input.SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Trigger, 1);
    player->Step();
    input.SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Trigger, 0);
    player->RunFrames(3);
  }
  EXPECT_EQ(Card()->name(), "TQ_Task_phase-shadow");
}

}  // namespace

namespace {

// A click needs the pull and the release to meet the same button. Ticks bring replies at any time,
// so one that changes nothing on the card must leave the object standing, or a press under way
// would be lost. One that changes the wording has to replace it.
TEST_F(PointerShift, APressThatAReplyComesIntoStillLandsOnItsCard) {
  BuildWithRig();
  const char* state = R"({"attempt_id":"a","phase":"induct","tasks":[{"id":"t1","phase":"induct","title":"One"},)"
                      R"({"id":"t2","phase":"induct","title":"Two"}]})";
  Apply(state);
  engine::Ref<engine::GameObject> card(Card());
  Apply(state);  // as a tick's reply: the same card stays
  // Compares the object itself and not its name, since a rebuilt card would carry the same name.
  EXPECT_TRUE(card && Card() == card.get());

  engine::PlayerScope s(*player);
  auto& input = engine::xr::XRInputSubsystem::Current();
  engine::Vector3 target = Card()->transform().Find("Done")->GetComponent<engine::ui::RectTransform>()->worldCenter();
  engine::Vector3 from = input.pending(engine::xr::XRNode::RightHand).position;
  input.SetPose(engine::xr::XRNode::RightHand, from, engine::Quaternion::LookRotation(target - from));
  player->Step();
  input.SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Trigger, 1);
  player->Step();
  // Lands between the pull, which the step above has delivered, and the release below.
  TarvelShift::Live()->ApplyServer(engine::json::Parse<Tarvel::Evidence::TqShiftState>(state));
  input.SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Trigger, 0);
  player->RunFrames(3);
  EXPECT_TRUE(TarvelShift::Live()->tasks()[0].done);  // settled here: this scene has no evidence hook
  EXPECT_EQ(Card()->name(), "TQ_Task_t2");

  // A reply that words the card anew replaces it.
  engine::Ref<engine::GameObject> second(Card());
  TarvelShift::Live()->ApplyServer(engine::json::Parse<Tarvel::Evidence::TqShiftState>(
      R"({"attempt_id":"a","phase":"induct","tasks":[{"id":"t1","phase":"induct","done":true},)"
      R"({"id":"t2","phase":"induct","title":"Two, renamed"}]})"));
  // The old card is gone as soon as the reply is applied, with no frame in between. Only the title
  // of t2 differs from the card that was on show.
  EXPECT_FALSE(second);
  EXPECT_EQ(TextOf(Card(), "Title"), "Induction\nTwo, renamed");
}

}  // namespace
