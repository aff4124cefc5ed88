/*
 * Drives the lobby menu through its buttons and methods, with one or two apps side by side, and
 * checks the panels, rows and texts that follow. Work on an app goes through In, which decides
 * whose objects the static lookups and singletons refer to; RunUntil and Frames then let sign-in,
 * queries and connections move on. Many results come in two steps: the call itself switches to the
 * connecting panel, and later frames bring success or failure. Tests that refresh, host or join
 * therefore wait for sign-in first, then check once before stepping and once after. The last test
 * builds a single row by hand, without a session.
 */
#include "app/room/LobbyUI.h"

#include "app/multiplayer/VoiceChatManager.h"
#include "app/scenes/RoomBoards.h"
#include "platform/netcode/NetworkManager.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;

namespace {

class LobbyMenu : public MultiplayerTest {
 protected:
  LobbyUI* Menu(App& a) {
    // The boards are placed only if the app has no menu yet, so a repeated call finds the existing
    // menu and does not add a second.
    return In(a, [] {
      if (!engine::FindObjectOfType<LobbyUI>()) Tarvel::Scenes::PlaceRoomBoards();
      return engine::FindObjectOfType<LobbyUI>();
    });
  }
  // Gives the index of the first active sub-panel, to be compared with LobbyUI's panel constants,
  // or -1 if none is active.
  static int Panel(LobbyUI& m) {
    for (std::size_t i = 0; i < m.m_ConnectionSubPanels.size(); ++i)
      if (m.m_ConnectionSubPanels[i]->activeSelf()) return static_cast<int>(i);
    return -1;
  }
  // Leaves out children without a row component, destroyed rows, and rows that are inactive
  // themselves or sit under an inactive parent. An empty result can thus also mean a hidden list.
  static std::vector<LobbyListSlotUI*> Rows(LobbyUI& m) {
    std::vector<LobbyListSlotUI*> rows;
    engine::Transform* list = m.m_LobbyListParent.get();
    for (std::size_t i = 0; i < list->childCount(); ++i)
      if (auto* row = list->GetChild(i)->gameObject().GetComponent<LobbyListSlotUI>(); row && row->gameObject().activeInHierarchy())
        if (row->gameObject().alive()) rows.push_back(row);
    return rows;
  }
};

}  // namespace

TEST_F(LobbyMenu, CreatedSessionIsListedElsewhereAndJoinedFromItsRow) {
  App& a = Add("ann");
  App& b = Add("bob");
  LobbyUI* onA = Menu(a);
  LobbyUI* onB = Menu(b);
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  In(a, [&] {
    // The player name has to be set before CreateLobby, because the room name is made from it: the
    // placeholder "<Room Name>" does not count as a name, so "Ann" gives "Ann's Room".
    XRINetworkGameManager::LocalPlayerName().set_Value("Ann");
    onA->m_RoomNameText->set_text("<Room Name>");
    onA->UpdatePlayerCount(6);
    onA->CreateLobby();
  });
  // Read before another frame is stepped: the call itself writes the text, while the success panel
  // needs the session to exist.
  EXPECT_EQ(onA->m_ConnectionSuccessText->text, "Joining Ann's Room");
  ASSERT_TRUE(RunUntil([&] { return Panel(*onA) == LobbyUI::ConnectionSuccessPanel; }));

  // Bob's list refreshes by itself within 5 s and shows the room with its count.
  ASSERT_TRUE(RunUntil([&] { return Rows(*onB).size() == 1; }, 6 * 72));
  LobbyListSlotUI* row = Rows(*onB)[0];
  EXPECT_EQ(row->m_RoomNameText->text, "Ann's Room");
  // Ann is already counted as the 1; the 6 is what UpdatePlayerCount set before the room was
  // created.
  EXPECT_EQ(row->m_PlayerCountText->text, "1/6");
  In(b, [&] { row->ToggleHover(true); });
  EXPECT_TRUE(row->m_JoinImage->activeSelf());
  EXPECT_FALSE(row->m_FullImage->activeSelf());

  // The click shows the connecting panel at once. Success, and the second player on Ann's side,
  // arrive in later frames.
  In(b, [&] { row->m_JoinButton->Click(); });
  EXPECT_EQ(Panel(*onB), LobbyUI::ConnectionPanel);
  EXPECT_EQ(onB->m_ConnectionSuccessText->text, "Joining Ann's Room");
  ASSERT_TRUE(RunUntil([&] { return Panel(*onB) == LobbyUI::ConnectionSuccessPanel; }));
  EXPECT_TRUE(RunUntil([&] { return Players(a).size() == 2u; }));

  // Back on the list, the session Bob is in is not offered to him.
  In(b, [&] { onB->ToggleConnectionSubPanel(LobbyUI::LobbyPanel); });
  // The list panel was switched on first, so that the empty result does not come from a hidden
  // parent; the frames let the list rebuild.
  Frames(3);
  EXPECT_TRUE(Rows(*onB).empty());
}

TEST_F(LobbyMenu, RefreshWaitsForSignInAndCoolsDown) {
  App& a = Add("ann");
  LobbyUI* m = Menu(a);
  // Before sign-in ends a refresh does nothing and starts no cooldown.
  ASSERT_LT(State(a), ConnectionState::Authenticated);
  In(a, [&] { m->ShowLobbies(); });
  EXPECT_FALSE(m->m_CooldownImage->enabled());
  EXPECT_EQ(m->refreshQueries(), 0);

  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  Frames(40);  // past any cooldown the enable step started
  // Counted after sign-in and the enable step, so the comparison below sees just the requests made
  // from here on.
  const int before = m->refreshQueries();
  In(a, [&] { m->ShowLobbies(); });
  EXPECT_TRUE(m->m_CooldownImage->enabled());
  EXPECT_FALSE(m->m_RefreshButton->interactable);
  Frames(10);
  // Ten frames in, the cooldown must be partly run. It has to be over within the 52 frames stepped
  // altogether (10 + 2 + 40).
  EXPECT_GT(m->m_CooldownImage->fillAmount, 0.1f);
  EXPECT_LT(m->m_CooldownImage->fillAmount, 1.0f);
  In(a, [&] { m->ShowLobbies(); });  // within the cooldown: no second query
  Frames(2);
  EXPECT_EQ(m->refreshQueries(), before + 1);
  Frames(40);
  EXPECT_FALSE(m->m_CooldownImage->enabled());
  EXPECT_TRUE(m->m_RefreshButton->interactable);
}

TEST_F(LobbyMenu, SettersClampAndFormat) {
  App& a = Add("ann");
  LobbyUI* m = Menu(a);
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  In(a, [&] {
    // The count is held to 1..20: 0 rises to 1, 50 drops to 20 and 7 passes unchanged.
    for (auto [in, out] : std::vector<std::pair<int, int>>{{0, 1}, {50, 20}, {7, 7}}) {
      m->UpdatePlayerCount(in);
      EXPECT_EQ(m->playerCount(), out);
    }
    auto* voice = engine::FindObjectOfType<VoiceChatManager>();
    // The audible distance stays above the conversational one, so the order matters: with 7 set
    // first, 5 is raised to 8, while 12 is kept as it is.
    m->SetVoiceChatConversationalDistance(7);
    m->SetVoiceChatAudidibleDistance(5);
    EXPECT_EQ(voice->AudibleDistance(), 8);
    m->SetVoiceChatAudidibleDistance(12);
    EXPECT_EQ(voice->AudibleDistance(), 12);
    m->SetVoiceChatAudioFadeModel(9);  // no such model: kept
    EXPECT_EQ(voice->AudioFadeModel(), engine::services::AudioFadeModel::LinearByDistance);
    m->SetRoomName("");
    m->SetRoomName("Yard");
    EXPECT_EQ(m->m_RoomNameText->text(), "Yard");
    // Changed through the toggle and not through the menu, so this also covers the listener that
    // links the two.
    m->m_PrivacyToggle->set_isOn(true);
    EXPECT_TRUE(m->isPrivate());
  });
}

TEST_F(LobbyMenu, CodeIsJoinedUpperCasedAndFailuresShowTheReason) {
  App& a = Add("ann");
  LobbyUI* m = Menu(a);
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a); }));
  In(a, [&] { m->EnterRoomCode("nosuch"); });
  // The text and the connecting panel are set within the call; the failure comes frames later.
  EXPECT_EQ(m->m_ConnectionSuccessText->text, "Joining Room: NOSUCH");
  EXPECT_EQ(Panel(*m), LobbyUI::ConnectionPanel);
  ASSERT_TRUE(RunUntil([&] { return Panel(*m) == LobbyUI::ConnectionFailurePanel; }));
  // The reason is read with back(), which needs at least one recorded failure.
  ASSERT_FALSE(a.failures.empty());
  EXPECT_EQ(m->m_ConnectionFailedText->text, "<b>Error:</b> " + a.failures.back());
}

TEST_F(LobbyMenu, LocalHostAndJoinAndTheirFailures) {
  App& a = Add("ann");
  App& b = Add("bob");
  LobbyUI* onA = Menu(a);
  LobbyUI* onB = Menu(b);
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  // Both apps are switched to local sessions before hosting or joining, so the calls below work
  // with an address and not with a listed session.
  for (App* app : {&a, &b}) In(*app, [&] { Gm(*app).sessionManager()->m_SessionType = SessionType::LocalOnly; });

  // No host answers at that address: the local join failure, and the framework is down.
  In(b, [&] {
    engine::net::NetworkManager::Singleton()->connectAddress = "10.255.0.9";
    onB->JoinLocalRoom();
  });
  // Five seconds at 72 frames a second, enough to outlast the 4.5 s check that decides a local
  // join.
  Frames(72 * 5);
  EXPECT_EQ(Panel(*onB), LobbyUI::ConnectionFailurePanel);
  EXPECT_EQ(onB->m_ConnectionFailedText->text, "<b>Error:</b> Room does not exist or could not be joined");
  EXPECT_FALSE(In(b, [] { return engine::net::NetworkManager::Singleton()->IsConnectedClient(); }));

  In(a, [&] { onA->HostLocalRoom(); });
  EXPECT_EQ(Panel(*onA), LobbyUI::ConnectionSuccessPanel);
  // In a local session the room code is the host's address, which is just what Bob needs as
  // connectAddress.
  const std::string address = In(a, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
  In(b, [&] {
    engine::net::NetworkManager::Singleton()->connectAddress = address;
    onB->JoinLocalRoom();
  });
  EXPECT_EQ(Panel(*onB), LobbyUI::ConnectionPanel);
  // Four seconds fall short of the 4.5 s, so the connecting panel must still show; the 72 frames
  // allowed next reach 5 s.
  Frames(72 * 4);  // the check waits 4.5 s
  EXPECT_EQ(Panel(*onB), LobbyUI::ConnectionPanel);
  ASSERT_TRUE(RunUntil([&] { return Panel(*onB) == LobbyUI::ConnectionSuccessPanel; }, 72));

  // A second host at the same address cannot be made.
  In(b, [&] { onB->HostLocalRoom(); });
  // Bob's connectAddress still holds Ann's address, which is taken. The refusal is known within
  // the call, with no frame stepped.
  EXPECT_EQ(Panel(*onB), LobbyUI::ConnectionFailurePanel);
  EXPECT_EQ(onB->m_ConnectionFailedText->text, "<b>Error:</b> Room already exists or could not be created");

  // Local-only: the list is not queried and keeps its rows.
  const int before = onA->refreshQueries();
  In(a, [&] { onA->ToggleConnectionSubPanel(LobbyUI::LobbyPanel); });
  Frames(3);
  EXPECT_EQ(onA->refreshQueries(), before);
}

TEST_F(LobbyMenu, AddressesResolveOrFail) {
  App& a = Add("ann");
  LobbyUI* m = Menu(a);
  // The address is not yet set when SetIP returns, so both outcomes are polled for. Neither needs
  // the app to be signed in.
  In(a, [&] { m->SetIP("127.0.0.1"); });
  ASSERT_TRUE(RunUntilAlsoWall([&] { return In(a, [] { return engine::net::NetworkManager::Singleton()->connectAddress; }) == "127.0.0.1"; }));
  In(a, [&] { m->SetIP("not an address!"); });
  ASSERT_TRUE(RunUntilAlsoWall([&] { return Panel(*m) == LobbyUI::ConnectionFailurePanel; }));
  EXPECT_EQ(m->m_ConnectionFailedText->text, "<b>Error:</b> Invalid IP address");
}

TEST(LobbyListSlot, FullSessionCannotBeJoined) {
  auto player = testing_support::MakePlayer(testing_support::TestOptions("rows"));
  player->Boot();
  engine::PlayerScope scope(*player);
  engine::GameObject* go = engine::GameObject::Create("row");
  auto* slot = go->AddComponent<LobbyListSlotUI>();
  auto* button = go->AddComponent<engine::ui::Button>();
  engine::GameObject* full = engine::GameObject::Create("full");
  engine::GameObject* join = engine::GameObject::Create("join");
  // No board builds this row, so its parts are linked by hand, before CreateSessionUI fills it.
  slot->m_JoinButton = engine::Ref(button);
  slot->m_FullImage = engine::Ref(full);
  slot->m_JoinImage = engine::Ref(join);
  SessionInfo session{"id", "Yard", 4, 0, "h"};
  // With the 0 the session of 4 has no place left, so hovering shows the full image and the button
  // is off. No menu is passed, as nothing here clicks the button.
  slot->CreateSessionUI(session, nullptr);
  slot->ToggleHover(true);
  EXPECT_TRUE(full->activeSelf());
  EXPECT_FALSE(join->activeSelf());
  EXPECT_FALSE(button->interactable);
  slot->ToggleHover(false);
  EXPECT_FALSE(full->activeSelf());

  // The full image was hidden just before. Since hovering does nothing for such a row, this call
  // is what shows it again.
  slot->CreateNonJoinableLobbyUI(session, nullptr, "Version Conflict");
  slot->ToggleHover(true);  // nothing for a non-joinable row
  EXPECT_TRUE(full->activeSelf());
  EXPECT_FALSE(button->interactable);
}
