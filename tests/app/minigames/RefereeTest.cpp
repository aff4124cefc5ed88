/*
 * Runs one or two app instances in one process and checks how a mini-game station referees play:
 * score texts, readiness countdown, table limit, leaving, record keeping, late joining and which
 * calls a peer may make. A test acts inside one app through In, steps time with Frames or Seconds
 * so messages can reach the other peer, then compares state, rows and button text on both. Ann's
 * app sets up the session and owns the station, so its copy decides; Bob's shows what was
 * replicated. Two-player tests call Join before touching the station, since the queue, countdown
 * and scores are shared over that session.
 */
#include "app/minigames/MiniGameBase.h"
#include "app/minigames/Whack.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/render/Material.h"
#include "tests/app/minigames/StationFixture.h"

using namespace station_testing;
using XRMultiplayer::XRINetworkPlayer;
using XRMultiplayer::MiniGames::FormatPoints;
using XRMultiplayer::MiniGames::FormatRaceTime;
using XRMultiplayer::MiniGames::MiniGame_Climber;
using XRMultiplayer::MiniGames::MiniGame_Whack;
using XRMultiplayer::MiniGames::ScoreboardSlot;

namespace {

constexpr const char* kClimb = "ClimbingRace";
constexpr const char* kWhack = "WhackAPig";

TEST(ScoreboardTexts, TimesPointsAndPlaces) {
  struct Time {
    float seconds;
    const char* shown;
  };
  // Times are cut to hundredths, not rounded: 83.456 shows .45, and 59.999 stays 00:59.99 instead
  // of becoming 01:00.00. Negative times show as zero.
  for (Time t : {Time{83.456f, "01:23.45"}, Time{42.5f, "00:42.50"}, Time{0, "00:00.00"}, Time{-3, "00:00.00"},
                 Time{59.999f, "00:59.99"}, Time{600.5f, "10:00.50"}})
    EXPECT_EQ(FormatRaceTime(t.seconds), t.shown) << t.seconds;
  struct Points {
    float score;
    const char* shown;
  };
  // Unlike times, points are rounded to a whole number (12345.6 gives 12,346), and a negative
  // score keeps its sign outside the grouping.
  for (Points p : {Points{0, "0"}, Points{999, "999"}, Points{1000, "1,000"}, Points{12345.6f, "12,346"},
                   Points{1234567, "1,234,567"}, Points{-1500, "-1,500"}})
    EXPECT_EQ(FormatPoints(p.score), p.shown) << p.score;
}

class Referee : public StationTest {
 protected:
  // Moves only the head, onto the pad (z 0.9) or off it (z -0.3), so the rig has to stand at the
  // station first. Joining does that by teleport; a player who has not joined must be placed by
  // hand.
  void Ready(App& a, bool on) {
    Head(a, on ? engine::Vector3{0, 1.6f, 0.9f} : engine::Vector3{0, 1.6f, -0.3f});
    Frames(4);
  }
};

TEST_F(Referee, RowsShowPlacesReadinessAndScores) {
  App& a = AddWithStations("ann");
  Frames(3);
  In(a, [&] {
    // A row is driven directly here, with no session or running game, so each effect comes from
    // the slot's own methods.
    auto* slot = Manager(a, kClimb).scoreboardSlots().front().get();
    for (int place : {1, 2, 3, 4}) {
      slot->UpdatePlace(place);
      const char* suffix[] = {"st", "nd", "rd", "th"};
      EXPECT_EQ(slot->m_PlaceText->text, std::to_string(place) + "<voffset=.5em><size=3>" + suffix[place - 1] + "</voffset></size>");
    }
    slot->SetupPlayerSlot(2, "<b>Zed</b>");
    EXPECT_EQ(slot->m_PlayerNameText->text.find("<b>"), std::string::npos) << "a peer's name opens no tag";
    EXPECT_TRUE(slot->m_ClosedObject->activeSelf());
    EXPECT_FALSE(slot->m_OpenObject->activeSelf());
    EXPECT_EQ(slot->m_ReadyIcon->color, (engine::Color{1, 0, 0, 1}));
    slot->ToggleReady(true);
    EXPECT_EQ(slot->m_ReadyIcon->color, (engine::Color{0, 1, 0, 1}));
    // The second argument picks the format: 0 shows a race time (42.5 as 00:42.50), 1 shows points
    // (2500 as 2,500). The first score also replaces the ready and player icons.
    slot->UpdateScore(42.5f, 0);
    EXPECT_EQ(slot->m_PlayerScoreText->text, "00:42.50");
    EXPECT_FALSE(slot->m_ReadyIcon->gameObject().activeSelf());
    EXPECT_FALSE(slot->m_PlayerIcon->activeSelf());
    slot->UpdateScore(2500, 1);
    EXPECT_EQ(slot->m_PlayerScoreText->text, "2,500");
    // The flag is raised first so that the check below proves opening the row clears it, while the
    // score of 2500 survives.
    slot->set_isFinished(true);
    slot->SetSlotOpen();
    EXPECT_FALSE(slot->isFinished());
    EXPECT_FLOAT_EQ(slot->currentScore(), 2500) << "opening a row keeps its stored score";
  });
}

TEST_F(Referee, ReadinessRestartsOrCancelsTheCountdownOnEveryPeer) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kClimb);
  // An ASSERT that fails inside Join returns from Join alone, so the test must stop itself here or
  // it would go on with peers that never connected.
  ASSERT_FALSE(HasFatalFailure());
  ClickButton(a, kClimb);
  Ready(a, true);
  // Ann is the only one queued, so her readiness is everybody's and the short count of 5 applies.
  for (App* app : {&a, &b}) EXPECT_EQ(StateLine(*app, kClimb), "Game Starting In 5");
  Seconds(2);
  EXPECT_EQ(StateLine(b, kClimb), "Game Starting In 3");
  // Bob, who has not joined, walks up and onto the pad: the count starts again from its full length.
  In(b, [&] {
    // Bob gets no join teleport, so his rig is put on the join point directly before his head
    // moves onto the pad.
    engine::xr::XROrigin::Find()->transform().SetPositionAndRotation(Find(b, "ClimbingRace/JoinPoint").transform().position(),
                                                                    Find(b, "ClimbingRace/JoinPoint").transform().rotation());
  });
  Ready(b, true);
  for (App* app : {&a, &b}) EXPECT_EQ(StateLine(*app, kClimb), "Game Starting In 5");
  // Ann steps off: nobody queued is ready, so the count stops and only Ann is told.
  a.toasts.clear();
  // Toasts pile up over the test; clearing both lists means the checks below see only what this
  // cancellation sent.
  b.toasts.clear();
  Ready(a, false);
  for (App* app : {&a, &b}) EXPECT_EQ(StateLine(*app, kClimb), "Pre Game");
  EXPECT_TRUE(Has(a.toasts, "Game Start Cancelled"));
  EXPECT_FALSE(Has(b.toasts, "Game Start Cancelled"));
  EXPECT_TRUE(ButtonClickable(a, kClimb));
  // Six seconds outlast the full count of 5, so still being in pre-game proves the countdown
  // itself stopped and not just its text.
  Seconds(6);
  EXPECT_EQ(StateOf(a, kClimb), GameState::PreGame);
}

TEST_F(Referee, AFullTableTakesNoMoreJoins) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kClimb);
  ASSERT_FALSE(HasFatalFailure());
  // The limit is set in both apps, so Bob's button and the owner's decision work from the same
  // table size of 1.
  for (App* app : {&a, &b}) In(*app, [&] { Manager(*app, kClimb).maxAllowedPlayers = 1; });
  ClickButton(a, kClimb);
  EXPECT_EQ(ButtonText(b, kClimb), "Join");
  EXPECT_FALSE(ButtonClickable(b, kClimb));
  // A join that comes anyway changes nothing anywhere.
  In(b, [&] { Manager(b, kClimb).AddLocalPlayer(); });
  // Gives the request time to travel, so a wrongly accepted join would show up in the counts
  // below.
  Frames(4);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(In(*app, [&] { return Manager(*app, kClimb).queuedPlayers().size(); }), 1u);
    EXPECT_EQ(Rows(*app, kClimb).size(), 1u);
  }
  EXPECT_FALSE(In(b, [&] { return Manager(b, kClimb).LocalPlayerInGame(); }));
  EXPECT_EQ(ButtonText(b, kClimb), "Join");
}

TEST_F(Referee, LeavingMidGameResetsTheRowsAndTheLastLeaverEndsTheGame) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kClimb);
  ASSERT_FALSE(HasFatalFailure());
  for (App* app : {&a, &b}) In(*app, [&] { Manager(*app, kClimb).m_StartCoutdownTimeInSeconds = 1; });
  ClickButton(a, kClimb);
  ClickButton(b, kClimb);
  Ready(a, true);
  Ready(b, true);
  Seconds(1.5);
  ASSERT_EQ(StateOf(a, kClimb), GameState::InGame);
  // Bob has finished when he leaves; Ann, still climbing, stays.
  In(b, [&] { Manager(b, kClimb).SubmitScoreRpc(12.5f, Manager(b, kClimb).LocalId(), true); });
  Frames(3);
  EXPECT_EQ(StateOf(a, kClimb), GameState::InGame);
  ClickButton(b, kClimb);
  Frames(3);
  EXPECT_EQ(ButtonText(b, kClimb), "Join");
  EXPECT_FALSE(ButtonClickable(b, kClimb)) << "in game the button stays off until pre-game";
  EXPECT_TRUE(Has(b.toasts, "Left Climbing Race"));
  for (App* app : {&a, &b}) {
    auto rows = Rows(*app, kClimb);
    ASSERT_EQ(rows.size(), 1u);
    // The remaining row must be Ann's and unfinished. Bob's finished flag must not carry over to
    // it when the rows are rebuilt, or her time would stand still.
    EXPECT_FALSE(In(*app, [&] { return Manager(*app, kClimb).contestants()[0].second->isFinished(); }));
    EXPECT_EQ(StateOf(*app, kClimb), GameState::InGame);
  }
  const std::string shown = Rows(a, kClimb)[0].second;
  Frames(10);
  EXPECT_NE(Rows(a, kClimb)[0].second, shown) << "the unfinished row runs on";
  // The last contestant leaves: the owner stops the game and, with nobody left, opens the next one.
  ClickButton(a, kClimb);
  // Three frames are far shorter than the usual ten-second post-game wait, so reaching pre-game
  // here shows that an empty game skips it.
  Frames(3);
  for (App* app : {&a, &b}) {
    EXPECT_EQ(StateOf(*app, kClimb), GameState::PreGame);
    EXPECT_TRUE(ButtonClickable(*app, kClimb));
  }
}

TEST_F(Referee, ARaceNobodyFinishedKeepsTheFirstRowsRunningTimeWhenItBeatsTheRecord) {
  App& a = AddWithStations("ann");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  ASSERT_TRUE(RunUntil([&] { return State(a) == XRMultiplayer::ConnectionState::Connected; }));
  Frames(3);
  In(a, [&] { Manager(a, kClimb).m_StartCoutdownTimeInSeconds = 1; });
  // Each race runs this long before the owner stops it; the record keeps the lowest running time.
  float record = 0;
  // The order covers each outcome: the first race sets the record, the longer second leaves it
  // alone, the shorter third lowers it.
  for (double seconds : {2.0, 3.0, 1.0}) {
    ClickButton(a, kClimb);
    // Ann is still on the pad from the previous race, so she steps off first to make the next step
    // a fresh entry.
    Ready(a, false);
    Ready(a, true);
    Seconds(1.2);
    ASSERT_EQ(StateOf(a, kClimb), GameState::InGame);
    Seconds(seconds);
    // Read right before the stop with no frame in between, so the timer cannot advance and the
    // record can be compared with it exactly.
    const float ran = In(a, [&] { return Manager(a, kClimb).currentTimer(); });
    In(a, [&] { Manager(a, kClimb).StopGameOwnerRpc(); });
    Frames(2);
    // Zero stands for no record yet, so the first race is taken whatever its time.
    if (record <= 0 || ran < record) record = ran;
    EXPECT_FLOAT_EQ(In(a, [&] { return Manager(a, kClimb).bestAllScore(); }), record) << seconds;
    // Post-game takes 3 s plus a count from 7, about 10 s in all; the extra 0.2 gets past its end.
    Seconds(10.2);
    ASSERT_EQ(StateOf(a, kClimb), GameState::PreGame);
    Seconds(1.1);  // the pad takes readiness again a second into pre-game
  }
}

TEST_F(Referee, APeerThatJoinsLateSeesTheRecordAndTheRunningGame) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  ASSERT_TRUE(RunUntil([&] { return State(a) == XRMultiplayer::ConnectionState::Connected; }));
  Frames(3);
  // Ann plays alone and sets a record of 2,500 points; the change shows with one blank.
  In(a, [&] { Manager(a, kWhack).m_StartCoutdownTimeInSeconds = 1; });
  ClickButton(a, kWhack);
  Head(a, {0, 1.6f, 0.9f});
  Seconds(1.6);
  ASSERT_EQ(StateOf(a, kWhack), GameState::InGame);
  In(a, [&] { Find(a, kWhack).GetComponent<MiniGame_Whack>()->LocalPlayerScored(2500); });
  In(a, [&] { Manager(a, kWhack).StopGameOwnerRpc(); });
  Frames(2);
  EXPECT_EQ(In(a, [&] { return Manager(a, kWhack).m_BestAllText->text; }), "<b>Current Record</b>: 2,500");
  // Covers the ten-second post-game and the further second before the pad takes readiness again.
  // Ann stays on the pad, so joining is enough to start the next game.
  Seconds(11);
  ASSERT_EQ(StateOf(a, kWhack), GameState::PreGame);
  ClickButton(a, kWhack);
  Seconds(1.6);
  ASSERT_EQ(StateOf(a, kWhack), GameState::InGame);
  In(a, [&] { Find(a, kWhack).GetComponent<MiniGame_Whack>()->LocalPlayerScored(30); });

  // Bob joins the session mid-game: his board reads the record as a peer that arrives does
  // (two blanks), shows the game running, and Ann's row at 0 until her next score arrives.
  std::string code = In(a, [] { return XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode(); });
  In(b, [&] { Gm(b).JoinLobbyByCode(code); });
  ASSERT_TRUE(RunUntil([&] { return Manager(b, kWhack).IsSpawned() && Players(b).size() == 2; }));
  Frames(3);
  EXPECT_EQ(In(b, [&] { return Manager(b, kWhack).m_BestAllText->text; }), "<b>Current Record</b>:  2,500");
  EXPECT_EQ(StateOf(b, kWhack), GameState::InGame);
  auto rows = Rows(b, kWhack);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, "0");
  EXPECT_FALSE(ButtonClickable(b, kWhack)) << "a bystander cannot join a running game";
  In(a, [&] { Find(a, kWhack).GetComponent<MiniGame_Whack>()->LocalPlayerScored(5); });
  Frames(3);
  // Ann scored 30 before Bob arrived and 5 after. Each submission carries the running total, so
  // one message brings his row from 0 to 35. The 2,500 of the previous game is not included.
  EXPECT_EQ(Rows(b, kWhack)[0].second, "35");
  // Only the prefix is compared, because the time after it keeps changing.
  EXPECT_EQ(StateLine(b, kWhack).rfind("Time: ", 0), 0u);
}

TEST_F(Referee, OnlyTheLocalHandsFirstTouchOfABellFinishesTheRace) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kClimb);
  ASSERT_FALSE(HasFatalFailure());
  StartAlone(a, b, kClimb);
  ASSERT_FALSE(HasFatalFailure());
  In(a, [&] {
    auto& climber = *Find(a, kClimb).GetComponent<MiniGame_Climber>();
    auto renderers = climber.bellRenderers();
    ASSERT_EQ(renderers.size(), 2u);
    // Ann's app holds a player object for each peer; the one that is not the local player is Bob's
    // copy, whose hand must not count.
    XRINetworkPlayer* local = XRINetworkPlayer::LocalPlayer();
    XRINetworkPlayer* remote = nullptr;
    for (auto* p : engine::FindObjectsOfType<XRINetworkPlayer>())
      if (p != local) remote = p;
    ASSERT_NE(remote, nullptr);
    auto* ownHand = local->rightHand->GetComponent<engine::Collider>();
    auto* remoteHand = remote->rightHand->GetComponent<engine::Collider>();
    auto* untagged = Find(a, "ClimbingRace/PlayArea/Wall").GetComponent<engine::Collider>();
    const engine::Color start = climber.m_BellStartColor;
    // A remote hand, an untagged collider and an exit do nothing.
    climber.HitBell(*remoteHand, true, renderers[0].get());
    climber.HitBell(*untagged, true, renderers[0].get());
    climber.HitBell(*ownHand, false, renderers[0].get());
    // Checked before the valid touch, so the finish seen later can only come from Ann's own hand.
    EXPECT_FALSE(climber.finished());
    EXPECT_EQ(renderers[0]->material()->color(), start);
    // The local hand rings the first bell; a second bell after that stays as it was.
    climber.HitBell(*ownHand, true, renderers[0].get());
    EXPECT_TRUE(climber.finished());
    climber.HitBell(*ownHand, true, renderers[1].get());
    EXPECT_EQ(renderers[0]->material()->color(), climber.m_BellCompleteColor);
    EXPECT_EQ(renderers[1]->material()->color(), start);
  });
  Frames(3);
  // Ann was the only contestant: her time ends the game on both peers.
  for (App* app : {&a, &b}) EXPECT_EQ(StateOf(*app, kClimb), GameState::PostGame);
}

}  // namespace

namespace {

TEST_F(Referee, APeerSpeaksOnlyForItsOwnPlayerAndOnlyTheOwnerForTheStation) {
  App& a = AddWithStations("ann");
  App& b = AddWithStations("bob");
  Join(a, b, kWhack);
  ASSERT_FALSE(HasFatalFailure());
  StartAlone(a, b, kWhack);
  ASSERT_FALSE(HasFatalFailure());
  const auto annId = In(a, [&] { return Manager(a, kWhack).LocalId(); });
  // Bob's peer sends calls in Ann's name and in the owner's: none of them changes anything.
  In(b, [&] {
    // The calls go out through Bob's own copies of the station, so they reach Ann's peer with Bob
    // as the sender, whatever player id they carry.
    auto& m = Manager(b, kWhack);
    m.SubmitScoreRpc(999, annId, true);
    m.TogglePlayerReadyRpc(annId, false);
    m.RemovePlayerOwnerRpc(annId);
    m.StopGameOwnerRpc();
    auto& pigs = *Find(b, kWhack).GetComponent<XRMultiplayer::MiniGames::NetworkedWhackAPig>();
    pigs.SpawnPigClientRpc(0, 0.1f, 1);
    pigs.DestroyPigOwnerRpc(annId);
  });
  Frames(4);
  // Each check answers a call above: the state answers the stop, the player count the removal, and
  // the row's 0 and unfinished flag the score of 999. Since Ann plays alone, an accepted finish
  // would also have ended the game.
  EXPECT_EQ(StateOf(a, kWhack), GameState::InGame);
  EXPECT_EQ(In(a, [&] { return Manager(a, kWhack).currentPlayers().size(); }), 1u);
  auto rows = Rows(a, kWhack);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, "0");
  EXPECT_FALSE(In(a, [&] { return Manager(a, kWhack).contestants()[0].second->isFinished(); }));
  EXPECT_TRUE(In(a, [&] { return Manager(a, kWhack).LocalPlayerInGame(); }));
}

}  // namespace
