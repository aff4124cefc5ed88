// The phone HUD: its buttons' actions, the marks shown or hidden, walking to the task panel,
// the status line's sources, and the icons drawn in code.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/phone/HoldButton.h"
#include "app/phone/PhoneMarks.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/signin/AuthSession.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "devserver/lib/DevServer.h"
#include "platform/audio/AudioSource.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Sprites.h"
#include "platform/ui/Text.h"
#include "tests/app/phone/PhoneFixture.h"

using namespace engine;
using phone_test::PhoneFixture;
using Tarvel::XR::PhoneMarks;
using Tarvel::XR::TarvelPhoneRig;

namespace {

// Adds two ways to read the HUD as the user sees it. Label returns the text on the screen, which
// can differ from the rig's _statusLine when the session bridge or a sign-in code has something to
// say.
struct PhoneHud : PhoneFixture {
  std::string Label() {
    PlayerScope s(*p);
    return GameObject::Find("TarvelPhoneRig/TQ_PhoneHud/Status")->GetComponent<ui::Text>()->text;
  }
  bool Active(const std::string& button) {
    // The second argument lets Find return inactive objects too. A button that is missing,
    // switched off or under a switched-off parent gives false.
    PlayerScope s(*p);
    GameObject* go = GameObject::Find("TarvelPhoneRig/TQ_PhoneHud/PhoneControls/" + button, true);
    return go && go->activeInHierarchy();
  }
};

TEST_F(PhoneHud, VolumeStepsThrough45OffAnd100WithOneTapEach) {
  Start();
  Frames(2);
  // The rig starts at full volume, so the first tap gives 45%. The fourth step shows the cycle
  // closing: 100% leads back to 45%.
  const struct {
    float volume;
    const char* status;
  } steps[] = {{0.45f, "Volume 45%"}, {0, "Volume off"}, {1, "Volume 100%"}, {0.45f, "Volume 45%"}};
  for (const auto& step : steps) {
    TapHud("Volume");
    EXPECT_FLOAT_EQ(Rig()->_volume, step.volume);
    EXPECT_EQ(Rig()->_statusLine, step.status);
    PlayerScope s(*p);
    EXPECT_FLOAT_EQ(AudioListener::volume(), step.volume);
  }
  // The rig keeps the listener at its volume.
  {
    // Stands for other code that changes the listener; the rig must put its own 0.45 back on the
    // next frame.
    PlayerScope s(*p);
    AudioListener::set_volume(1);
  }
  Frames();
  PlayerScope s(*p);
  EXPECT_FLOAT_EQ(AudioListener::volume(), 0.45f);
}

TEST_F(PhoneHud, HiddenMarksStillWorkAndTheStoredSettingDecidesAtStart) {
  // Just a stored 1, or nothing stored, shows the marks. Another number such as 5 counts as
  // hidden.
  const struct {
    const char* what;
    std::optional<int> stored;
    bool shown;
  } cases[] = {{"nothing stored", std::nullopt, true}, {"1", 1, true}, {"0", 0, false}, {"5", 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start({}, [&c](PlayerOptions& o) {
      if (!c.stored) return;
      // The settings file is written before the player is made, so the rig finds it at start-up.
      Prefs prefs(o.dataDir / "prefs.json", {});
      prefs.SetInt("tarq.phone.controls", *c.stored);
      prefs.Save();
    });
    Frames(2);
    TarvelPhoneRig* rig = Rig();
    EXPECT_EQ(rig->_controlsOn, c.shown);
    EXPECT_FLOAT_EQ(rig->_controls->alpha, c.shown ? 1 : 0);
    EXPECT_EQ(rig->_eyeIcon->sprite, c.shown ? "TQ_PhoneMark_eye" : "TQ_PhoneMark_eyeoff");
    // Removes the player and its data directory, so that one case's stored setting cannot leak
    // into the next. The fixture's own call at the end is harmless, as it skips a null player.
    TearDown();
  }

  Start();
  Frames(2);
  TapHud("ShowControls");
  TarvelPhoneRig* rig = Rig();
  EXPECT_FALSE(rig->_controlsOn);
  EXPECT_FLOAT_EQ(rig->_controls->alpha, 0);
  EXPECT_EQ(rig->_eyeIcon->sprite, "TQ_PhoneMark_eyeoff");
  EXPECT_EQ(rig->_statusLine, "Marks hidden. The bottom row still works.");
  {
    PlayerScope s(*p);
    // The default asked for is 1, so reading 0 proves that the tap stored the setting.
    EXPECT_EQ(p->prefs().GetInt("tarq.phone.controls", 1), 0);
  }
  // The hidden row still takes taps and holds.
  TapHud("Volume");
  EXPECT_FLOAT_EQ(rig->_volume, 0.45f);
  const float z = Origin().position().z;
  // Hiding sets the alpha to 0 but leaves the buttons active, so a hold still walks. The rig faces
  // along +z here, which is why z alone is measured.
  Down(Hud("up"));
  Frames(36);
  Up(Hud("up"));
  EXPECT_GT(Origin().position().z - z, 0.8f);
  TapHud("ShowControls");
  EXPECT_EQ(rig->_statusLine, "Marks shown along the bottom.");
  EXPECT_FLOAT_EQ(rig->_controls->alpha, 1);
}

TEST_F(PhoneHud, SwitchingTheHudOffLetsGoOfAHeldMark) {
  Start();
  Frames(2);
  Down(Hud("up"));
  Frames(2);
  ASSERT_TRUE(Rig()->_marks[TarvelPhoneRig::Forward]->Held);
  {
    PlayerScope s(*p);
    // The finger stays down, so no release will reach the mark. Without letting go by itself it
    // would stay held when the HUD comes back.
    GameObject::Find("TarvelPhoneRig/TQ_PhoneHud")->SetActive(false);
  }
  // No frame runs in between: the mark lets go as it is disabled, not at the next update.
  EXPECT_FALSE(Rig()->_marks[TarvelPhoneRig::Forward]->Held);
}

TEST_F(PhoneHud, TheMicSaysSoUntilTheWorkplaceVoicePublishesAndThenMutesIt) {
  Start();
  Frames(2);
  TapHud("Mic");
  EXPECT_EQ(Rig()->_statusLine, "Mic opens with the workplace voice. It is not connected yet.");
  EXPECT_FALSE(Rig()->_micMuted);

  // A voice that has not published its microphone yet changes nothing either.
  phone_test::RoomVoice* voice = Add<phone_test::RoomVoice>("MediaRoomVoice");
  TapHud("Mic");
  EXPECT_EQ(Rig()->_statusLine, "Mic opens with the workplace voice. It is not connected yet.");
  // The rig asks whether the microphone is published before it mutes, so this voice was not called
  // at all.
  EXPECT_TRUE(voice->muted.empty());

  voice->published = true;
  TapHud("Mic");
  EXPECT_EQ(Rig()->_statusLine, "Mic muted");
  TapHud("Mic");
  EXPECT_EQ(Rig()->_statusLine, "Mic open");
  // Each tap hands over the new state: the first mutes, the second opens. The two earlier taps
  // left no trace.
  EXPECT_EQ(voice->muted, (std::vector<bool>{true, false}));
}

TEST_F(PhoneHud, StandAndSitKeepTheFloorAndChangeTheEyeHeight) {
  Start();
  Frames(2);
  TarvelPhoneRig* rig = Rig();
  // Flying first gives Sit something to undo: the origin must be back at height 0, so that the
  // lower view comes from the eye height alone.
  rig->Fly(2);
  TapHud("Sit");
  EXPECT_FLOAT_EQ(Origin().position().y, 0);
  EXPECT_FLOAT_EQ(rig->_eye, 1.05f);
  EXPECT_EQ(rig->_statusLine, "Sitting. Eye height is lower, on the same ground.");
  TapHud("Stand");
  EXPECT_FLOAT_EQ(rig->_eye, 1.62f);
  EXPECT_EQ(rig->_statusLine, "Standing. Eye height is just above the task card.");
}

// A task card standing at `at`, as the shift places one.
void PlaceCard(Player& p, Vector3 at) {
  PlayerScope s(p);
  // The rig is not handed the card. It has to find it in the scene, as it does with one placed by
  // a shift.
  GameObject* card = GameObject::Create("TQ_Task_t1");
  card->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::WorldSpace;
  card->transform().set_position(at);
}

TEST_F(PhoneHud, WalkToPanelStandsBeforeTheCardLookingAtIt) {
  struct Case {
    const char* what;
    Vector3 origin;
    float originYaw;
    Vector3 card;
    Vector3 standsAt;
    float yaw;
  };
  // From (0, -5) to the card at (3, -1) is 3 across and 4 ahead, 5 m in all, so the direction is
  // (0.6, 0.8) and the yaw is atan(3/4) = 36.87 degrees. Standing 1.75 m short of the card gives x
  // = 1.95, z = -2.4. The floor is taken as 1.25 m below the card, so a card at 2.25 puts the
  // origin at y = 1.
  const Case cases[] = {
      {"from afar", {0, 0, -5}, 0, {3, 2.25f, -1}, {3 - 1.75f * 0.6f, 1, -1 - 1.75f * 0.8f}, 36.8699f},
      // Within 0.2 m of the card's axis the facing stays and the step goes back from the card.
      {"under the card", {0.1f, 0, 0.1f}, 90, {0, 1.25f, 0}, {-1.75f, 0, 0}, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start({}, [&c](PlayerOptions& o) { o.scenes.emplace_back("Room", phone_test::Room(c.origin, c.originYaw)); });
    Frames(2);
    // The expected pitch depends on the standing eye height: 1.62 - 1.25 = 0.37 m above the card,
    // and atan(0.37 / 1.75) is 11.94 degrees down.
    TapHud("Stand");
    TarvelPhoneRig* rig = Rig();
    // The handler is called directly, because the button is not shown without a joined workplace
    // and this scene has no session bridge.
    auto walk = [&] {
      PlayerScope s(*p);
      rig->OnWalkToPanel();
    };
    walk();
    EXPECT_EQ(rig->_statusLine, "The task panel is not in front of you yet.");
    PlaceCard(*p, c.card);
    walk();
    EXPECT_LT(Vector3::Distance(Origin().position(), c.standsAt), 1e-3f);
    EXPECT_NEAR(rig->_yaw, c.yaw, 1e-3);
    EXPECT_NEAR(rig->_pitch, 11.9382f, 1e-3);  // the eye 0.37 m above the card, 1.75 m away
    EXPECT_TRUE(rig->_floorSet);
    EXPECT_FLOAT_EQ(rig->_floorY, c.card.y - 1.25f);
    // In the first case the new floor is 1 m above the one the rig started on, so a frame that
    // went back to the old floor would show here.
    Frames();
    EXPECT_LT(Vector3::Distance(Origin().position(), c.standsAt), 1e-3f) << "the next frame keeps the place";
    TearDown();
  }
}

TEST_F(PhoneHud, TheTaskButtonsShowOnlyWithACardInAJoinedWorkplace) {
  Start({}, [](PlayerOptions& o) {
    o.scenes.emplace_back("Room", [] {
      // The first pair of brackets makes the scene builder, the second runs it, so the bridge is
      // added to an ordinary room.
      phone_test::Room()();
      GameObject::Create("TarvelSessionBridge")->AddComponent<Tarvel::Net::TarvelSessionBridge>();
    });
  });
  Frames(2);
  EXPECT_FALSE(Active("WalkToPanel"));
  EXPECT_FALSE(Active("ConfirmPanel"));
  PlaceCard(*p, {0, 1.25f, 3});
  Frames();
  EXPECT_FALSE(Active("WalkToPanel")) << "a card outside a joined workplace";
  {
    PlayerScope s(*p);
    // An empty response is enough: having a join at all is what counts, not what it holds.
    FindObjectOfType<Tarvel::Net::TarvelSessionBridge>()->LastJoin =
        std::make_shared<const Tarvel::Net::TqSessionJoinResponse>();
  }
  Frames();
  EXPECT_TRUE(Active("WalkToPanel"));
  EXPECT_TRUE(Active("ConfirmPanel"));

  // Confirm presses the card's button through the click bridge; without a bridge, or with one that
  // finds no card button, it says how.
  TapHud("ConfirmPanel");
  EXPECT_EQ(Rig()->_statusLine, "Use Walk to panel, then press the green button.");
  phone_test::ClickBridge* clicks = Add<phone_test::ClickBridge>("ClickBridge");
  {
    PlayerScope s(*p);
    // The next tap is expected to give the same sentence, so the old one is cleared to prove that
    // it was written again.
    Rig()->_statusLine.clear();
  }
  // The bridge is there now but reports no card button, which must end in the same advice as
  // having no bridge.
  TapHud("ConfirmPanel");
  EXPECT_EQ(Rig()->_statusLine, "Use Walk to panel, then press the green button.");
  clicks->taskButton = true;
  {
    PlayerScope s(*p);
    FindObjectOfType<Tarvel::Net::TarvelSessionBridge>()->Status("Joined workplace ABC123. Presence connected.");
  }
  TapHud("ConfirmPanel");
  EXPECT_EQ(clicks->taskPresses, 1);
  TapHud("WalkToPanel");
  // The card is straight ahead at z = 3, so the walk ends at 3 - 1.75 = 1.25.
  EXPECT_NEAR(Origin().position().z, 3 - 1.75f, 1e-3);
}

TEST_F(PhoneHud, TheStatusLineShowsTheBridgeOverButtonTextsAndTheSignInCodeOverBoth) {
  // Approval is left to the test, which stores a session itself further down. The code therefore
  // stays on show long enough to be checked.
  devserver::DevServer server{devserver::Options{.autoApprove = 0}};
  server.Start();
  Start({}, [&server](PlayerOptions& o) {
    // The address has to be in the settings before boot, so that the sign-in talks to this local
    // server.
    o.settings["backend_host"] = server.hostUrl();
    o.scenes.emplace_back("Room", [] {
      phone_test::Room()();
      GameObject::Create("TarvelSessionBridge")->AddComponent<Tarvel::Net::TarvelSessionBridge>();
      GameObject::Create("DeviceCodeLogin")->AddComponent<Tarvel::Auth::DeviceCodeLoginController>();
    });
  });
  Frames(2);
  // From here the sources are added from weakest to strongest: a button's text, the bridge's
  // status, then the device code.
  TapHud("Stand");
  EXPECT_EQ(Label(), "Standing. Eye height is just above the task card.");
  auto bridge = [&] { return FindObjectOfType<Tarvel::Net::TarvelSessionBridge>(); };
  {
    PlayerScope s(*p);
    bridge()->Status("Sign in first (device code on Login scene)");
  }
  Frames();
  EXPECT_EQ(Label(), "Sign in first (device code on Login scene)");
  // The tap runs two frames, press and release, and the label is refreshed in them. The button's
  // own text is therefore already covered when the label is read.
  TapHud("Sit");
  EXPECT_EQ(Label(), "Sign in first (device code on Login scene)") << "the bridge's status wins at the next refresh";
  EXPECT_FLOAT_EQ(Rig()->_eye, 1.05f) << "the tap did sit";

  // A device code on show wins over the bridge.
  {
    PlayerScope s(*p);
    FindObjectOfType<Tarvel::Auth::DeviceCodeLoginController>()->BeginLogin();
  }
  // The code comes from the server in its own time, so frames are run until it arrives. The limit
  // makes the test fail instead of hanging.
  ASSERT_TRUE(p->RunUntil(
      [&] {
        PlayerScope s(*p);
        return !FindObjectOfType<Tarvel::Auth::DeviceCodeLoginController>()->LastUserCode().empty();
      },
      10));
  Frames();
  std::string code;
  {
    PlayerScope s(*p);
    // The server picks the code, so the expected text is built from what the controller received.
    code = FindObjectOfType<Tarvel::Auth::DeviceCodeLoginController>()->LastUserCode();
  }
  EXPECT_EQ(Label(), "Code " + code + ". In the Tarvel app, open Me and approve this headset code. Then return here.");

  // Signed in, a sign-in prompt of the bridge becomes the greeting.
  {
    PlayerScope s(*p);
    // The bridge's last status is still the request to sign in. With a session stored that is out
    // of date, so the greeting takes its place, and that of the code too.
    Tarvel::Auth::AuthSession::Store("token-abcdefgh", "c-1", "Pia", "worker");
  }
  Frames();
  EXPECT_EQ(Label(), "Signed in as Pia. Type the workplace code.");
}

TEST(PhoneMarks, IconsAreWhiteStrokesDrawnOnceAndUnknownNamesDrawTheEye) {
  const std::vector<std::string> names{"left", "right", "up", "down", "turnl", "turnr", "lookup", "lookdown",
                                       "stand", "sit", "rise", "drop", "panel", "check", "vol", "mic", "eye", "eyeoff"};
  // Holds one pattern for each icon drawn, so two names with the same picture would make the set
  // smaller than the list.
  std::set<std::vector<std::uint32_t>> distinct;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<Color32> pixels = PhoneMarks::Draw(name);
    ASSERT_EQ(pixels.size(), 48u * 48u);
    std::vector<std::uint32_t> packed;
    int painted = 0;
    for (const Color32& c : pixels) {
      const bool white = c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255;
      // A pixel is either solid white or fully clear, with no soft edges. That is why the 0 or 1
      // packed below describes the whole picture.
      EXPECT_TRUE(white || (c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0));
      painted += white;
      packed.push_back(white);
    }
    EXPECT_GT(painted, 40);
    // Between 40 and 1152 of the 2304 pixels: neither nearly blank nor a filled block.
    EXPECT_LT(painted, 48 * 48 / 2);
    distinct.insert(packed);
  }
  EXPECT_EQ(distinct.size(), names.size()) << "every icon is its own";
  EXPECT_EQ(PhoneMarks::Draw("no such icon"), PhoneMarks::Draw("eye"));

  // Row 0 is the bottom: "up" points up, "left" points left.
  auto at = [](const std::vector<Color32>& px, int x, int y) { return px[static_cast<std::size_t>(y * 48 + x)].a == 255; };
  // Pixels lie row by row, so (24, 40) is index 40 * 48 + 24 = 1944, in the upper part of the
  // picture. A drawing upside down would fail both checks on "up".
  std::vector<Color32> up = PhoneMarks::Draw("up"), left = PhoneMarks::Draw("left");
  EXPECT_TRUE(at(up, 24, 40));
  EXPECT_FALSE(at(up, 24, 5));
  EXPECT_TRUE(at(left, 8, 24));
  EXPECT_FALSE(at(left, 44, 24));

  auto p = testing_support::MakePlayer("marks");
  PlayerScope s(*p);
  const std::string sprite = PhoneMarks::Get("check");
  std::shared_ptr<Texture2D> texture = ui::Sprites::Find(sprite);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width(), 48);
  EXPECT_EQ(texture->wrapMode, TextureWrapMode::Clamp);
  EXPECT_EQ(PhoneMarks::Get("check"), sprite);
  EXPECT_EQ(ui::Sprites::Find(sprite), texture) << "drawn once";
  // Takes the picture away but leaves the name known. Get must look for the texture itself, since
  // remembering that the name was drawn once would leave the icon empty.
  ui::Sprites::Register(sprite, nullptr);
  PhoneMarks::Get("check");
  EXPECT_TRUE(ui::Sprites::Find(sprite)) << "a picture that went is drawn again";
  std::filesystem::remove_all(p->dataDir());
}

}  // namespace
