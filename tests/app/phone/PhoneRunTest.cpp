// The phone mode in a running tarvel: a headset hosts a workplace; a phone launched with the
// companion app's intent (its sign-in and the workplace code) signs in from it, builds the rig
// and its HUD in the lobby, and joins that workplace through the session bridge once. Touches
// on the phone's screen press its HUD, walk and look.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "devserver/lib/DevServer.h"
#include "player/lib/PlayerApp.h"
#include "tests/support/Files.h"
#include "tests/support/TestPlayer.h"

namespace {

// Runs the real player application against a local back end. Each test writes a script, lets Run
// play it to the end, and then judges the run only by the files it leaves in the test's folder:
// logs and JSON dumps of the scene objects.
struct PhoneRunInTarvel : ::testing::Test {
  std::filesystem::path dir = testing_support::FreshDir("phone-run");
  devserver::DevServer server{devserver::Options{.autoApprove = 1}};

  void SetUp() override { server.Start(); }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // What the companion app holds after its own sign-in: a sync token the back end issued.
  std::string CompanionToken() {
    // The device sign-in takes three steps: a POST yields a user code and a device code, the user
    // code is approved, and a GET with the device code fetches the token. Approval comes first, so
    // one poll is enough and no retry loop is needed.
    httplib::Client http("127.0.0.1", server.port());
    auto started = http.Post("/xr/api/v1/xr/auth/device", "{}", "application/json");
    EXPECT_TRUE(started && started->status == 200);
    // EXPECT does not stop the function, so a failed request has to leave here before its body is
    // read. The caller notices the empty token by its length.
    if (!started) return "";
    auto grant = nlohmann::json::parse(started->body);
    EXPECT_TRUE(server.Approve(grant["user_code"]));
    auto polled = http.Get("/xr/api/v1/xr/auth/device/" + grant["device_code"].get<std::string>());
    EXPECT_TRUE(polled && polled->status == 200);
    return polled ? nlohmann::json::parse(polled->body).value("sync_token", "") : "";
  }

  // Plays one script and returns the application's exit code. The common flags come first and the
  // test's own are appended; the back end's address is set after parsing, directly on the
  // settings, so the run reaches this test's server.
  int Run(const std::vector<std::string>& flags, const std::string& script) {
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the player opens it.
    std::ofstream(dir / "script.txt") << script;
    std::vector<std::string> args{"--headless", "--clock", "sim", "--data-dir", (dir / "data").string(), "--log",
                                  (dir / "log.txt").string(), "--script", (dir / "script.txt").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    tarvel_player::Settings s;
    std::string error;
    EXPECT_TRUE(tarvel_player::ParseArgs(args, s, &error)) << error;
    s.backendHost = server.hostUrl();
    return tarvel_player::Run(s);
  }
  std::string File(const std::string& name) { return (dir / name).string(); }
  // Gives the first object in the dump with exactly this path, or null JSON if there is none.
  // Callers assert that it is not null before reading a value, because converting a missing field
  // to a string or a bool throws.
  nlohmann::json Object(const std::string& dump, const std::string& path) {
    auto json = nlohmann::json::parse(testing_support::ReadAll(dir / dump));
    for (auto& o : json["objects"])
      if (o["path"] == path) return o;
    return nullptr;
  }
  // A missing object gives an empty vector, so the callers check for three elements before they
  // index it.
  std::vector<double> Position(const std::string& dump, const std::string& path) {
    auto o = Object(dump, path);
    return o.is_null() ? std::vector<double>{} : o["position"].get<std::vector<double>>();
  }
};

TEST_F(PhoneRunInTarvel, APhoneLaunchedWithTheIntentSignsInAndJoinsTheHostsWorkplaceOnce) {
  const std::string token = CompanionToken();
  // A token shorter than 8 characters would be refused by the launch code, and the run would then
  // fail much later with a less telling message.
  ASSERT_GE(token.size(), 8u);
  // The workplace code is written in lower case with blanks around it on purpose: the phone has to
  // turn " ph7q2x " into the PH7Q2X that the host opened.
  std::ofstream(dir / "intent.txt") << "sync_token=" << token << "\nclient_id=dev-learner-1\ndisplay_name=Pia Phone\n"
                                    << "role=worker\nroom_code= ph7q2x \n";
  const std::string hud = "TarvelPhoneRig/TQ_PhoneHud/";
  // The order matters. The phone joins by itself soon after it starts, so the host must have
  // logged that the workplace is open before the second instance is launched. The first dump is
  // taken before any touch and serves as the starting point for the second. Both thumbs stay down
  // during the one-second wait, which is when the walking and turning happen.
  const std::string script =
      "@1 wait-scene XRPlayground 60\n"
      "@1 session host demo-dorvat-360-trench PH7Q2X\n"
      "@1 wait-log Hosting workplace PH7Q2X 60\n"
      "@2 launch\n"
      "@2 wait-scene XRPlayground 30\n"
      "@2 wait-log Joined workplace PH7Q2X 60\n"
      "@2 wait 1\n"
      "@2 dump " + File("joined.json") + "\n"
      "@2 capture " + File("hud.png") + "\n"
      "@2 tap " + hud + "ShowControls\n"
      // Walk ahead with the left thumb, look right with the right one.
      "@2 touch down 200 400\n@2 touch move 200 520\n"
      "@2 touch down 900 400 1\n@2 touch move 1000 400 1\n"
      "@2 wait 1\n"
      "@2 touch up\n@2 touch up 1\n"
      "@2 wait 0.2\n"
      "@2 dump " + File("moved.json") + "\n"
      "@2 wait 2\n"
      "quit\n";
  // Launch-later holds instance 2 back until the script's own launch command. The flags with @2
  // make only that instance a phone with an intent; the host keeps the default device.
  ASSERT_EQ(Run({"--players", "2", "--launch-later", "2", "--device@2", "phone", "--intent-extras@2",
                 (dir / "intent.txt").string()},
                script),
            0);

  // With two instances the log name gets the instance number, log-1.txt and log-2.txt, while a
  // single instance writes plain log.txt.
  const std::string phoneLog = testing_support::ReadAll(dir / "log-2.txt");
  EXPECT_NE(phoneLog.find("[Tarvel] Auth stored for client dev-learner-1 (Pia Phone)"), std::string::npos);
  EXPECT_NE(phoneLog.find("[Tarvel Phone] XR loader stopped so the phone screen can draw."), std::string::npos);
  // Counts every occurrence, so a second join attempt shows up as 2 where a plain search would
  // still pass.
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = phoneLog.find(text); at != std::string::npos; at = phoneLog.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[Tarvel Session] Joining workplace PH7Q2X\xE2\x80\xA6"), 1u);
  EXPECT_EQ(count("[Tarvel Session] Joined workplace PH7Q2X. Presence connected."), 1u);
  for (const char* log : {"log-1.txt", "log-2.txt"})
    EXPECT_EQ(testing_support::ReadAll(dir / log).find(token), std::string::npos) << "the token is never logged";

  // The rig is kept across the load into the lobby, with its HUD showing the bridge's status.
  auto rig = Object("joined.json", "TarvelPhoneRig");
  ASSERT_FALSE(rig.is_null());
  EXPECT_EQ(rig["scene"], "DontDestroyOnLoad");
  auto status = Object("joined.json", hud + "Status");
  ASSERT_FALSE(status.is_null());
  EXPECT_FALSE(status["drawnText"].get<std::string>().empty());
  EXPECT_TRUE(status["screenRect"].is_array());
  auto volume = Object("joined.json", hud + "PhoneControls/Volume");
  ASSERT_FALSE(volume.is_null());
  EXPECT_TRUE(volume["interactable"].get<bool>());
  EXPECT_GT(volume["screenRect"][2].get<double>(), 40) << "a button a thumb can hit";

  // The tap on the eye hid the marks; the two thumbs walked and looked.
  EXPECT_EQ(Object("moved.json", hud + "ShowControls/Icon")["text"], "TQ_PhoneMark_eyeoff");
  auto before = Position("joined.json", "XR Origin (XR Rig)");
  auto after = Position("moved.json", "XR Origin (XR Rig)");
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  // Distance is measured over the ground in both axes because the heading changes during the walk.
  // One second at the full 1.8 m/s covers well over the 0.8 m asked for, which leaves room for the
  // start and the turn.
  const double dx = after[0] - before[0], dz = after[2] - before[2];
  EXPECT_GT(std::sqrt(dx * dx + dz * dz), 0.8) << "the left thumb walked";
  EXPECT_GT(dx, 0.1) << "turned right while walking ahead";
}

// Two things are checked: the log line shows that the press came by way of a phone tap, and the
// dump shows that the button did its work, since its page is now active. The last check also needs
// the chip to exist, because reading "active" from a missing object throws.
TEST_F(PhoneRunInTarvel, ATapOnTheLobbyBoardPressesItsButtonThroughTheClickBridge) {
  ASSERT_EQ(Run({"--device", "phone"}, "wait-scene XRPlayground 60\nwait 4\n"
                                       "tap TQ_LobbyOverlay/Panel/PageModes/DynBtn\nwait 1\n"
                                       "dump " + File("tapped.json") + "\nquit\n"),
            0);
  std::string log = testing_support::ReadAll(dir / "log.txt");
  EXPECT_NE(log.find("[Tarvel LobbyClick] FIRE via=phone-tap \xE2\x86\x92 DynBtn"), std::string::npos) << log;
  EXPECT_TRUE(Object("tapped.json", "TQ_LobbyOverlay/Panel/PageDynamic")["active"].get<bool>());
  EXPECT_FALSE(Object("tapped.json", "XR Origin (XR Rig)/Camera Offset/Left Controller/OptionsChip")["active"].get<bool>())
      << "no wrist chip without tracked controllers";
}

// A flag without @K goes to all instances and one with @K to that instance alone. K counts from 1
// but DeviceOf takes an index from 0, so the flags for @3 are read back with DeviceOf(s, 2).
TEST(PhoneFlags, DeviceAndIntentFlagsApplyToEveryInstanceOrToOne) {
  auto dir = testing_support::FreshDir("phone-flags");
  // Covers what the extras file may hold: a comment, a blank line, a value that itself contains
  // "=", and a Windows line end. The split is at the first "=", so "sync_token=abc=def" gives the
  // value "abc=def", and the carriage return is not part of "QQ11ZZ".
  std::ofstream(dir / "extras.txt") << "# from the companion app\nsync_token=abc=def\n\nroom_code=QQ11ZZ\r\n";
  tarvel_player::Settings s;
  std::string error;
  ASSERT_TRUE(tarvel_player::ParseArgs({"--players", "3", "--device", "phone", "--intent-extra", "role=mentor",
                                        "--device@2", "headset", "--intent-extras@3", (dir / "extras.txt").string(),
                                        "--intent-extra@3", "role=host", "--launch-later", "3"},
                                       s, &error))
      << error;
  auto one = tarvel_player::DeviceOf(s, 0), two = tarvel_player::DeviceOf(s, 1), three = tarvel_player::DeviceOf(s, 2);
  EXPECT_FALSE(one.headset);
  EXPECT_EQ(one.model, "Tarvel Phone");
  EXPECT_TRUE(two.headset);
  EXPECT_EQ(two.model, "Tarvel Quest Headset");
  EXPECT_EQ(one.intentExtras, (std::map<std::string, std::string>{{"role", "mentor"}}));
  // Instance 3 gets the shared extras, the file's and its own, merged by key: its role=host
  // replaces the shared role=mentor.
  EXPECT_EQ(three.intentExtras,
            (std::map<std::string, std::string>{{"role", "host"}, {"room_code", "QQ11ZZ"}, {"sync_token", "abc=def"}}));
  EXPECT_EQ(s.launchLater, (std::set<int>{3}));

  const struct {
    std::vector<std::string> args;
    std::string message;
  } bad[] = {
      {{"--intent-extra", "novalue"}, "--intent-extra needs KEY=VALUE"},
      {{"--intent-extra", "=x"}, "--intent-extra needs KEY=VALUE"},
      {{"--run-for@2", "3"}, "--run-for is the same for every instance (no @K)"},
      {{"--device@0", "phone"}, "--device@0: K is an instance number from 1 to 16"},
      {{"--launch-later", "1"}, "--launch-later needs an instance number from 2 to 16"},
      {{"--intent-extras", (dir / "missing.txt").string()}, "--intent-extras cannot read " + (dir / "missing.txt").string()},
  };
  for (const auto& b : bad) {
    // Each row parses into new settings, so nothing set by an earlier row can affect the next
    // message.
    tarvel_player::Settings t;
    std::string why;
    EXPECT_FALSE(tarvel_player::ParseArgs(b.args, t, &why)) << b.args[0];
    EXPECT_EQ(why, b.message);
  }
  // The faulty line follows one that holds a token. The message may report the fault but must not
  // quote the token, as it could end up on a console or in a log.
  std::ofstream(dir / "secret.txt") << "sync_token=s3cr3t-t0ken-value\nnot a pair\n";
  tarvel_player::Settings t;
  std::string why;
  EXPECT_FALSE(tarvel_player::ParseArgs({"--intent-extras", (dir / "secret.txt").string()}, t, &why));
  EXPECT_EQ(why.find("s3cr3t"), std::string::npos) << why;
  std::filesystem::remove_all(dir);
}

}  // namespace
