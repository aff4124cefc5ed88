/*
 * Runs the app's real Login scene from the intro to the sign-in code and on to the lobby, against
 * an in-process server. Tests act as a user would, aiming the right controller and pulling its
 * trigger, then check board texts, active objects, log lines and the requests the server received.
 * Engine objects are read inside In, which makes the player current for that call, while presses
 * are made outside it because they step frames. BootToCode must come before presses on the board,
 * as it waits for the room, the code and the end of the doorway hold.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/intro/TarvelEarthLanding360.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/reception/TarvelGazeCheckInHud.h"
#include "app/reception/TarvelLoginVrRoom.h"
#include "app/reception/TarvelReceptionist.h"
#include "app/signin/AuthSession.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "platform/android/Android.h"
#include "platform/graphics/Camera.h"
#include "platform/physics/Collider.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/xr/XRSimpleInteractable.h"
#include "tests/app/reception/ReceptionAppFixture.h"

namespace {

using engine::GameObject;
using engine::Vector3;
using Tarvel::Auth::DeviceCodeLoginController;
using Tarvel::Auth::TarvelLoginVrRoom;
using Tarvel::UI::TarvelGazeCheckInHud;

// Includes hidden objects, so text can be read while a board is off. A missing text yields a
// message with its path, which then shows up in the failed comparison.
std::string TextOf(const std::string& path) {
  GameObject* go = ReceptionAppFixture::Find(path, true);
  auto* text = go ? go->GetComponent<engine::ui::Text>() : nullptr;
  return text ? text->text : "<no text at " + path + ">";
}
// Writes to the text component directly, past the code that normally fills it, to set up a state
// for the next action.
void SetText(const std::string& path, const std::string& value) {
  GameObject* go = ReceptionAppFixture::Find(path, true);
  ASSERT_TRUE(go) << path;
  go->GetComponent<engine::ui::Text>()->text = value;
}
// False for an object that is missing as well as for one that is hidden, so a false result alone
// does not prove that the object exists.
bool Active(const std::string& path) {
  GameObject* go = ReceptionAppFixture::Find(path, true);
  return go && go->activeInHierarchy();
}
DeviceCodeLoginController* Controller() { return engine::FindObjectOfType<DeviceCodeLoginController>(true); }
// Needs a rig with a camera, so it is used only while the Login scene is up.
engine::Transform& Head() { return engine::xr::XROrigin::Find()->Camera->transform(); }

void ExpectNear(Vector3 actual, Vector3 expected, float tolerance = 2e-3f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

struct Reception : ReceptionAppFixture {
  // Counts the sign-ins begun, as the server saw them. Only a POST to this exact path counts; each
  // comparison adds 1 or 0.
  int DeviceStarts() {
    int n = 0;
    for (auto& r : server->Requests()) n += r.method == "POST" && r.path == "/xr/api/v1/xr/auth/device";
    return n;
  }
  // The index of the first log line that contains the text (-1 when none).
  int LineOf(const std::string& text) const {
    // Indexes into the whole log since this player started, so results from two calls can be
    // compared to tell which line came first.
    const auto& lines = player->log().lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].text.find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  // Counts matching lines, not occurrences: a line holding the text twice adds 1.
  int CountLines(const std::string& text) const {
    int n = 0;
    for (auto& l : player->log().lines()) n += l.text.find(text) != std::string::npos;
    return n;
  }
};

TEST_F(Reception, AfterTheIntroTheRoomBoardKioskHotspotsAndReceptionistAreBuiltAndTheCodeIsShown) {
  BootToCode();
  std::vector<int> order;
  for (const char* line : {"[Tarvel Landing] Earth arrival complete",
                           "[Tarvel Login] Interactive Orvyn reception ready wall=True floor=True feature=True clear=soft-indoor",
                           "[Tarvel Reception] receptionist speaking", "[Tarvel Login] Starting device login…",
                           "[Tarvel Login] Interactive reception ready — code HUD + hotspots"}) {
    // A missing line gives -1, which could pass as sorted if it came first, so each index is also
    // checked by itself.
    order.push_back(LineOf(line));
    EXPECT_GE(order.back(), 0) << line;
  }
  // The first appearance of each line must follow this sequence: intro finished, room ready,
  // receptionist speaking, sign-in started, code board and hotspots ready.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_TRUE(LogHas("[Tarvel Reception] receptionist card 256x384"));
  EXPECT_EQ(DeviceStarts(), 1) << "the reception and the auto start begin one sign-in";

  In([&] {
    const std::string code = Controller()->LastUserCode();
    // A failed assertion leaves only this lambda; the snapshot checks after it still run.
    ASSERT_EQ(code.size(), 6u);
    GameObject* board = Find("LoginCanvas");
    ASSERT_TRUE(board);
    EXPECT_FLOAT_EQ(board->transform().localScale().x, TarvelGazeCheckInHud::kBoardScale);
    EXPECT_EQ(board->transform().GetChild(0)->gameObject().name(), "PanelBg");
    auto* panel = Find("LoginCanvas/PanelBg")->GetComponent<engine::ui::Image>();
    EXPECT_FALSE(panel->raycastTarget) << "only the buttons catch the pointer";
    EXPECT_EQ(panel->color.b, Tarvel::UI::TarvelReceptionLook::UiPanel.b);
    // Searching backwards from position 0 is a test for "starts with", so whatever follows this
    // opening in the status is not compared.
    EXPECT_EQ(TextOf("LoginCanvas/StatusText").rfind("YOUR CODE\n" + code + "\n\nPhone app → Me", 0), 0u);
    EXPECT_EQ(TextOf("LoginCanvas/NarrationSubtitle"), "Welcome to Tarvel reception.");
    EXPECT_EQ(TextOf("LoginCanvas/ExitAppBtn/Label"), "EXIT");
    EXPECT_EQ(TextOf("LoginCanvas/HideBoardBtn/Label"), "Hide");

    // In front of the head along its level gaze, turned with its yaw.
    engine::Transform& head = Head();
    // Dropping y keeps the board level when the head tilts, but it shortens the vector, hence the
    // normalising. With a gaze 60 degrees down only 0.5 is left, which would put the board at
    // 0.775 instead of 1.55.
    Vector3 flat{head.forward().x, 0, head.forward().z};
    ExpectNear(board->transform().position(), head.position() + flat.normalized() * 1.55f + Vector3{0, -0.05f, 0});
    ExpectNear(board->transform().forward(), flat.normalized());

    EXPECT_EQ(TextOf("TQ_LoginVrRoom/CheckInKiosk/BackupCodeBtn/Label"), "Backup code");
    EXPECT_FALSE(Active("TQ_LoginVrRoom/CheckInBackupSheet"));
    // Uses the room's own hotspot table, so a hotspot added there is checked here without a change
    // to the test.
    for (const auto& spot : TarvelLoginVrRoom::Hotspots()) {
      SCOPED_TRACE(spot.name);
      GameObject* sphere = Find(std::string("TQ_LoginVrRoom/") + spot.name);
      ASSERT_TRUE(sphere);
      ExpectNear(sphere->transform().position(), spot.centre);
      // The controller needs both: the collider for the ray to hit and the interactable to react
      // to the selection.
      EXPECT_TRUE(sphere->GetComponent<engine::SphereCollider>());
      EXPECT_TRUE(sphere->GetComponent<engine::xr::XRSimpleInteractable>());
      const std::string bg = std::string("TQ_LoginVrRoom/") + spot.name + "/" + spot.name + "_Hit/Bg";
      EXPECT_TRUE(Find(bg) && Find(bg)->GetComponent<engine::ui::Button>());
      EXPECT_EQ(TextOf(bg + "/L"), "●");
    }
    for (const char* part : {"ReceptionistCard", "TorsoAnchor", "HeadAnchor/JawAnchor", "ArmLAnchor", "ArmRAnchor"})
      EXPECT_TRUE(Find(std::string("TQ_LoginVrRoom/TQ_Receptionist/") + part)) << part;
    EXPECT_FALSE(Active("TQ_LoginVrRoom/TQ_Receptionist/SpeechBubble"));

    // Wiring again replaces the code-added listeners instead of adding more.
    TarvelLoginVrRoom::WireLoginHud();
    // Booting has wired the listeners once already. A count of 2 would mean that each status
    // change and each sign-in is handled twice.
    EXPECT_EQ(Controller()->onStatusChanged.listenerCount(), 1u);
    EXPECT_EQ(Controller()->onAuthenticated.listenerCount(), 1u);
  });

  // The snapshot of the finished room.
  auto bytes = engine::ReadFileBytes(dataDir / TarvelLoginVrRoom::ShotFileName);
  // The fixture's folder is read here, since Boot makes it the player's data folder.
  ASSERT_TRUE(bytes);
  engine::Texture2D shot(2, 2);
  ASSERT_TRUE(engine::LoadImage(shot, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size())));
  EXPECT_EQ(shot.width(), 1280);
  EXPECT_EQ(shot.height(), 720);
}

TEST_F(Reception, HideShowsTheChipAndShowBoardBringsTheBoardBack) {
  BootToCode();
  Press("LoginCanvas/HideBoardBtn");
  In([&] {
    // Three views of one state must agree: the board object is off, the chip is on, and the HUD
    // reports itself as not visible.
    EXPECT_FALSE(Active("LoginCanvas"));
    EXPECT_TRUE(Active("TQ_ShowBoardChip"));
    EXPECT_FALSE(TarvelGazeCheckInHud::Instance()->visible());
    EXPECT_EQ(TextOf("TQ_ShowBoardChip/Bg/Label"), "Show board");
    EXPECT_EQ(TextOf("TQ_ShowBoardChip/ExitChip/Label"), "EXIT APP");
  });
  // One second at 72 frames a second gives the chip time to reach its place.
  player->RunFrames(72);
  In([&] {
    // Low on the right of the view, turned with the head.
    engine::Transform& head = Head();
    Vector3 flat = Vector3{head.forward().x, 0, head.forward().z}.normalized();
    // From the head: 1.2 ahead on the level, 0.35 down and 0.35 to the right.
    ExpectNear(Find("TQ_ShowBoardChip")->transform().position(),
               head.position() + flat * 1.2f - Vector3{0, 0.35f, 0} + head.right() * 0.35f);
  });
  // Pressed where the chip was just checked to be; Press looks up its current centre before
  // aiming.
  Press("TQ_ShowBoardChip/Bg");
  In([&] {
    EXPECT_TRUE(Active("LoginCanvas"));
    EXPECT_FALSE(Active("TQ_ShowBoardChip"));
    EXPECT_TRUE(TarvelGazeCheckInHud::Instance()->visible());
  });
}

TEST_F(Reception, ExitOnTheBoardAndOnTheChipQuitThroughTheActivity) {
  struct Row {
    bool viaChip;
    const char* reason;
  };
  for (const Row& row : {Row{false, "reception EXIT"}, Row{true, "reception EXIT chip"}}) {
    SCOPED_TRACE(row.reason);
    // Each round starts the app afresh, because the first exit has already asked this player to
    // quit. The server is kept, as Boot creates one only when there is none.
    BootToCode();
    // The chip appears only once the board is hidden, so its exit button needs this extra step.
    if (row.viaChip) Press("LoginCanvas/HideBoardBtn");
    // Checked before the press, so that a quit requested earlier cannot pass for the button's
    // work.
    EXPECT_FALSE(player->quitRequested());
    Press(row.viaChip ? "TQ_ShowBoardChip/ExitChip" : "LoginCanvas/ExitAppBtn");
    EXPECT_TRUE(LogHas(std::string("[Tarvel] Exit app — ") + row.reason));
    // The order of the two activity calls matters as well, since the lists are compared element by
    // element.
    EXPECT_EQ(In([] { return engine::android::CurrentActivity().calls; }),
              (std::vector<std::string>{"finishAffinity", "finishAndRemoveTask"}));
    EXPECT_TRUE(player->quitRequested());
    // The player goes before its folder is deleted, so nothing can still be writing there, and the
    // next round begins without saved data.
    player.reset();
    std::filesystem::remove_all(dataDir);
  }
}

TEST_F(Reception, BackupCodeShowsTheCodeAndTheSheetHides) {
  BootToCode();
  Press("TQ_LoginVrRoom/CheckInKiosk/BackupCodeBtn");
  In([&] {
    EXPECT_TRUE(Active("TQ_LoginVrRoom/CheckInBackupSheet"));
    // Built from the controller's current code, so the sheet and the board have to show the same
    // one.
    EXPECT_EQ(TextOf("TQ_LoginVrRoom/CheckInBackupSheet/KioskStatus"),
              "BACKUP CODE\n" + Controller()->LastUserCode() + "\n\nPhone → Me → Approve Quest headset");
  });
  EXPECT_EQ(DeviceStarts(), 1) << "with a code, nothing new starts";
  Press("TQ_LoginVrRoom/CheckInBackupSheet/CloseBtn");
  In([&] { EXPECT_FALSE(Active("TQ_LoginVrRoom/CheckInBackupSheet")); });
}

TEST_F(Reception, BackupCodeWithoutACodeStartsTheSignInOnce) {
  // The server is created by hand because the fault must be in place before the app's first
  // request. Boot then uses this one instead of starting its own.
  serverOptions.autoApprove = 0;
  server = std::make_unique<devserver::DevServer>(serverOptions);
  server->Start();
  devserver::DevServer::Fault refuse;
  refuse.method = "POST";
  refuse.pathPrefix = "/xr/api/v1/xr/auth/device";
  server->AddFault(refuse);
  Boot();
  ASSERT_TRUE(UntilLog("[Tarvel Login] Login error: "));
  player->RunFrames(72 * 3);
  // Taken as a baseline because the number of refused attempts is not the point here; only the
  // increase after the press is.
  const int failedStarts = DeviceStarts();
  EXPECT_TRUE(In([] { return Controller()->LastUserCode().empty(); }));

  // From here on a sign-in can succeed, and the press has to be what begins it.
  server->ClearFaults();
  Press("TQ_LoginVrRoom/CheckInKiosk/BackupCodeBtn");
  In([&] {
    EXPECT_TRUE(Active("TQ_LoginVrRoom/CheckInBackupSheet"));
    // There is no code yet, so the sheet says that a start is under way instead of showing an
    // empty code.
    EXPECT_EQ(TextOf("TQ_LoginVrRoom/CheckInBackupSheet/KioskStatus"), "Starting check-in…");
  });
  ASSERT_TRUE(UntilLog("[Tarvel Login] YOUR CODE", 10));
  // Exactly one more request: the press starts a single sign-in.
  EXPECT_EQ(DeviceStarts(), failedStarts + 1);
  // The sheet keeps its text until the next press, which shows the new code.
  EXPECT_EQ(In([] { return TextOf("TQ_LoginVrRoom/CheckInBackupSheet/KioskStatus"); }), "Starting check-in…");
  Press("TQ_LoginVrRoom/CheckInKiosk/BackupCodeBtn");
  EXPECT_EQ(In([] { return TextOf("TQ_LoginVrRoom/CheckInBackupSheet/KioskStatus"); }),
            "BACKUP CODE\n" + In([] { return Controller()->LastUserCode(); }) + "\n\nPhone → Me → Approve Quest headset");
  // The second press finds a code and only shows it, so the count has not moved.
  EXPECT_EQ(DeviceStarts(), failedStarts + 1);
}

TEST_F(Reception, EachHotspotShowsItsTitleAndTextOnTheBoardFromTheSphereAndFromItsButton) {
  BootToCode();
  const std::string code = In([] { return Controller()->LastUserCode(); });
  for (const auto& spot : TarvelLoginVrRoom::Hotspots()) {
    SCOPED_TRACE(spot.name);
    const std::string expected = std::string(spot.title) + "\n" + spot.body;
    // Cleared before each action, so that text left by the one before cannot satisfy the check.
    In([] { SetText("LoginCanvas/NarrationSubtitle", ""); });
    // The sphere, selected through its collider.
    PointAndPull(spot.centre);
    // This also shows that nothing blocks the ray between the hand and the sphere.
    EXPECT_EQ(In([] { return TextOf("LoginCanvas/NarrationSubtitle"); }), expected);
    In([] { SetText("LoginCanvas/NarrationSubtitle", ""); });
    // Its button, above the sphere.
    PointAndPull(spot.centre + Vector3{0, 0.3f, 0});
    EXPECT_EQ(In([] { return TextOf("LoginCanvas/NarrationSubtitle"); }), expected);
    // One line from the sphere and one from the button make 2. A pull that fired twice, or that
    // hit both targets, would give more.
    EXPECT_EQ(CountLines(std::string("[Tarvel HUD] hotspot → board: ") + spot.title), 2);
    // A real sign-in status stays.
    EXPECT_NE(In([] { return TextOf("LoginCanvas/StatusText"); }).find(code), std::string::npos);
  }
}

TEST_F(Reception, AHotspotWritesItsTitleOverAnEmptyOrStartingStatusOnlyAndShowsAHiddenBoard) {
  BootToCode();
  const auto& spot = TarvelLoginVrRoom::Hotspots().front();
  Press("LoginCanvas/HideBoardBtn");
  In([] { SetText("LoginCanvas/StatusText", ""); });  // a found object keeps its text while hidden
  // Confirms the starting point; otherwise the later check could pass on a board that was never
  // hidden.
  ASSERT_FALSE(In([] { return Active("LoginCanvas"); }));
  PointAndPull(spot.centre);
  In([&] {
    EXPECT_TRUE(Active("LoginCanvas"));
    EXPECT_FALSE(Active("TQ_ShowBoardChip"));
    // The status had been emptied, so the title is written there as well as in the subtitle.
    EXPECT_EQ(TextOf("LoginCanvas/StatusText"), spot.title);
  });
  struct Row {
    const char* status;
    bool replaced;
  };
  // Covers both sides of the rule: blank space counts as empty and a starting message gives way,
  // while a shown code and an error must stay readable.
  for (const Row& row : {Row{"  \n ", true}, Row{"Tarvel VR\nStarting device login…", true},
                         Row{"Code ABC123\nWaiting for phone approval…", false},
                         Row{"Login error: HTTP 500", false}}) {
    SCOPED_TRACE(row.status);
    In([&] {
      SetText("LoginCanvas/StatusText", row.status);
      // Called directly, without the pointer, so that four states can be tried within one boot.
      TarvelLoginVrRoom::ShowHotspotOnHeadBoard("Mentors", "body");
      EXPECT_EQ(TextOf("LoginCanvas/StatusText"), row.replaced ? std::string("Mentors") : std::string(row.status));
      EXPECT_EQ(TextOf("LoginCanvas/NarrationSubtitle"), "Mentors\nbody");
    });
  }
}

TEST_F(Reception, AnIntroThatOutlastsTheWaitLeavesTheBoardShownOnceItIsDone) {
  // An intro of the scene, long enough to outlast the reception's 20 s wait.
  extraLogin = [] {
    // At 40 s the intro is still running when the reception stops waiting at 20 s, which makes the
    // two overlap.
    GameObject::Create("TarvelEarthLanding360")->AddComponent<Tarvel::UI::TarvelEarthLanding360>()->duration = 40;
  };
  Boot();
  // The limit of 25 s lies between the 20 s wait and the 40 s intro, so success means that the
  // reception did not wait for the intro to finish.
  ASSERT_TRUE(UntilLog("[Tarvel Login] Interactive reception ready — code HUD + hotspots", 25));
  player->RunFrames(3);
  In([] {
    EXPECT_TRUE(Tarvel::UI::TarvelEarthLanding360::IsRunning());
    EXPECT_FALSE(Active("LoginCanvas")) << "hidden by the intro while it runs";
  });
  ASSERT_TRUE(UntilLog("[Tarvel Landing] Earth arrival complete", 15));
  // Two seconds for the board to come back and settle before the head.
  player->RunFrames(72 * 2);
  In([] {
    EXPECT_TRUE(Active("LoginCanvas"));
    EXPECT_TRUE(TarvelGazeCheckInHud::Instance()->visible());
    engine::Transform& head = Head();
    Vector3 flat = Vector3{head.forward().x, 0, head.forward().z}.normalized();
    // The tolerance is ten times the usual 0.002, enough for a board that is not quite at rest.
    ExpectNear(Find("LoginCanvas")->transform().position(), head.position() + flat * 1.55f + Vector3{0, -0.05f, 0},
               0.02f);
  });
}

TEST_F(Reception, ABoardOfTheSceneStaysHiddenAndTheReceptionShowsItsOwn) {
  extraLogin = [] {
    // Carries the same name as the reception's own board, so a lookup by name could pick the wrong
    // one.
    GameObject* board = GameObject::Create("LoginCanvas");
    board->AddComponent<engine::ui::Canvas>()->renderMode = engine::ui::RenderMode::WorldSpace;
    GameObject* status = GameObject::Create("StatusText");
    status->transform().SetParent(&board->transform(), false);
    status->AddComponent<engine::ui::Text>()->text = "the scene's own board";
  };
  BootToCode();
  In([] {
    std::vector<GameObject*> boards;
    // Lists inactive objects too, since a lookup by name returns a single object and would not
    // reveal the second board.
    for (GameObject* go : engine::Player::Current().AllObjects(true))
      if (go->name() == "LoginCanvas") boards.push_back(go);
    ASSERT_EQ(boards.size(), 2u);
    // Without the flag for inactive objects this finds only an active board, so it tells the shown
    // one from the hidden one.
    GameObject* shown = Find("LoginCanvas");
    ASSERT_TRUE(shown);
    for (GameObject* board : boards) {
      const std::string text = board->transform().Find("StatusText")->gameObject().GetComponent<engine::ui::Text>()->text;
      if (board == shown) {
        EXPECT_EQ(text.rfind("YOUR CODE\n", 0), 0u);
        EXPECT_EQ(TarvelGazeCheckInHud::Instance()->board(), board);
      } else {
        // Looks at the board's own switch, so being hidden through a parent would not be enough.
        EXPECT_FALSE(board->activeSelf());
        // The reception must not write its status into the board it has put aside.
        EXPECT_EQ(text, "the scene's own board");
      }
    }
  });
}

TEST_F(Reception, ASignedInStartGoesStraightToTheLobbyWithNothingOfTheReception) {
  // Lets the first run sign in by itself, so there is a saved session for the second.
  serverOptions.autoApprove = 1;
  Boot();
  ASSERT_TRUE(Until([&] { return player->activeScene().name == "XRPlayground"; }, 60));
  // Only the player goes. The data folder stays, which carries the sign-in over to the next Boot,
  // and the server's request list is emptied so that DeviceStarts covers the second run alone.
  player.reset();
  server->ClearRequests();

  Boot();
  // One second, against 60 for the first run, leaves no time for an intro or a sign-in on the way
  // to the lobby.
  ASSERT_TRUE(Until([&] { return player->activeScene().name == "XRPlayground"; }, 1));
  // Four more seconds would bring out anything that a routine of the Login scene still builds
  // late.
  player->RunFrames(72 * 4);
  EXPECT_EQ(DeviceStarts(), 0);
  EXPECT_TRUE(LogHas("[Tarvel Login] Already signed in as Dev Learner"));
  In([] {
    // Hidden objects are searched as well, so a leftover that is only switched off also fails.
    for (const char* name : {"TarvelLoginVrRoom", "TQ_LoginVrRoom", "LoginCanvas", "TarvelGazeCheckInHud",
                             "TQ_Receptionist", "TQ_ShotCam", "TQ_ShowBoardChip"})
      EXPECT_FALSE(GameObject::Find(name, true)) << name;
  });
  EXPECT_FALSE(LogHas("reception screenshot OK")) << "the room was left before its snapshot";
}

}  // namespace
