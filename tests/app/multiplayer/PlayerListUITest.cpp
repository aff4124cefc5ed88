/*
 * Checks the list of connected players: one row per player, with label, initial, colour,
 * microphone icon and voice level, plus a text with taken and total seats. Several apps run side
 * by side, each with its own list, so a change made in one app must travel to the rows in the
 * others before it is checked; that is why frames are stepped between the two. The tests cover
 * lobby play, local play, a panel that is inactive when it starts listening, and sessions opened
 * directly through the session manager. Both the list's records and the row objects under its
 * content transform are counted, since either could outlive the other.
 */
#include "app/multiplayer/PlayerListUI.h"

#include "app/multiplayer/PlayerNameTag.h"
#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/WorldCanvas.h"
#include "platform/netcode/NetworkManager.h"
#include "tests/app/multiplayer/PlayerViewsFixture.h"
#include "tests/support/Await.h"

using namespace XRMultiplayer;
using namespace mp_testing;

namespace {

// Adds list helpers to the shared fixture; AddRoster builds the list inside the given app, so each
// app has its own.
class Roster : public PlayerViewsTest {
 protected:
  PlayerListUI* AddRoster(App& app) {
    return In(app, [] { return BuildPlayerListUI(); });
  }
  // Returns null when the player has no row, so callers check the result before using it.
  static PlayerSlot* RowOf(PlayerListUI& list, XRINetworkPlayer* player) {
    for (const auto& r : list.playerDictionary())
      if (r.player.get() == player) return r.slot.get();
    return nullptr;
  }
  // Counts the objects really placed in the panel, which shows leftovers that the dictionary no
  // longer knows about.
  static std::size_t RowObjects(PlayerListUI& list) {
    return list.m_ConnectedPlayersViewportContentTransform->transform().childCount();
  }
  // Brings one more app into a running room. The total includes the guest, and both sides must
  // reach it before the extra frames let names and mute states settle. An ASSERT failing here
  // returns from this helper only; the calling test carries on.
  void JoinLate(App& guest, App& host, const std::string& name, std::size_t total) {
    ASSERT_TRUE(RunUntil([&] { return Authenticated(guest); }));
    In(guest, [&] { XRINetworkGameManager::LocalPlayerName().set_Value(name); });
    std::string code = In(host, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
    In(guest, [&] { Gm(guest).JoinLobbyByCode(code); });
    ASSERT_TRUE(RunUntil([&] { return Players(guest).size() == total && Players(host).size() == total; }));
    Frames(3);
  }
};

}  // namespace

TEST_F(Roster, RowsLabelsCountAndLeaving) {
  App& a = Add("ann");
  App& b = Add("bob", {}, /*micGranted=*/false);
  App& c = Add("cat");
  PlayerListUI* onA = AddRoster(a);
  PlayerListUI* onB = AddRoster(b);
  PlayerListUI* onC = AddRoster(c);
  In(c, [] { XRINetworkGameManager::LocalPlayerColor().set_Value(engine::Color(0, 1, 0, 1)); });
  // Cat stays out at first: her list exists from the start but her rows must all come from the
  // later join. With Ann and Bob in an eight-seat room the text is "2/8".
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "<i>Bob"}}, /*seats=*/8));
  EXPECT_EQ(onA->m_PlayerCountText->text, "2/8");

  // Ann mutes herself before Cat arrives: Cat's row of Ann shows it at once.
  In(a, [] { engine::FindObjectOfType<VoiceChatManager>()->ToggleSelfMute(true, true); });
  Frames(3);
  JoinLate(c, a, "Cat", 3);

  for (auto* list : {onA, onB, onC}) {
    EXPECT_EQ(list->playerDictionary().size(), 3u);
    EXPECT_EQ(RowObjects(*list), 3u);
    EXPECT_EQ(list->m_PlayerCountText->text, "3/8");
  }
  // These row pointers are kept through the renames below, which therefore also checks that rows
  // are updated in place and not rebuilt.
  auto* annRowOnA = RowOf(*onA, PlayerNamed(a, "Ann"));
  auto* bobRowOnA = RowOf(*onA, PlayerNamed(a, "<i>Bob"));
  auto* catRowOnA = RowOf(*onA, PlayerNamed(a, "Cat"));
  ASSERT_TRUE(annRowOnA && bobRowOnA && catRowOnA);
  EXPECT_EQ(annRowOnA->playerSlotName->text, "Ann (You)");
  EXPECT_FALSE(annRowOnA->m_MicButton->interactable);
  // The three escaped bytes are a zero-width space in UTF-8. Placed right after "<", it keeps the
  // text from being read as a tag while looking the same on screen.
  EXPECT_EQ(bobRowOnA->playerSlotName->text, "<\xE2\x80\x8Bi>Bob");  // peer markup shown as text
  // The initial of this name is "<", and it carries the same zero-width space, so it is longer
  // than one character.
  EXPECT_EQ(bobRowOnA->playerInitial->text, "<\xE2\x80\x8B");
  EXPECT_TRUE(bobRowOnA->m_MicButton->interactable);
  EXPECT_EQ(catRowOnA->playerSlotName->text, "Cat");
  EXPECT_EQ(catRowOnA->playerInitial->text, "C");
  EXPECT_EQ(catRowOnA->playerIconImage->color, engine::Color(0, 1, 0, 1));
  auto* catRowOnC = RowOf(*onC, PlayerNamed(c, "Cat"));
  ASSERT_NE(catRowOnC, nullptr);
  EXPECT_EQ(catRowOnC->playerSlotName->text, "Cat (You)");
  auto* annRowOnC = RowOf(*onC, PlayerNamed(c, "Ann"));
  ASSERT_NE(annRowOnC, nullptr);
  // Index 1 is the muted icon and index 0 the open one. Ann muted before Cat joined, so Cat must
  // get this from the current state and not from a change event.
  EXPECT_EQ(annRowOnC->m_PlayerVoiceIcon->sprite, annRowOnC->micIcons[1]);
  // Bob has no microphone permission but has not muted himself, so his row shows the open icon.
  // Comparing with a sprite from Ann's row works because the rows share their icon sprites.
  EXPECT_EQ(RowOf(*onC, PlayerNamed(c, "<i>Bob"))->m_PlayerVoiceIcon->sprite, annRowOnC->micIcons[0]);

  // Renames, unmuting, local squelch and speech reach the rows.
  In(c, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Kat"); });
  In(a, [] { engine::FindObjectOfType<VoiceChatManager>()->ToggleSelfMute(true, false); });
  Frames(3);
  EXPECT_EQ(catRowOnA->playerSlotName->text, "Kat");
  EXPECT_EQ(catRowOnA->playerInitial->text, "K");
  EXPECT_EQ(catRowOnC->playerSlotName->text, "Kat (You)");
  EXPECT_EQ(annRowOnC->m_PlayerVoiceIcon->sprite, annRowOnC->micIcons[0]);
  EXPECT_FALSE(bobRowOnA->m_SquelchedIcon->gameObject().activeSelf());
  // Squelching is local to Ann's copy of Bob, and the icon is checked without stepping a frame.
  In(a, [&] { bobRowOnA->player()->squelched.set_Value(true); });
  EXPECT_TRUE(bobRowOnA->m_SquelchedIcon->gameObject().activeSelf());
  In(a, [&] { bobRowOnA->player()->UpdatePlayerVoiceEnergy(0.5f); });
  // The level moves toward its target over frames; thirty are enough for the fill to pass 0.45 on
  // its way to the 0.5 fed in.
  Frames(30);
  EXPECT_GT(bobRowOnA->voiceChatFillImage->fillAmount, 0.45f);
  EXPECT_NEAR(bobRowOnA->voiceChatFillImage->fillAmount, bobRowOnA->player()->playerVoiceAmp(), 0.01f);

  // Bob leaves: his row goes everywhere and the count follows.
  In(b, [&] { Gm(b).Disconnect(); });
  ASSERT_TRUE(RunUntil([&] { return Players(a).size() == 2 && Players(c).size() == 2; }));
  Frames(2);
  for (auto* list : {onA, onC}) {
    EXPECT_EQ(list->playerDictionary().size(), 2u);
    EXPECT_EQ(RowObjects(*list), 2u);
    EXPECT_EQ(list->m_PlayerCountText->text, "2/8");
  }
  // The one who leaves is cleaned up as well: Bob's own list drops all the rows, not just his.
  EXPECT_TRUE(onB->playerDictionary().empty());
  EXPECT_EQ(RowObjects(*onB), 0u);

  // Ann's connection ends: her list empties and the count keeps its last text.
  In(a, [&] { Gm(a).Disconnect(); });
  ASSERT_TRUE(RunUntil([&] { return Players(a).empty(); }));
  Frames(2);
  EXPECT_TRUE(onA->playerDictionary().empty());
  EXPECT_EQ(RowObjects(*onA), 0u);
  EXPECT_EQ(onA->m_PlayerCountText->text, "2/8");
}

// Joins without a lobby: the host gets a "(Host)" label in the other player's list, while one's
// own row still reads "(You)".
TEST_F(Roster, LocalPlayShowsTheHostAndTwentySeats) {
  App& a = Add("ann");
  App& b = Add("bob");
  PlayerListUI* onB = AddRoster(b);
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  In(a, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Ann"); });
  In(b, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Bob"); });
  ASSERT_TRUE(ConnectLocally(a, b));
  ASSERT_TRUE(RunUntil([&] { return Players(b).size() == 2; }));
  Frames(3);
  // No seat count is passed on this road, unlike the 8 in the lobby tests; the list then shows 20
  // as the total.
  EXPECT_EQ(onB->m_PlayerCountText->text, "2/20");
  auto* annRow = RowOf(*onB, PlayerNamed(b, "Ann"));
  auto* bobRow = RowOf(*onB, PlayerNamed(b, "Bob"));
  ASSERT_TRUE(annRow && bobRow);
  EXPECT_EQ(annRow->playerSlotName->text, "Ann (Host)");
  EXPECT_EQ(bobRow->playerSlotName->text, "Bob (You)");
}

// A list on an inactive panel has to be started from outside. The test then checks that it keeps
// its rows and count while inactive, that starting it again is harmless, and that ids without a
// player leave it alone.
TEST_F(Roster, StartingOnAnInactivePanelAndOnlyOnce) {
  App& a = Add("ann");
  App& b = Add("bob");
  PlayerListUI* list = nullptr;
  engine::GameObject* placeholder = nullptr;
  In(a, [&] {
    list = BuildPlayerListUI("Inactive Panel");
    placeholder = engine::GameObject::Create("Placeholder Row");
    // Put under the content before the list starts, so the later count of 0 proves that starting
    // clears what was there.
    placeholder->transform().SetParent(&list->m_ConnectedPlayersViewportContentTransform->transform(), false);
    list->gameObject().SetActive(false);  // its own first run never comes
    // The initializer sits on an active object of its own, so it can run and start the listed
    // panel.
    engine::GameObject::Create("Initializer")->AddComponent<PlayerListInitializer>()->m_PlayerListUIs = {engine::Ref(list)};
  });
  Frames(2);
  EXPECT_TRUE(list->callbacksInitialized());
  EXPECT_EQ(RowObjects(*list), 0u);  // placeholders cleared when it starts listening

  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  EXPECT_EQ(list->playerDictionary().size(), 2u);
  In(a, [&] { list->InitializeCallbacks(); });  // a second start: no clearing, no second listener
  Frames(1);
  // Had the second start cleared the content again, this would be 0 while the dictionary still
  // held two players.
  EXPECT_EQ(RowObjects(*list), 2u);
  EXPECT_EQ(list->m_PlayerCountText->text, "2/8");

  // A joined id without a player is reported and adds nothing; an unknown leaver changes nothing.
  In(a, [&] {
    // The event is raised by hand with ids that belong to no player, which normal joining and
    // leaving would not produce.
    Gm(a).OnPlayerStateChanged.Invoke(999, true);
    Gm(a).OnPlayerStateChanged.Invoke(998, false);
  });
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Error, "Player with id 999 is null. This is a bug."));
  EXPECT_EQ(list->playerDictionary().size(), 2u);
  EXPECT_EQ(list->m_PlayerCountText->text, "2/8");

  In(b, [&] { Gm(b).Disconnect(); });
  ASSERT_TRUE(RunUntil([&] { return Players(a).size() == 1; }));
  Frames(1);
  EXPECT_EQ(list->playerDictionary().size(), 1u);
  EXPECT_EQ(list->m_PlayerCountText->text, "1/8");
}

// The session bridge opens and leaves sessions through the session manager, a road on which
// Connected never changes: the rows and name tags still go when the connection ends, and a
// second join does not double them.
TEST_F(Roster, ASessionLeftOnTheSessionBridgesRoadLeavesNoRowsOrTags) {
  App& a = Add("ann");
  App& b = Add("bob");
  PlayerListUI* onB = AddRoster(b);
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  // Awaiting a task needs frames to run in both apps, so each wait is given this step to repeat
  // until the task finishes.
  auto step = [&] { Frames(1); };
  auto hosted = testing_support::AwaitStepping(
      step, *a.player, In(a, [&] { return Gm(a).sessionManager()->CreateSession("W1", false, 8); }));
  ASSERT_TRUE(hosted);
  const std::string code = hosted->code();
  // Used for both joins with the same code, which works because Ann keeps hosting throughout. It
  // returns a bool so the test can assert on it, and a failed join skips the wait for players.
  auto join = [&] {
    auto joined = testing_support::AwaitStepping(
        step, *b.player, In(b, [&] { return Gm(b).sessionManager()->JoinLobby(std::nullopt, code); }));
    return joined && RunUntil([&] { return Players(a).size() == 2 && Players(b).size() == 2; });
  };
  auto tagsOnB = [&] { return In(b, [] { return WorldCanvas::Find()->playerDictionary().size(); }); };
  ASSERT_TRUE(join());
  Frames(3);
  EXPECT_FALSE(In(b, [] { return XRINetworkGameManager::Connected().Value(); })) << "the road this test is about";
  EXPECT_EQ(onB->playerDictionary().size(), 2u);
  EXPECT_EQ(tagsOnB(), 2u);

  // Leaves through the awaitable call, so the disconnect has finished before the player lists are
  // polled.
  testing_support::AwaitStepping(step, *b.player, In(b, [&] { return Gm(b).DisconnectAsync(); }));
  ASSERT_TRUE(RunUntil([&] { return Players(b).empty(); }));
  Frames(2);
  EXPECT_TRUE(onB->playerDictionary().empty());
  EXPECT_EQ(RowObjects(*onB), 0u);
  EXPECT_EQ(tagsOnB(), 0u);
  // Passing true includes inactive objects. One's own tag is kept inactive, so a plain search
  // would miss it if it were left behind.
  EXPECT_TRUE(In(b, [] { return engine::FindObjectsOfType<PlayerNameTag>(true).empty(); }));

  ASSERT_TRUE(join());
  Frames(3);
  EXPECT_EQ(onB->playerDictionary().size(), 2u);
  // Rows left from the first visit, or a listener registered twice, could make this more than 2.
  EXPECT_EQ(RowObjects(*onB), 2u);
  EXPECT_EQ(tagsOnB(), 2u);
}
