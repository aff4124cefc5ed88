/*
 * Follows messages from the world keyboard to the boards of several connected apps, and checks the
 * text rules behind them separately. Type submits a line on one app, the network carries it to the
 * shared list, and Rows reads what a board shows, so tests step frames between typing and
 * comparing. Boards are placed before the apps connect and looked up afterwards. Message
 * composition, time format and keyboard editing are tested without a connection.
 */
#include "app/room/NetworkMessageBoard.h"

#include "app/scenes/RoomBoards.h"
#include "platform/ui/WorldKeyboard.h"
#include "tests/app/multiplayer/PlayerViewsFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;

namespace {

class Boards : public PlayerViewsTest {
 protected:
  void Place(App& a) {
    In(a, [] { Tarvel::Scenes::PlaceRoomBoards(); });
  }
  NetworkMessageBoard* Board(App& a) {
    return In(a, [] { return engine::FindObjectOfType<NetworkMessageBoard>(); });
  }
  engine::ui::WorldKeyboard* Keyboard(App& a) {
    // The `true` includes inactive objects: a closed keyboard is inactive, and a plain lookup
    // would miss it.
    return In(a, [] { return engine::FindObjectOfType<engine::ui::WorldKeyboard>(true); });
  }
  // Destroyed children are skipped; a live one must carry a MessageText, as its text is read
  // directly.
  static std::vector<std::string> Rows(NetworkMessageBoard& b) {
    std::vector<std::string> rows;
    engine::Transform* content = b.m_ContentViewport.get();
    for (std::size_t i = 0; i < content->childCount(); ++i)
      if (auto& go = content->GetChild(i)->gameObject(); go.alive()) rows.push_back(go.GetComponent<MessageText>()->text->text);
    return rows;
  }
  // One key press per byte, so `keys` must be plain ASCII. Open comes first because the previous
  // submit may have closed the keyboard.
  void Type(App& a, const std::string& keys) {
    In(a, [&] {
      engine::ui::WorldKeyboard* k = Keyboard(a);
      k->Open();
      for (char c : keys) k->PressKey(std::string(1, c));
      k->PressKey("Enter");
    });
  }
};

}  // namespace

TEST_F(Boards, PostsReachEveryBoardAndLateJoinersGetTheOwnersList) {
  App& a = Add("ann");
  App& b = Add("bob");
  App& c = Add("cat");
  for (App* app : {&a, &b, &c}) Place(*app);
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  ASSERT_TRUE(RunUntil([&] { return Board(a) && Board(b); }));
  NetworkMessageBoard* onA = Board(a);
  NetworkMessageBoard* onB = Board(b);
  EXPECT_TRUE(In(a, [&] { return onA->IsOwner(); }));

  Type(b, "   ");  // blanks post nothing
  Type(b, "hello");
  EXPECT_FALSE(In(b, [&] { return Keyboard(b)->gameObject().activeSelf(); }));  // closes on submit
  ASSERT_TRUE(RunUntil([&] { return Rows(*onA).size() == 1 && Rows(*onB).size() == 1; }));
  EXPECT_EQ(Rows(*onA)[0], "<b>Bob</b>:<br><br>hello");
  EXPECT_EQ(Rows(*onB)[0], Rows(*onA)[0]);
  // One entry after two submits: the blank line did not reach the shared list either.
  EXPECT_EQ(onA->messageList().Count(), 1u);

  // With "keep open" the keyboard stays for the next message.
  In(a, [&] { onA->ToggleKeyboardOpen(true); });
  Type(a, "hi");
  EXPECT_TRUE(In(a, [&] { return Keyboard(a)->gameObject().activeSelf(); }));
  ASSERT_TRUE(RunUntil([&] { return Rows(*onB).size() == 2; }));

  ASSERT_TRUE(RunUntil([&] { return Authenticated(c); }));
  std::string code = In(a, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
  In(c, [&] { Gm(c).JoinLobbyByCode(code); });
  ASSERT_TRUE(RunUntil([&] { return Board(c) && Rows(*Board(c)).size() == 2; }));
  // Cat joined after both posts, so her rows come from the stored list and keep its order, Bob's
  // first and Ann's second.
  EXPECT_EQ(Rows(*Board(c))[1], "<b>Ann</b>:<br><br>hi");

  // Leaving clears the board's rows.
  In(b, [&] { Gm(b).Disconnect(); });
  ASSERT_TRUE(RunUntil([&] { return !In(b, [] { return XRINetworkGameManager::Connected().Value(); }); }));
  Frames(2);
  EXPECT_EQ(In(b, [] { return engine::FindObjectsOfType<MessageText>().size(); }), 0u);
}

TEST_F(Boards, OldestMessageGoesPastTheLimit) {
  App& a = Add("ann");
  App& b = Add("bob");
  for (App* app : {&a, &b}) Place(*app);
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  ASSERT_TRUE(RunUntil([&] { return Board(a) && Board(b); }));
  // The limit is a field of each app's own board, so it is set on both before the first post.
  for (App* app : {&a, &b}) Board(*app)->m_MaxMessageCount = 3;
  for (const char* m : {"one", "two", "three", "four"}) {
    Type(b, m);
    Frames(2);
  }
  // Three rows are already there after "three", so the count alone cannot show that the fourth
  // post arrived; Ann's last row does.
  ASSERT_TRUE(RunUntil([&] { return Rows(*Board(b)).size() == 3 && Rows(*Board(a)).back().ends_with("four"); }));
  Frames(2);
  for (App* app : {&a, &b}) {
    auto rows = Rows(*Board(*app));
    ASSERT_EQ(rows.size(), 3u);
    // Four posts with a limit of 3 leave "two", "three" and "four". The end is compared because a
    // row starts with the sender's name.
    EXPECT_TRUE(rows.front().ends_with("two"));
  }
  EXPECT_EQ(Board(a)->messageList().Count(), 3u);
  EXPECT_EQ(Board(b)->messageList().Count(), 3u);
}

TEST_F(Boards, GreetingShowsTheRoomOnceConnected) {
  App& a = Add("ann");
  Place(a);
  // Looked up before connecting, so the checks below show that the existing board is updated.
  auto* greeting = In(a, [] { return engine::FindObjectOfType<GreetingBoardUI>(); });
  ASSERT_TRUE(ConnectAll(a, "Ann", {}));
  EXPECT_EQ(greeting->m_RoomNameText->text, "Room1");
  EXPECT_EQ(greeting->m_RoomCodeText->text, In(a, [] { return XRINetworkGameManager::ConnectedRoomCode(); }));
  EXPECT_EQ(greeting->m_RoomCodeLabelText->text, "Room Code");
}

TEST(MessageComposition, CutToUnitsWithoutSplittingCharacters) {
  const std::string prefix = "<b>Ann</b>:<br><br>";
  // The limit covers the prefix too: it takes 19 units, which leaves 237 of the 300 letters.
  EXPECT_EQ(NetworkMessageBoard::Compose("Ann", std::string(300, 'x'), 256), prefix + std::string(256 - prefix.size(), 'x'));
  // A character outside the basic plane is two units: it is left out rather than cut in half.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // 19 + 236 = 255 leaves one unit, too few for the two the character needs.
  EXPECT_EQ(NetworkMessageBoard::Compose("Ann", std::string(236, 'x') + emoji, 256), prefix + std::string(236, 'x'));
  // 19 + 235 = 254 leaves exactly two units, so the character fits whole.
  EXPECT_EQ(NetworkMessageBoard::Compose("Ann", std::string(235, 'x') + emoji, 256), prefix + std::string(235, 'x') + emoji);
  // Two-byte characters count one unit each.
  EXPECT_EQ(NetworkMessageBoard::Compose("Ann", "\xC3\xA9t\xC3\xA9", 256), prefix + "\xC3\xA9t\xC3\xA9");
  // The fixed text keeps whole characters within 509 bytes.
  EXPECT_EQ(FixedString512(std::string(508, 'x') + "\xC3\xA9").str().size(), 508u);

  struct Case {
    int h, m;
    const char* text;
  };
  // Hours 0 and 12 both print as 12, with AM and PM telling them apart, and 23 becomes 11. Minutes
  // are padded to two digits, hours are not.
  for (Case c : {Case{0, 5, "12:05 AM"}, Case{9, 30, "9:30 AM"}, Case{12, 0, "12:00 PM"}, Case{23, 59, "11:59 PM"}})
    EXPECT_EQ(NetworkMessageBoard::FormatTime(c.h, c.m), c.text);
}

TEST(WorldKeyboard, KeysShiftBackspaceAndSubmit) {
  auto player = testing_support::MakePlayer(testing_support::TestOptions("keys"));
  player->Boot();
  engine::PlayerScope scope(*player);
  auto* go = engine::GameObject::Create("kb");
  go->AddComponent<engine::ui::RectTransform>();
  auto* k = go->AddComponent<engine::ui::WorldKeyboard>();
  std::vector<std::string> sent;
  k->onSubmit.AddListener([&](const std::string& t) { sent.push_back(t); });
  // Shift holds for one letter: "h" comes out as "H", the "i" after it stays small.
  for (const char* key : {"Shift", "h", "i", " ", "x"}) k->PressKey(key);
  EXPECT_EQ(k->text(), "Hi x");
  k->PressKey("Backspace");
  k->set_text(k->text() + "\xC3\xA9");
  k->PressKey("Backspace");  // a whole two-byte character
  EXPECT_EQ(k->text(), "Hi ");
  k->closeOnSubmit = false;
  k->PressKey("Enter");
  EXPECT_TRUE(go->activeSelf());
  k->closeOnSubmit = true;
  k->PressKey("a");
  k->PressKey("Enter");
  EXPECT_FALSE(go->activeSelf());
  // The second entry is "a" alone, so Enter empties the text even when the keyboard stays open.
  // The trailing space of "Hi " is sent as typed.
  EXPECT_EQ(sent, (std::vector<std::string>{"Hi ", "a"}));
}
