/*
 * Drives one or two running app instances through the multiplayer options menu and checks what
 * reaches the widgets, the locomotion rig, the mixer and the voice client. BuildMenu makes the rig
 * and the menu inside an app and returns handles to them, so a test acts through PlayerOptions or
 * a widget and reads the outcome from the same handles. Changes to an app go through In, and
 * Frames or RunUntil moves time on where a result needs an update or a trip to the other app. The
 * clock test needs no app, as it calls a static formatter.
 */
#include "app/multiplayer/PlayerOptions.h"

#include "app/multiplayer/OfflinePlayerAvatar.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "platform/core/GameObject.h"
#include "platform/services/VoiceService.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;
using engine::GameObject;
using engine::xr::ContinuousMoveProvider;

namespace {

// The menu with every link the scene gives it, and the rig it steers.
struct Menu {
  engine::Ref<PlayerOptions> options;
  engine::Ref<ContinuousMoveProvider> move;
  engine::Ref<engine::xr::SnapTurnProvider> turn;
  engine::Ref<engine::xr::GravityProvider> gravity;
  engine::Ref<engine::xr::TunnelingVignetteController> vignette;
  engine::Ref<GameObject> host, client, offline, online, page0, page1;
  engine::Ref<engine::ui::Toggle> tab0, tab1;
  engine::Ref<engine::ui::Text> snap, code, time, name, status;
  engine::Ref<engine::ui::InputField> input;
  engine::Ref<engine::ui::Button> micPerms;
  engine::Ref<engine::ui::Slider> inVol, outVol;
  engine::Ref<engine::ui::Image> level, mutedIcon, micOnIcon;
};

// Gives the component a GameObject of its own. Shown reads the active flag of the owning object,
// so two widgets on one object could not be checked apart.
template <class T>
engine::Ref<T> Part(const char* name) {
  return engine::Ref(GameObject::Create(name)->AddComponent<T>());
}

// Call it through In, so that the objects belong to that app. The action may be null, which one
// test relies on; action and mixer come from the caller and are only handed on to the menu.
Menu BuildMenu(engine::xr::InputAction* action, engine::AudioMixer* mixer) {
  Menu m;
  // Movement, gravity and turning share one object, while the vignette gets its own: flight
  // switches the gravity component's enabled flag, but the vignette is shown and hidden as a whole
  // object. None of the four is assigned to a field of PlayerOptions here, so the menu has to find
  // them itself.
  auto* rig = GameObject::Create("Locomotion");
  m.move = engine::Ref(rig->AddComponent<ContinuousMoveProvider>());
  m.gravity = engine::Ref(rig->AddComponent<engine::xr::GravityProvider>());
  m.turn = engine::Ref(rig->AddComponent<engine::xr::SnapTurnProvider>());
  m.vignette = Part<engine::xr::TunnelingVignetteController>("Vignette");
  auto* go = GameObject::Create("Options");
  m.options = engine::Ref(go->AddComponent<PlayerOptions>());
  PlayerOptions& o = *m.options;
  o.m_ToggleMenuAction = action;
  o.m_Mixer = mixer;
  m.host = engine::Ref(GameObject::Create("HostRoom"));
  m.client = engine::Ref(GameObject::Create("ClientRoom"));
  m.offline = engine::Ref(GameObject::Create("Offline"));
  m.online = engine::Ref(GameObject::Create("Online"));
  m.page0 = engine::Ref(GameObject::Create("Page0"));
  m.page1 = engine::Ref(GameObject::Create("Page1"));
  o.m_HostRoomPanel = m.host;
  o.m_ClientRoomPanel = m.client;
  o.m_OfflineWarningPanels = {m.offline};
  o.m_OnlinePanels = {m.online};
  o.m_Panels = {m.page0, m.page1};
  m.tab0 = Part<engine::ui::Toggle>("Tab0");
  m.tab1 = Part<engine::ui::Toggle>("Tab1");
  o.m_PanelToggles = {m.tab0, m.tab1};
  o.m_SnapTurnText = m.snap = Part<engine::ui::Text>("Snap");
  o.m_RoomCodeText = m.code = Part<engine::ui::Text>("Code");
  o.m_TimeText = m.time = Part<engine::ui::Text>("Time");
  m.name = Part<engine::ui::Text>("Name");
  o.m_RoomNameText = {m.name};
  o.m_RoomNameInputField = m.input = Part<engine::ui::InputField>("NameInput");
  o.m_MicPermsButton = m.micPerms = Part<engine::ui::Button>("MicPerms");
  o.m_InputVolumeSlider = m.inVol = Part<engine::ui::Slider>("InVol");
  o.m_OutputVolumeSlider = m.outVol = Part<engine::ui::Slider>("OutVol");
  o.m_LocalPlayerAudioVolume = m.level = Part<engine::ui::Image>("Level");
  o.m_MutedIcon = m.mutedIcon = Part<engine::ui::Image>("Muted");
  o.m_MicOnIcon = m.micOnIcon = Part<engine::ui::Image>("MicOn");
  o.m_VoiceChatStatus = m.status = Part<engine::ui::Text>("Status");
  // A fixed 14:05 replaces the real clock, so the time text can be compared exactly: 14 becomes 2
  // and the text reads 2:05 with PM.
  o.localTime = [] {
    std::tm t{};
    t.tm_hour = 14;
    t.tm_min = 5;
    return t;
  };
  return m;
}

// A null handle counts as not shown, in both overloads.
bool Shown(const engine::Ref<GameObject>& g) { return g && g->activeSelf(); }
template <class C>
bool Shown(const engine::Ref<C>& c) {
  return c && c->gameObject().activeSelf();
}

// The test framework builds a fresh fixture for each test, so no listener or mixer level carries
// over from one test to the next.
class PlayerOptionsTest : public MultiplayerTest {
 protected:
  engine::xr::InputAction action{"ToggleMenu"};
  engine::AudioMixer mixer;
};

}  // namespace

// Covers both ends of the twelve-hour rule: hour 0 is written as 12 with AM, hour 12 stays 12 with
// PM, and 23 becomes 11. Minutes keep their leading zero (0:05 gives 12:05) but hours do not
// (9:30).
TEST(PlayerOptionsClock, TwelveHourWithRaisedDesignator) {
  struct Case {
    int hour, minute;
    const char* text;
  } cases[] = {
      {0, 5, "12:05<size=4><voffset=1em>AM</size></voffset>"},
      {9, 30, "9:30<size=4><voffset=1em>AM</size></voffset>"},
      {12, 0, "12:00<size=4><voffset=1em>PM</size></voffset>"},
      {23, 59, "11:59<size=4><voffset=1em>PM</size></voffset>"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    EXPECT_EQ(PlayerOptions::FormatClock(t), c.text) << c.hour << ":" << c.minute;
  }
}

TEST_F(PlayerOptionsTest, StartsHiddenActionWorksOnlyWhileShownAndEveryShowResetsPage) {
  App& a = Add("ann", {}, /*micGranted=*/false);
  Frames(2);
  Menu m = In(a, [&] { return BuildMenu(&action, &mixer); });
  auto& menu = m.options->gameObject();
  EXPECT_FALSE(menu.activeSelf());
  // Connected() is static but answers for the app that is current, so the count is read inside In.
  auto connectedSubs = [&] { return In(a, [] { return XRINetworkGameManager::Connected().subscriberCount(); }); };
  // Taken while the menu is hidden and already subscribed. Later counts are compared with this
  // base, so other subscribers in the app do not matter.
  std::size_t base = connectedSubs();

  In(a, [&] { action.Perform(); });  // hidden: nobody listens
  EXPECT_FALSE(menu.activeSelf());

  In(a, [&] { m.options->ToggleMenu(); });
  Frames(1);
  EXPECT_TRUE(menu.activeSelf());
  EXPECT_TRUE(m.tab0->isOn());
  EXPECT_FALSE(m.tab1->isOn());
  EXPECT_TRUE(Shown(m.page0));
  EXPECT_FALSE(Shown(m.page1));
  EXPECT_TRUE(Shown(m.micPerms));  // permission not granted
  EXPECT_EQ(m.time->text, "2:05<size=4><voffset=1em>PM</size></voffset>");

  // Leaves page 1 selected before the menu closes. Without that, finding page 0 after the next
  // show would not prove that showing resets the page.
  In(a, [&] { m.options->TogglePanel(1); });
  EXPECT_TRUE(m.tab1->isOn());
  EXPECT_TRUE(Shown(m.page1));
  EXPECT_FALSE(Shown(m.page0));

  In(a, [&] { action.Perform(); });  // shown: the action closes it
  EXPECT_FALSE(menu.activeSelf());
  In(a, [&] { m.options->ToggleMenu(true, true); });
  EXPECT_TRUE(menu.activeSelf());
  EXPECT_TRUE(Shown(m.page0));
  EXPECT_FALSE(Shown(m.page1));
  In(a, [&] { m.options->ToggleMenu(true, false); });
  In(a, [&] { m.options->ToggleMenu(true, true); });
  EXPECT_EQ(connectedSubs(), base);  // showing again leaves one ConnectOnline subscription

  // A denial keeps the request button up so the user can try again; only the grant takes it away.
  In(a, [&] { m.options->permCallbacks().PermissionDenied("android.permission.RECORD_AUDIO"); });
  EXPECT_TRUE(Shown(m.micPerms));
  In(a, [&] { m.options->permCallbacks().PermissionGranted("android.permission.RECORD_AUDIO"); });
  EXPECT_FALSE(Shown(m.micPerms));
  EXPECT_TRUE(a.player->log().Contains("android.permission.RECORD_AUDIO PermissionCallbacks_PermissionDenied"));

  // Offline, the level follows the offline microphone.
  In(a, [] { OfflinePlayerAvatar::voiceAmp().set_Value(0.4f); });
  Frames(1);
  EXPECT_FLOAT_EQ(m.level->fillAmount, 0.4f);

  // Destroying the menu must drop its one subscription, hence base - 1. Hiding it must not, as the
  // equal count above shows.
  In(a, [&] { engine::Object::Destroy(&menu); });
  Frames(1);
  EXPECT_EQ(connectedSubs(), base - 1);
}

// A null action costs only the shortcut: a warning is logged and ToggleMenu still works when
// called directly. The microphone button stays hidden here, because this app is added without
// refusing the permission.
TEST_F(PlayerOptionsTest, MissingActionIsWarnedAndMenuStillToggles) {
  App& a = Add("ann");
  Frames(2);
  Menu m = In(a, [&] { return BuildMenu(nullptr, &mixer); });
  In(a, [&] { m.options->ToggleMenu(); });
  EXPECT_TRUE(m.options->gameObject().activeSelf());
  EXPECT_TRUE(a.player->log().Contains(engine::LogLevel::Warning, "No toggle menu action assigned to OptionsPanel"));
  EXPECT_FALSE(Shown(m.micPerms));
  In(a, [&] { m.options->ToggleMenu(); });
  EXPECT_FALSE(m.options->gameObject().activeSelf());
}

TEST_F(PlayerOptionsTest, LocomotionAndVolumesActOnTheRigAndVoice) {
  App& a = Add("ann");
  Frames(2);
  Menu m = In(a, [&] { return BuildMenu(&action, &mixer); });
  PlayerOptions& o = *m.options;
  // A failed ASSERT_TRUE in this lambda leaves the lambda only, and the test body below still
  // runs.
  In(a, [&] {
    struct Step {
      float start;
      int dir;
      float expected;
      const char* text;
    } steps[] = {{180, +1, 180, "180°"}, {15, -1, 15, "15°"}, {45, +1, 60, "60°"}, {60, -2, 30, "30°"}};
    for (const auto& s : steps) {
      m.turn->turnAmount = s.start;
      o.UpdateSnapTurn(s.dir);
      EXPECT_FLOAT_EQ(m.turn->turnAmount, s.expected) << s.start << " " << s.dir;
      EXPECT_EQ(m.snap->text, s.text);
    }

    // The fraction is clamped to 0..1 and then spread over speeds 2 to 10, so 0.5 gives 2 + 0.5 *
    // 8 = 6, -1 acts as 0 and 3 acts as 1.
    for (auto [percent, speed] : {std::pair{0.5f, 6.0f}, {0.0f, 2.0f}, {1.0f, 10.0f}, {-1.0f, 2.0f}, {3.0f, 10.0f}}) {
      o.SetMoveSpeed(percent);
      EXPECT_FLOAT_EQ(m.move->moveSpeed, speed) << percent;
    }

    using Dir = ContinuousMoveProvider::MovementDirection;
    // The two setters behave like a pair of radio buttons: the one receiving true decides the
    // direction, and the false sent to the other must change nothing, or the choice would depend
    // on which call came last.
    o.SetHandOrientation(true);
    EXPECT_EQ(m.move->leftHandMovementDirection, Dir::HandRelative);
    o.SetHeadOrientation(false);
    EXPECT_EQ(m.move->leftHandMovementDirection, Dir::HandRelative);
    o.SetHeadOrientation(true);
    o.SetHandOrientation(false);
    EXPECT_EQ(m.move->leftHandMovementDirection, Dir::HeadRelative);

    // Flying and gravity exclude each other, so the gravity component goes off with flight on and
    // must come back when flight ends.
    o.ToggleFlight(true);
    EXPECT_TRUE(m.move->enableFly);
    EXPECT_FALSE(m.gravity->enabled());
    o.ToggleFlight(false);
    EXPECT_FALSE(m.move->enableFly);
    EXPECT_TRUE(m.gravity->enabled());

    o.ToggleTunnelingVignette(false);
    EXPECT_FALSE(Shown(m.vignette));
    o.ToggleTunnelingVignette(true);
    EXPECT_TRUE(Shown(m.vignette));

    // Slider values turn into decibels as 20 * log10(value): 0.1 gives -20 and 0.01 gives -40. db
    // starts at 1, which no case expects, so an unwritten value would show.
    float db = 1;
    for (auto [slider, expected] : {std::pair{1.0f, 0.0f}, {0.1f, -20.0f}, {0.01f, -40.0f}}) {
      o.SetVolumeLevel(slider);
      ASSERT_TRUE(mixer.GetFloat("MainVolume", db));
      EXPECT_NEAR(db, expected, 1e-4) << slider;
    }
    // The logarithm of 0 is minus infinity, so the bottom of the slider needs a finite level
    // instead.
    o.SetVolumeLevel(0);
    ASSERT_TRUE(mixer.GetFloat("MainVolume", db));
    EXPECT_TRUE(std::isfinite(db));
  });

  // The sliders reach the voice chat only while the menu is shown.
  auto* clientPtr = In(a, [&] { return &engine::services::VoiceClient::For(*a.player); });
  auto& client = *clientPtr;
  // 0.75 would map to 5 if it got through, so a reading of 0 proves that the hidden menu passed
  // nothing on. The middle value 0.5 would map to 0 and prove nothing.
  In(a, [&] { m.inVol->set_value(0.75f); });
  EXPECT_EQ(client.inputVolume(), 0);
  In(a, [&] {
    o.ToggleMenu();
    m.inVol->set_value(1);
    m.outVol->set_value(0.25f);
  });
  // Voice volumes run from -10 to 10 as value * 20 - 10: 1 gives 10, 0.25 gives -5 and 0 gives
  // -10.
  EXPECT_EQ(client.inputVolume(), 10);
  EXPECT_EQ(client.outputVolume(), -5);
  In(a, [&] { m.inVol->set_value(0); });
  EXPECT_EQ(client.inputVolume(), -10);
  // Closing the menu has to unhook the sliders again: the output stays at -5, where a slider at 1
  // would have set 10.
  In(a, [&] {
    o.ToggleMenu();
    m.outVol->set_value(1);
  });
  EXPECT_EQ(client.outputVolume(), -5);
}

TEST_F(PlayerOptionsTest, ConnectedMenusShowRoomOwnerAndMute) {
  App& a = Add("ann");
  App& b = Add("bob");
  Frames(2);
  Menu ma = In(a, [&] { return BuildMenu(&action, &mixer); });
  // Bob gets an action and a mixer of his own, so input or volume on one menu cannot reach the
  // other.
  engine::xr::InputAction bobAction;
  engine::AudioMixer bobMixer;
  Menu mb = In(b, [&] { return BuildMenu(&bobAction, &bobMixer); });
  EXPECT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  EXPECT_TRUE(Shown(ma.offline));

  // Hidden menus still follow the connection, so panels are right when opened.
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  EXPECT_TRUE(RunUntil([&] { return State(a) == ConnectionState::Connected; }));
  std::string code = In(a, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
  In(b, [&] { Gm(b).JoinLobbyByCode(code); });
  // Being connected is not enough: both apps must also list both players before the panels are
  // read.
  EXPECT_TRUE(RunUntil([&] { return State(b) == ConnectionState::Connected && Players(a).size() == 2 && Players(b).size() == 2; }));
  Frames(3);
  for (Menu* m : {&ma, &mb}) {
    EXPECT_FALSE(Shown(m->offline));
    EXPECT_TRUE(Shown(m->online));
  }

  In(a, [&] { ma.options->ToggleMenu(); });
  In(b, [&] { mb.options->ToggleMenu(); });
  In(a, [&] { ma.options->ConnectOnline(true); });
  In(b, [&] { mb.options->ConnectOnline(true); });
  // The room's creator gets the host panel and the guest the client panel, never both at once.
  EXPECT_TRUE(Shown(ma.host));
  EXPECT_FALSE(Shown(ma.client));
  EXPECT_TRUE(Shown(mb.client));
  EXPECT_FALSE(Shown(mb.host));
  EXPECT_EQ(mb.code->text, "Room Code: " + code);
  EXPECT_EQ(mb.name->text, "Room1");
  EXPECT_EQ(mb.input->text(), "Room1");

  // The host renames the room from its menu; the guest's open menu follows.
  In(a, [&] { ma.options->SubmitNewRoomName("Design Review"); });
  // The new name has to travel to the other app, so this waits on the guest's text, and the host's
  // own text is read afterwards.
  EXPECT_TRUE(RunUntil([&] { return mb.name->text == "Design Review"; }));
  EXPECT_EQ(ma.name->text, "Design Review");

  // While connected the level follows the local networked player.
  Frames(1);
  // Read with no frame in between, so the meter and the player's amplitude come from the same
  // update.
  float amp = In(b, [] { return XRINetworkPlayer::LocalPlayer()->playerVoiceAmp(); });
  EXPECT_FLOAT_EQ(mb.level->fillAmount, amp);

  // Everyone starts muted; the menu's mute flips it and tells the user.
  bool before = In(b, [&] { return mb.options->voiceChatManager()->selfMuted().Value(); });
  In(b, [&] { mb.options->ToggleMute(); });
  bool after = In(b, [&] { return mb.options->voiceChatManager()->selfMuted().Value(); });
  ASSERT_NE(before, after);
  // Checked against the value after the flip, not a fixed one. Muted shows the muted icon alone;
  // unmuted shows the microphone icon together with the level meter.
  EXPECT_EQ(Shown(mb.mutedIcon), after);
  EXPECT_EQ(Shown(mb.micOnIcon), !after);
  EXPECT_EQ(Shown(mb.level), !after);
  EXPECT_TRUE(Has(b.toasts, after ? "<b>Microphone: OFF</b>" : "<b>Microphone: ON</b>"));

  In(b, [&] { mb.options->UpdateVoiceChatStatus("Connected"); });
  EXPECT_EQ(mb.status->text, "<b>Voice Chat:</b> Connected");

  // Leaving from the menu shows the offline panels again.
  In(b, [&] { mb.options->LogOut(); });
  EXPECT_TRUE(RunUntil([&] { return Shown(mb.offline); }));
  EXPECT_FALSE(Shown(mb.online));
}
