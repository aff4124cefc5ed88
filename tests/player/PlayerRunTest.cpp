/*
 * Runs the whole app inside the test process and judges each run by its exit code, its log, its
 * JSON dumps and the pictures it captured. SimSettings supplies the common flags; a test then
 * adjusts the Settings, usually with a script from WriteScript, and calls Run, which returns when
 * the script quits or fails or the set time is over. With backendHost set, the app talks to a
 * DevServer owned by the test, whose recorded requests can be checked; without it, the app brings
 * its own back end. The data folder outlives a run, so a second run in the same folder finds the
 * earlier sign-in.
 */
#include <gtest/gtest.h>

#include <set>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "devserver/lib/DevServer.h"
#include "devserver/lib/ScenarioMedia.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Texture.h"
#include "player/lib/PlayerApp.h"
#include "player/lib/Script.h"
#include "tests/support/Files.h"
#include "platform/storage/Prefs.h"
#include "tests/support/TestPlayer.h"

using namespace tarvel_player;
using testing_support::ReadAll;

namespace {

// Goes through ParseArgs, as a command line would, and keeps all files of the run under dir.
// Script, back end and number of players are left to the caller. A bad parse is only an EXPECT,
// because gtest's ASSERT cannot be used in a function that returns a value.
Settings SimSettings(const std::filesystem::path& dir) {
  Settings s;
  std::string error;
  EXPECT_TRUE(ParseArgs({"--headless", "--clock", "sim", "--data-dir", (dir / "data").string(), "--log", (dir / "log.txt").string()}, s, &error))
      << error;
  return s;
}

// There is one script file in a folder: a second call replaces the first. The stream closes within
// its statement, so the text is complete when the path is handed on.
std::filesystem::path WriteScript(const std::filesystem::path& dir, const std::string& text) {
  auto file = dir / "script.txt";
  std::ofstream(file) << text;
  return file;
}

// The pointer leads into dump, which has to outlive it. Only the first object of that name is
// found, so a name used more than once needs a search by path instead.
const nlohmann::json* FindObject(const nlohmann::json& dump, const std::string& name) {
  for (auto& o : dump["objects"])
    if (o["name"] == name) return &o;
  return nullptr;
}

// Bright pixels of a capture inside a dumped screen rectangle: text drawn there.
int BrightPixelsIn(const std::filesystem::path& png, const nlohmann::json& rect) {
  std::string bytes = ReadAll(png);
  engine::Texture2D picture(2, 2);
  // A picture that cannot be read gives -1, which fails the callers' "more than" checks just as a
  // dark one does.
  if (!engine::LoadImage(picture, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
    return -1;
  // The rectangle is x, y, width and height in pixels, with fractions cut off. The end values x1
  // and y1 lie just outside it.
  int x0 = static_cast<int>(rect[0].get<double>()), y0 = static_cast<int>(rect[1].get<double>());
  int x1 = x0 + static_cast<int>(rect[2].get<double>()), y1 = y0 + static_cast<int>(rect[3].get<double>());
  int bright = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      engine::Color c = picture.GetPixel(x, y);
      // The comparison adds 1 or 0. All three channels must pass 0.85, about 217 of 255, so white
      // text counts and a strong single colour does not.
      bright += c.r > 0.85f && c.g > 0.85f && c.b > 0.85f;
    }
  return bright;
}

}  // namespace

// Two runs share one data folder: the first signs in and leaves its session there, the second has
// to use it.
TEST(PlayerRun, SignsInOnAFreshDataFolderThenOpensTheLobbyAtOnceNextTime) {
  auto dir = testing_support::FreshDir("run");
  devserver::Options o;
  o.autoApprove = 3;
  devserver::DevServer server(o);
  server.Start();

  Settings s = SimSettings(dir);
  s.backendHost = server.hostUrl();
  // With no script, the first run ends by time. The limit goes back to -1 below, so that the
  // second run ends at its script's quit.
  s.runFor = 40;
  EXPECT_EQ(tarvel_player::Run(s), 0);
  std::string log = ReadAll(dir / "log.txt");
  EXPECT_NE(log.find("[Tarvel Login] Starting device login…"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Login] YOUR CODE"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Login] Enter XRPlayground — device approved"), std::string::npos);

  // Clears the traces of the first run, or its device request and its log lines would be mistaken
  // for those of the second.
  server.ClearRequests();
  std::filesystem::remove(dir / "log.txt");
  s.runFor = -1;
  s.script = WriteScript(dir, "wait-scene XRPlayground 10\nwait 1\ndump " + (dir / "dump.json").string() +
                                  "\ncapture " + (dir / "lobby.png").string() + "\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  log = ReadAll(dir / "log.txt");
  EXPECT_NE(log.find("[Tarvel Login] Already signed in as Dev Learner"), std::string::npos);
  for (auto& r : server.Requests()) EXPECT_NE(r.path, "/xr/api/v1/xr/auth/device") << "no device request";
  auto dump = nlohmann::json::parse(ReadAll(dir / "dump.json"));
  EXPECT_EQ(dump["scene"], "XRPlayground");
  EXPECT_TRUE(dump["objects"].is_array());
  // The session status line is in view, and drawn where the dump says.
  const nlohmann::json* line = FindObject(dump, "TQ_SessionStatusLine");
  ASSERT_NE(line, nullptr);
  // rfind with start 0 can only match at the very beginning, so a result of 0 means that the text
  // starts with this.
  EXPECT_EQ(line->at("drawnText").get<std::string>().rfind("Dev Learner  |  room ", 0), 0u);
  ASSERT_TRUE(line->at("screenRect").is_array());
  EXPECT_GT(BrightPixelsIn(dir / "lobby.png", line->at("screenRect")), 60);
}

// No backendHost is set, so the app uses the back end it carries itself, and the test can only
// look at the log and the files.
TEST(PlayerRun, EmbeddedBackEndAndDumpOfTheLoginScene) {
  auto dir = testing_support::FreshDir("embedded");
  Settings s = SimSettings(dir);
  s.autoApprove = 0;  // stays in Login
  // Dumped as soon as the reception's snapshot is taken: the first poll, 3 s after the code,
  // would replace the code's text.
  s.script = WriteScript(dir, "wait-log YOUR CODE 30\nwait-log reception screenshot OK 30\ndump " + (dir / "dump.json").string() + "\ncapture " +
                                  (dir / "login.png").string() + "\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  auto dump = nlohmann::json::parse(ReadAll(dir / "dump.json"));
  EXPECT_EQ(dump["scene"], "Login");
  // Stays false if the dump has no StatusText at all, in which case the checks in the loop would
  // never run.
  bool statusShown = false;
  for (auto& o : dump["objects"]) {
    if (o["name"] == "StatusText") {
      statusShown = o["text"].get<std::string>().rfind("YOUR CODE\n", 0) == 0;
      EXPECT_EQ(o["path"], "LoginCanvas/StatusText");
      EXPECT_EQ(o["components"], (nlohmann::json{"Transform", "RectTransform", "Text"}));
      // On the board in front of the head, as drawn: the code on a line of its own.
      EXPECT_TRUE(o["screenRect"].is_array());
      // "YOUR CODE" and its line break take 10 characters, so the six from position 10 on are the
      // code. The drawn text must have them between two line breaks.
      EXPECT_NE(o["drawnText"].get<std::string>().find("\n" + o["text"].get<std::string>().substr(10, 6) + "\n"),
                std::string::npos);
      EXPECT_GT(BrightPixelsIn(dir / "login.png", o["screenRect"]), 500) << "the code board is drawn";
    }
  }
  EXPECT_TRUE(statusShown);
  // The reception around it, by the names it is built with, and its snapshot.
  for (const char* name : {"TQ_LoginVrRoom", "CheckInKiosk", "CheckInBackupSheet", "Hot_Studios", "Hot_Mentors",
                           "Hot_Evidence", "Hot_Reception", "TQ_Receptionist", "ReceptionistCard", "NarrationSubtitle",
                           "ExitAppBtn", "HideBoardBtn", "TarvelGazeCheckInHud"})
    EXPECT_NE(FindObject(dump, name), nullptr) << name;
  // Searched by the full path, as "Label" alone does not say which button it belongs to.
  const nlohmann::json* backup = nullptr;
  for (auto& o : dump["objects"])
    if (o["path"] == "TQ_LoginVrRoom/CheckInKiosk/BackupCodeBtn/Label") backup = &o;
  ASSERT_NE(backup, nullptr);
  EXPECT_EQ(backup->at("text"), "Backup code");
  std::string log = ReadAll(dir / "log.txt");
  EXPECT_NE(log.find("[Tarvel Login] Interactive Orvyn reception ready wall=True floor=True feature=True clear=soft-indoor"),
            std::string::npos);
  EXPECT_NE(log.find("[Tarvel Login] Interactive reception ready — code HUD + hotspots"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Login] reception screenshot OK"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "tq_reception_shot.png"));
}

// The sign-in is never approved, so the lobby never opens and the wait gives up after its 3 s. The
// 3 of the exit code is separate from that: it marks a script that failed, where quit gives 0.
TEST(PlayerRun, AScriptTimeOutExitsWithThree) {
  auto dir = testing_support::FreshDir("timeout");
  Settings s = SimSettings(dir);
  s.autoApprove = 0;
  s.script = WriteScript(dir, "wait-scene XRPlayground 3\n").string();
  EXPECT_EQ(tarvel_player::Run(s), 3);
}

TEST(PlayerArgs, BadFlagsAndScriptsAreRefusedWithAReason) {
  struct Row {
    std::vector<std::string> args;
    const char* why;
  };
  // One row for each way to be wrong: a value outside the known ones, a flag without its value,
  // and a negative number. The message has to name the flag.
  for (const Row& row : {Row{{"--clock", "fast"}, "--clock"}, Row{{"--device", "tablet"}, "--device"},
                         Row{{"--run-for"}, "--run-for"}, Row{{"--auto-approve", "-1"}, "--auto-approve"}}) {
    Settings s;
    std::string error;
    EXPECT_FALSE(ParseArgs(row.args, s, &error));
    EXPECT_NE(error.find(row.why), std::string::npos) << error;
  }
  std::vector<ScriptCommand> commands;
  std::string error;
  // Five lines give four commands, since the comment is dropped. In wait-log the last word is the
  // time-out and all before it is the text to wait for, spaces included.
  EXPECT_TRUE(ParseScript("# comment\nwait 1.5\nwait-log Signed in as Dev 20\nwait-scene XRPlayground\nquit\n", commands, &error));
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[1].arg, "Signed in as Dev");
  EXPECT_EQ(commands[1].seconds, 20);
  EXPECT_EQ(commands[2].seconds, 60) << "default time-out";
  EXPECT_FALSE(ParseScript("jump 3\n", commands, &error));
  // Lines are counted from 1 in the message.
  EXPECT_NE(error.find("line 1"), std::string::npos);
  EXPECT_NE(HelpText().find("--backend-host"), std::string::npos);
}

TEST(PlayerRun, SeveralInstancesRunSideBySideAndDumpOneFileEach) {
  auto dir = testing_support::FreshDir("many");
  Settings s = SimSettings(dir);
  s.players = 2;
  // A line with @2 goes to the second instance only; one without a prefix goes to both. The plain
  // dump therefore gets a number added for each instance, d-1.json and d-2.json, while the dump of
  // @2 keeps the name it was given.
  s.script = WriteScript(dir, "@2 wait-scene XRPlayground 40\n@1 wait-scene XRPlayground 40\ndump " +
                                  (dir / "d.json").string() + "\n@2 dump " + (dir / "two.json").string() + "\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  for (const char* f : {"d-1.json", "d-2.json", "two.json"}) {
    auto dump = nlohmann::json::parse(ReadAll(dir / f));
    EXPECT_EQ(dump["scene"], "XRPlayground") << f;
  }
  // Each instance signed in as a learner of its own, as two people would.
  std::set<std::string> clients, names;
  for (const char* who : {"player-1", "player-2"}) {
    // Each instance keeps its preferences in a folder of its own under data. They are read from
    // disk after the run, with a callback that ignores its messages.
    engine::Prefs prefs(dir / "data" / who / "prefs.json", [](const std::string&) {});
    clients.insert(prefs.GetString("tq_client_id"));
    names.insert(prefs.GetString("tq_display_name"));
  }
  // Sets drop duplicates, so two instances with the same identity would leave one entry and fail.
  // They also make the order unimportant.
  EXPECT_EQ(clients, (std::set<std::string>{"dev-learner-1", "dev-learner-2"}));
  EXPECT_EQ(names, (std::set<std::string>{"Dev Learner 1", "Dev Learner 2"}));
  std::vector<ScriptCommand> commands;
  std::string error;
  // Instances are numbered from 1, so @0 is refused when the script is parsed.
  EXPECT_FALSE(ParseScript("@0 quit\n", commands, &error));
}

TEST(PlayerRun, CapturesTheMainCameraAndRecordsWhatTheUserHears) {
  auto dir = testing_support::FreshDir("capture");
  Settings s = SimSettings(dir);
  s.autoApprove = 0;
  s.audioOut = dir / "heard.wav";
  // The two numbers after the file name are the width and height of the picture, checked below in
  // the file's own header.
  s.script = WriteScript(dir, "wait 1\ncapture " + (dir / "shot.png").string() + " 64 32\nquit\n").string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  std::string png = ReadAll(dir / "shot.png");
  ASSERT_GT(png.size(), 8u);
  // A PNG file starts with one byte that is not text, followed by these three letters.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Width and height sit big-endian in the IHDR chunk.
  auto be32 = [&](std::size_t at) {
    // The width is at byte 16, behind the 8-byte signature and the chunk's length and type of 4
    // bytes each; the height follows at 20. The casts matter where char is signed: a byte of 0x80
    // or more would turn negative and spoil the other bits.
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 64u);
  EXPECT_EQ(be32(20), 32u);
  std::string wav = ReadAll(dir / "heard.wav");
  // A plain WAV header takes 44 bytes, so a longer file holds sound behind it.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  std::vector<ScriptCommand> commands;
  std::string error;
  // A width without a height is refused.
  EXPECT_FALSE(ParseScript("capture a.png 64\n", commands, &error));
}

// A recorded 360° scenario applied from a join payload file: the recording plays on the sphere
// around the head, and a later picture shows a later frame of it.
TEST(PlayerRun, ApplyJoinPlaysARecordingAroundTheHead) {
  auto dir = testing_support::FreshDir("apply-join");
  // Removes the folder on every way out, including an ASSERT that returns early. It is declared
  // before the server and so destroyed after it, when the media files are no longer being served.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  std::string error;
  ASSERT_TRUE(devserver::MakeScenarioMedia(dir / "media", &error)) << error;
  devserver::Options o;
  o.autoApprove = 1;
  o.mediaDir = dir / "media";
  devserver::DevServer server(o);
  server.Start();
  // {media} is filled in by the app: the log line checked below has the server's address and
  // /media in its place. The single entry in pins is what makes the log say Pins:1.
  std::ofstream(dir / "join.json") << R"({"success":true,"mode":"vod","scene_config":{"scenario_id":"demo-scaffold-vod",
      "pins":[{"id":"edge","label":"Open edge","kind":"hazard","yaw":40,"pitch":-10}],
      "media":{"projection":"equirect_360","plate_poster":"{media}/poster.jpg","vod_mp4":"{media}/recording360.mp4"}}})";
  Settings s = SimSettings(dir);
  s.backendHost = server.hostUrl();
  // Only the final 60 of wait-log is a time-out; the 360 belongs to the text. The captures are 1.5
  // s apart, which at 24 frames a second is the 36 frames named below.
  s.script = WriteScript(dir, "wait-scene XRPlayground 60\napply-join " + (dir / "join.json").string() +
                                  "\nwait-log Recorded 360 scene 60\ncapture " + (dir / "a.png").string() +
                                  " 192 108\nwait 1.5\ncapture " + (dir / "b.png").string() + " 192 108\ndump " +
                                  (dir / "dump.json").string() + "\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  std::string log = ReadAll(dir / "log.txt");
  // The payload names no template, so induction_room is what the app falls back to.
  EXPECT_NE(log.find("[Tarvel Scene] Scene mode vod / template induction_room"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Scene] Inside the workplace. Look at a green place marker to move. Pins:1"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Media] Video equirect_360 " + server.hostUrl() + "/media/recording360.mp4"),
            std::string::npos);

  auto load = [&](const char* name) {
    engine::Texture2D picture(1, 1);
    std::string bytes = ReadAll(dir / name);
    EXPECT_TRUE(engine::LoadImage(picture, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
        << name;
    return picture;
  };
  engine::Texture2D a = load("a.png"), b = load("b.png");
  // The loops below read up to x 121, so a picture of another size has to stop the test first.
  ASSERT_EQ(a.width(), 192);
  // The frame number sits straight ahead, above the middle (rows count from the bottom).
  int changed = 0, lit = 0;
  // The window has 34 rows of 52 pixels, 1768 in all. A pixel is lit if its channels add up to
  // more than 96: 33, 33, 33 counts, 32, 32, 32 does not. A change is measured in the same way,
  // over the sum of the three differences.
  for (int y = 70; y < 104; ++y)
    for (int x = 70; x < 122; ++x) {
      engine::Color32 pa = engine::Color32::From(a.GetPixel(x, y)), pb = engine::Color32::From(b.GetPixel(x, y));
      changed += std::abs(pa.r - pb.r) + std::abs(pa.g - pb.g) + std::abs(pa.b - pb.b) > 96;
      lit += pa.r + pa.g + pa.b > 96;
    }
  EXPECT_GT(lit, 1000);     // the sphere shows the recording, not the black of the hidden lobby
  EXPECT_GT(changed, 100);  // frame 0, then frame 36

  // The lobby's status line shows the controller's mode and template.
  auto dump = nlohmann::json::parse(ReadAll(dir / "dump.json"));
  bool shown = false;
  for (auto& object : dump["objects"])
    if (object["name"] == "TQ_SessionStatusLine")
      shown = object["text"].get<std::string>().find("vod/induction_room") != std::string::npos;
  EXPECT_TRUE(shown);
  server.Stop();
}

TEST(PlayerRun, HostsAModelledAndATemplateWorkplaceFromTheBackEndAndDismissesThem) {
  auto dir = testing_support::FreshDir("dynamic");
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() { std::filesystem::remove_all(dir); }
  } cleanup{dir};
  devserver::Options o;
  o.autoApprove = 1;
  devserver::DevServer server(o);
  server.Start();
  Settings s = SimSettings(dir);
  s.backendHost = server.hostUrl();
  const auto file = [&](const char* name) { return (dir / name).string(); };
  // Dismissing comes between the two workplaces, and the lobby is dumped before the second is
  // hosted, so that dump should hold nothing of either.
  s.script = WriteScript(dir, "wait-scene XRPlayground 60\nsession host demo-modelled-depot\n"
                              "wait-log Inside Parts depot 60\nwait 0.5\ncapture " + file("depot.png") + " 192 108\n"
                              "dump " + file("depot.json") + "\nworkplace dismiss\nwait 0.5\ndump " + file("lobby.json") +
                              "\nsession host demo-template-trench\nwait-log Walk Coast road works 60\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  std::string log = ReadAll(dir / "log.txt");
  EXPECT_NE(log.find("[Tarvel Workplace] walk surface for Parts depot"), std::string::npos);
  EXPECT_NE(log.find("[Tarvel Workplace] walkable trench_site built-in stations=6"), std::string::npos);
  bool downloaded = false;
  // The request proves that the model came from the back end. The template workplace is logged as
  // built-in instead.
  for (const auto& r : server.Requests()) downloaded = downloaded || r.path == "/media/workplace-sim.glb";
  EXPECT_TRUE(downloaded);

  // The depot's hazard sign stands ahead, right of the middle: yellow on the picture.
  engine::Texture2D depot(1, 1);
  std::string bytes = ReadAll(dir / "depot.png");
  ASSERT_TRUE(engine::LoadImage(depot, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  // Counts over the right half only, x 96 to 191 of 192. Strong red and green with little blue is
  // yellow, so white and grey surfaces are left out.
  int yellow = 0;
  for (int y = 0; y < depot.height(); ++y)
    for (int x = depot.width() / 2; x < depot.width(); ++x) {
      const engine::Color32 p = engine::Color32::From(depot.GetPixel(x, y));
      yellow += p.r > 200 && p.g > 150 && p.b < 80;
    }
  EXPECT_GT(yellow, 300);

  // Looks for the name alone and ignores whether the object is active, so after the dismissal the
  // objects have to be gone and not just hidden.
  const auto has = [](const nlohmann::json& dump, const std::string& name) {
    for (auto& object : dump["objects"])
      if (object["name"] == name) return true;
    return false;
  };
  const auto inDepot = nlohmann::json::parse(ReadAll(dir / "depot.json"));
  EXPECT_TRUE(has(inDepot, "TQ_ImportedWorkplace"));
  EXPECT_TRUE(has(inDepot, "TQ_Snd_Wind"));
  const auto inLobby = nlohmann::json::parse(ReadAll(dir / "lobby.json"));
  EXPECT_FALSE(has(inLobby, "TQ_WalkableWorkplace"));
  EXPECT_FALSE(has(inLobby, "TQ_SiteSound"));
  server.Stop();
}

TEST(PlayerRun, TwoInstancesMeetInOneSharedRoom) {
  auto dir = testing_support::FreshDir("room");
  Settings s = SimSettings(dir);
  s.players = 2;
  s.autoApprove = 1;
  // The order matters: the second instance joins by asking for the room of the first, so it waits
  // until that one's player has started. The last 3 s give both sides time to show each other.
  s.script = WriteScript(dir, "@1 wait-scene XRPlayground 30\n@2 wait-scene XRPlayground 30\nwait 2\n"
                              "@1 net create Room1\n@1 wait-log Local Player Started 20\n"
                              "@2 net join-room-of 1\n@2 wait-log Local Player Started 20\nwait 3\n"
                              "dump " + (dir / "d.json").string() + "\nquit\n")
                 .string();
  EXPECT_EQ(tarvel_player::Run(s), 0);
  for (const char* f : {"d-1.json", "d-2.json"}) {
    auto dump = nlohmann::json::parse(ReadAll(dir / f));
    // Counts components and not names. Each instance has to hold two, its own player and the
    // other's, so either side missing the other fails on its own file.
    int players = 0;
    for (auto& o : dump["objects"])
      for (auto& c : o["components"])
        if (c == "XRINetworkPlayer") ++players;
    EXPECT_EQ(players, 2) << f << " lists both players";
  }
}
