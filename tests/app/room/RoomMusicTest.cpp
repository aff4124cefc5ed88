/*
 * Checks that the room's music follows its owner: the owner's controls change the shared song
 * index and play state, and the other apps' players follow them, including one that joins in
 * mid-song. The tests act through the widgets or the audio source, step frames, and compare the
 * shared values with what each app's source is really doing. Boards are placed before connecting,
 * and a player is used once it can be found. Title splitting and the case without clips run
 * without a session.
 */
#include "app/room/RoomMusic.h"

#include "app/scenes/RoomBoards.h"
#include "tests/app/multiplayer/PlayerViewsFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;

namespace {

class Music : public PlayerViewsTest {
 protected:
  RoomMusic* Player(App& a) {
    return In(a, [] { return engine::FindObjectOfType<RoomMusic>(); });
  }
  double Time(App& a) {
    return In(a, [&] { return Player(a)->m_AudioSource->time(); });
  }
  // Measures the clip assigned at the time of the call, so the result changes with the song.
  float Length(App& a) {
    return In(a, [&] { return Player(a)->m_AudioSource->clip->length(); });
  }
  bool Playing(App& a) {
    return In(a, [&] { return Player(a)->m_AudioSource->isPlaying(); });
  }
};

}  // namespace

TEST_F(Music, OwnerDecidesAndLateJoinerStartsAtTheOwnersPosition) {
  App& a = Add("ann");
  App& b = Add("bob");
  App& c = Add("cat");
  for (App* app : {&a, &b, &c}) In(*app, [] { Tarvel::Scenes::PlaceRoomBoards(); });
  ASSERT_TRUE(ConnectAll(a, "Ann", {{&b, "Bob"}}));
  ASSERT_TRUE(RunUntil([&] { return Player(a) && Player(b); }));
  Frames(3);
  RoomMusic* onA = Player(a);
  RoomMusic* onB = Player(b);
  // Auto-play off: index 0, paused, timeline at 0.
  EXPECT_EQ(onA->songIndex().Value(), 0);
  EXPECT_FALSE(onA->playing().Value());
  EXPECT_FALSE(Playing(a));
  EXPECT_EQ(onA->m_TimelineSlider->value(), 0.0f);
  ASSERT_EQ(onA->m_Dropdown->options.size(), 3u);
  // The clip's name is split at its dash, with the part before it in bold; the spaces around the
  // dash stay.
  EXPECT_EQ(onA->m_CurrentSongText[0]->text, "<b>Tarvel House Band </b>\n Morning Shift");

  // A guest's controls change nothing for others.
  In(b, [&] { onB->m_PlayPauseToggle->set_isOn(true); });
  Frames(3);
  EXPECT_FALSE(onA->playing().Value());

  // Choosing a song also starts it, although the player was paused until now.
  In(a, [&] { onA->m_Dropdown->set_value(1); });
  ASSERT_TRUE(RunUntil([&] { return onB->playing().Value() && onB->currentSongId == 1; }));
  EXPECT_TRUE(Playing(a));
  EXPECT_TRUE(Playing(b));
  EXPECT_EQ(onB->m_CurrentSongText[0]->text, "<b>Tarvel House Band </b>\n Site Walk");

  Frames(72 * 3);  // three seconds into the song
  const double ownerAt = Time(a);
  // The owner has to be well past the start, or a joiner that began at 0 could pass the position
  // check below.
  ASSERT_GT(ownerAt, 2.5);
  EXPECT_NEAR(onA->m_TimelineSlider->value(), static_cast<float>(ownerAt / Length(a)), 0.02f);
  ASSERT_TRUE(RunUntil([&] { return Authenticated(c); }));
  std::string code = In(a, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
  In(c, [&] { Gm(c).JoinLobbyByCode(code); });
  ASSERT_TRUE(RunUntil([&] { return Player(c) && Playing(c); }));
  RoomMusic* onC = Player(c);
  EXPECT_EQ(onC->currentSongId, 1);
  // Thirty frames are less than half a second, so being past 2 s this soon means the joiner jumped
  // to the owner's position.
  ASSERT_TRUE(RunUntil([&] { return Time(c) > 2.0; }, 30));
  EXPECT_NEAR(Time(c), Time(a), 0.3);
  EXPECT_NEAR(onC->m_TimelineSlider->value(), static_cast<float>(Time(a) / Length(a)), 0.05f);

  // An index outside the list changes nothing.
  In(c, [&] { onC->CurrentSongUpdated(1, 7); });
  EXPECT_EQ(onC->currentSongId, 1);

  // Near the end the owner moves on to the next song and the others follow.
  In(a, [&] { onA->m_AudioSource->set_time(Length(a) * 0.9995); });
  // Nothing but the owner's position was moved, so the step from song 1 to 2 comes from the player
  // itself.
  ASSERT_TRUE(RunUntil([&] { return onB->currentSongId == 2 && onC->currentSongId == 2; }));
  EXPECT_EQ(onA->songIndex().Value(), 2);
  // Next after the last is the first, previous before the first the last.
  In(a, [&] { onA->m_NextButton->Click(); });
  // With three songs, 2 + 1 wraps round to 0, and the step back from 0 gives 2.
  EXPECT_EQ(onA->songIndex().Value(), 0);
  In(a, [&] { onA->m_PreviousButton->Click(); });
  EXPECT_EQ(onA->songIndex().Value(), 2);

  // Pausing holds the position on every peer.
  In(a, [&] { onA->m_PlayPauseToggle->set_isOn(false); });
  ASSERT_TRUE(RunUntil([&] { return !Playing(b); }));
  // The guest's button mirrors the owner's state: while paused it shows the play picture and its
  // toggle is off.
  EXPECT_EQ(onB->m_PlayPauseImage->sprite, "MusicPlay");
  EXPECT_FALSE(onB->m_PlayPauseToggle->isOn());
}

TEST_F(Music, ShuffleNeverRepeatsWhileItCanAndOneSongRestarts) {
  App& a = Add("ann");
  In(a, [] { Tarvel::Scenes::PlaceRoomBoards(); });
  ASSERT_TRUE(ConnectAll(a, "Ann", {}));
  ASSERT_TRUE(RunUntil([&] { return Player(a) != nullptr; }));
  Frames(3);
  RoomMusic* m = Player(a);
  In(a, [&] {
    m->m_ShuffleToggle->set_isOn(true);
    for (int i = 0; i < 20; ++i) {
      const int before = m->songIndex().Value();
      m->PickNewSong(1);
      // A plain random pick among three songs would repeat about one time in three, so twenty
      // rounds would almost surely show it.
      EXPECT_NE(m->songIndex().Value(), before);
    }
    // With one clip left there is no other song to pick. Index 0 is selected first, so that the
    // index fits the shortened list.
    m->m_MusicClips.resize(1);
    m->PickSong(0);
  });
  // A second of playing puts the position well past 0.3, so the low value below can only come from
  // a restart.
  Frames(72);
  In(a, [&] { m->PickNewSong(1); });
  EXPECT_EQ(m->songIndex().Value(), 0);
  EXPECT_LT(Time(a), 0.3);  // back at the start (1% in)
  EXPECT_TRUE(Playing(a));
}

TEST(RoomMusicTitles, SplitAtTheDash) {
  struct Case {
    const char* name;
    const char* title;
  };
  // Without a dash the name stays plain. Spaces beside a dash are kept, and whatever follows a
  // second dash is dropped: "A - B - C" loses its C.
  for (Case c : {Case{"Hard Hat Loop", "Hard Hat Loop"}, Case{"A-B", "<b>A</b>\nB"}, Case{"A - B - C", "<b>A </b>\n B "}})
    EXPECT_EQ(RoomMusic::SongTitle(c.name), c.title);
}

TEST(RoomMusicClips, NoClipsDisablesThePlayer) {
  auto player = testing_support::MakePlayer(testing_support::TestOptions("music"));
  player->Boot();
  engine::PlayerScope scope(*player);
  auto* m = engine::GameObject::Create("music")->AddComponent<RoomMusic>();
  // One frame is stepped so the component has gone through its start-up before its state is read.
  player->Step();
  EXPECT_FALSE(m->enabled());
}
