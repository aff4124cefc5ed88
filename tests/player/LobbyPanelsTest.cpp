// The lobby's options menu, look panel and tutorial board, used by pointer clicks in a running `tarvel`.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "player/lib/PlayerApp.h"
#include "tests/support/Files.h"
#include "tests/support/TestPlayer.h"

namespace {

// Plays one script, starting in the lobby scene, to its end inside the constructor. The tests then
// read the log and the dumps from its folder, which goes away with the object.
struct MenuRun {
  std::filesystem::path dir = testing_support::FreshDir("options-menu");
  int code = -1;
  std::string log;

  // "dump NAME" in the script writes NAME into the run's folder.
  explicit MenuRun(std::string script) {
    // With a folder /tmp/x, "dump open.json" becomes "dump /tmp/x/open.json"; joining an empty
    // name to the folder adds the closing slash. Each search starts behind the word found last, or
    // it would find the same one for ever.
    for (std::size_t at = script.find("dump "); at != std::string::npos; at = script.find("dump ", at + 5))
      script.insert(at + 5, (dir / "").string());
    std::ofstream(dir / "script.txt") << script;
    tarvel_player::Settings s;
    std::string error;
    EXPECT_TRUE(tarvel_player::ParseArgs({"--headless", "--clock", "sim", "--first-scene", "XRPlayground", "--data-dir",
                                          (dir / "data").string(), "--log", (dir / "log.txt").string(), "--script",
                                          (dir / "script.txt").string()},
                                         s, &error))
        << error;
    code = tarvel_player::Run(s);
    log = testing_support::ReadAll(dir / "log.txt");
  }
  ~MenuRun() { std::filesystem::remove_all(dir); }

  // Gives the first object with this path, or a null value if there is none. Asking that null for
  // "text" gives null again, which equals no string, so a missing object fails a comparison
  // instead of passing it. The file is parsed anew at each call.
  nlohmann::json Object(const std::string& dumpName, const std::string& path) const {
    auto dump = nlohmann::json::parse(testing_support::ReadAll(dir / dumpName));
    for (auto& o : dump["objects"])
      if (o["path"] == path) return o;
    return {};
  }
  // An object that is not in the dump counts as inactive, so a true result shows both that it
  // exists and that it is active.
  bool Active(const std::string& dumpName, const std::string& path) const {
    auto o = Object(dumpName, path);
    return o.is_object() && o["active"].get<bool>();
  }
};

TEST(OptionsMenu, TheWristChipOpensItTabsSwitchPagesButtonsActAndTheMenuButtonOnlyCloses) {
  const std::string comfort = "OptionsPanel/Pages/ComfortPage";
  // Each state gets a dump of its own, because the checks run only after the app has ended. The
  // short waits let a click take effect before its dump. The menu verb comes twice, once with the
  // panel open and once with it hidden.
  MenuRun run("wait-scene XRPlayground 30\nwait 0.5\ndump closed.json\n"
              "click OptionsChip/OptionsButton\nwait 0.1\ndump open.json\n"
              "click OptionsPanel/Tabs/ComfortTab\nclick OptionsPanel/Tabs/ComfortTab\n"
              "click " + comfort + "/SnapTurn/SnapMoreButton\nclick " + comfort + "/SnapTurn/SnapMoreButton\n"
              "wait 0.1\ndump comfort.json\n"
              "menu\nwait 0.1\ndump shut.json\nmenu\nwait 0.1\ndump still.json\n"
              "click OptionsChip/OptionsButton\nwait 0.1\ndump again.json\nquit\n");
  ASSERT_EQ(run.code, 0) << run.log;

  EXPECT_FALSE(run.Active("closed.json", "OptionsPanel")) << "the menu starts hidden";
  ASSERT_TRUE(run.Active("open.json", "OptionsPanel"));
  EXPECT_TRUE(run.Active("open.json", "OptionsPanel/Pages/RoomPage"));
  EXPECT_TRUE(run.Active("open.json", "OptionsPanel/Pages/RoomPage/OfflineWarning")) << "not in a shared room";
  EXPECT_FALSE(run.Active("open.json", "OptionsPanel/Pages/RoomPage/OnlineRoom"));
  // The conversion to a string throws if the object or its text is missing, which ends the test
  // here.
  std::string clock = run.Object("open.json", "OptionsPanel/ClockBox/Clock")["text"];
  // The hour of the run is not known, so only the form is checked: 9:05 with AM passes, while
  // 09:05 and 13:05 do not. The tags have to fit as well, since regex_match compares the whole
  // string.
  EXPECT_TRUE(std::regex_match(clock, std::regex(R"(([1-9]|1[0-2]):[0-5]\d<size=4><voffset=1em>(AM|PM)</size></voffset>)")))
      << clock;
  EXPECT_EQ(run.Object("open.json", "OptionsPanel/ClockBox/Clock")["drawnText"].get<std::string>().find('<'),
            std::string::npos)
      << "the clock's tags are read, not drawn";

  // The open tab pressed twice stays open; two steps up from the comfort default of 45.
  EXPECT_TRUE(run.Active("comfort.json", comfort));
  EXPECT_FALSE(run.Active("comfort.json", "OptionsPanel/Pages/RoomPage"));
  // 45, then 60, then 75: each press adds 15. C2 B0 is the degree sign in UTF-8.
  EXPECT_EQ(run.Object("comfort.json", comfort + "/SnapTurn/Angle")["text"], "75\xC2\xB0");

  EXPECT_FALSE(run.Active("shut.json", "OptionsPanel")) << "the menu button closes an open menu";
  EXPECT_FALSE(run.Active("still.json", "OptionsPanel")) << "and does nothing while it is hidden";
  ASSERT_TRUE(run.Active("again.json", "OptionsPanel"));
  EXPECT_TRUE(run.Active("again.json", "OptionsPanel/Pages/RoomPage")) << "every show returns to the first page";
}

}  // namespace

namespace {

TEST(OptionsMenu, TheLookPageRenamesThePlayerAndTheOfflinePanelFollowsAndTurnsItsPage) {
  const std::string look = "OptionsPanel/Pages/AppearancePage";
  // The six presses of Backspace empty the field before Ada is typed. Letters left over from a
  // longer starting name would stay beside Ada and fail the exact comparisons below.
  MenuRun run("wait-scene XRPlayground 30\nwait 0.5\ndump before.json\n"
              "click OptionsChip/OptionsButton\nclick OptionsPanel/Tabs/LookTab\nclick " + look + "/PlayerNameInput\n"
              "key Backspace\nwait 0.05\nkey Backspace\nwait 0.05\nkey Backspace\nwait 0.05\nkey Backspace\nwait 0.05\n"
              "key Backspace\nwait 0.05\nkey Backspace\nwait 0.05\ntype Ada\nwait 0.05\nkey Return\nwait 0.05\nclick " + look + "/RandomColorButton\nwait 0.1\ndump named.json\n"
              "click OfflineMenu/CustomizationPanel/DoneButton\nwait 0.1\ndump done.json\nquit\n");
  ASSERT_EQ(run.code, 0) << run.log;
  const std::string name = "OfflineMenu/CustomizationPanel/NameRow/PlayerName";
  // The dump lists hidden objects too, so the text can be read while the page is still closed.
  EXPECT_EQ(run.Object("before.json", look + "/PlayerNameInput/Text")["text"], "") << "the page is filled when shown";
  EXPECT_EQ(run.Object("named.json", look + "/PlayerNameInput/Text")["text"], "Ada");
  // This label belongs to another panel than the field that was typed into, so the same text here
  // shows that the new name has travelled.
  EXPECT_EQ(run.Object("named.json", name)["text"], "Ada");
  EXPECT_EQ(run.Object("named.json", "OfflineMenu/CustomizationPanel/ColorBadge/Initial")["text"], "A");
  EXPECT_TRUE(run.Active("done.json", "OfflineMenu/ConnectionPanel"));
  EXPECT_FALSE(run.Active("done.json", "OfflineMenu/CustomizationPanel"));
}

}  // namespace

namespace {

TEST(TutorialBoard, TheInfoButtonPlaysTheFirstClipPauseHoldsItAndTheChooserSwitchesClips) {
  const std::string video = "TutorialBoard/VideoPanel";
  // The press on the bar is split into trigger down and trigger up so that it lasts 0.1 s. The
  // chooser has to be clicked first: its list holds the row that the next click names.
  MenuRun run("wait-scene XRPlayground 30\nwait 0.5\ndump near.json\n"
              "click TutorialBoard/InfoButton/Button\nwait 1.5\ndump playing.json\n"
              "click " + video + "/PlayPauseButton\nwait 0.3\ndump paused.json\nwait 0.5\ndump still.json\n"
              "point " + video + "/ScrubBar\nwait 0.05\ntrigger down\nwait 0.1\ntrigger up\nwait 0.3\ndump scrubbed.json\n"
              "click " + video + "/ClipChooser\nclick Item 2: Join by code\nwait 1\ndump switched.json\nquit\n");
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_TRUE(run.Active("near.json", "TutorialBoard/InfoButton")) << "the spawn is near the board";
  EXPECT_FALSE(run.Active("near.json", video));

  ASSERT_TRUE(run.Active("playing.json", video));
  EXPECT_EQ(run.Object("playing.json", video + "/Header")["text"], "Point and select");
  // The label counts whole seconds. 1.5 s after the click it reads 0:01, or still 0:00 if less
  // than one second of the clip has played.
  std::string playing = run.Object("playing.json", video + "/Time")["text"];
  EXPECT_TRUE(playing == "0:01 / 0:06" || playing == "0:00 / 0:06") << playing;
  std::string paused = run.Object("paused.json", video + "/Time")["text"];
  EXPECT_EQ(run.Object("still.json", video + "/Time")["text"], paused) << "pause holds the place";
  // A press in the middle of the bar moves to half of the six seconds and plays on from there.
  EXPECT_EQ(run.Object("scrubbed.json", video + "/Time")["text"], "0:03 / 0:06");
  EXPECT_EQ(run.Object("switched.json", video + "/Header")["text"], "Join by code");
  EXPECT_TRUE(run.log.find("cannot play") == std::string::npos) << run.log;
}

}  // namespace
