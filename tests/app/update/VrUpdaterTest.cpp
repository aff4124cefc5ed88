/*
 * Drives the headset updater from the release query to the installer start and checks what it
 * logs, shows, stores and launches. Most tests call Start, make an updater on an inactive object
 * and Run one check to its end, then compare the back end's requests, the banner, the package file
 * and the device's started intents. Faults are added after Start, since they belong to the running
 * server. Tests that go through several cases call TearDown between them, so that request counts,
 * logs and files from one case do not reach the next. The hand-over tests skip the check and call
 * InstallApk directly.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/update/TarvelVrUpdater.h"
#include "platform/text/Utf8.h"
#include "tests/app/update/UpdateFixture.h"

using Tarvel::Update::TarvelVrUpdater;
using engine::LogLevel;
namespace fs = std::filesystem;

namespace {

// Relative to the player's data folder; Path makes it absolute.
constexpr const char* kApk = "updates/tarvel-vr-update.apk";

struct VrUpdaterTest : UpdateFixture {
  // On an inactive object, so only the test starts checks.
  TarvelVrUpdater* Updater() {
    auto* go = engine::GameObject::Create("TarvelVrUpdater");
    go->SetActive(false);
    return go->AddComponent<TarvelVrUpdater>();
  }
  std::string FailedBanner() const { return "Update download failed — use " + server->hostUrl().substr(7) + "/qep/tarvel/vr"; }
};

TEST(VrUpdaterParse, CodeFromVersion) {
  // The code is major * 10000 + minor * 100 + patch, so 0.1.94 gives 0 + 100 + 94 = 194. Missing
  // parts count as zero, and so does a part that is not wholly a number: 2.x.5 gives 20005 and
  // 1.2.3x gives 10200. Spaces around a part are ignored, a fourth part is dropped, and a number
  // too large for an int gives 0 instead of wrapping.
  struct Case {
    const char* version;
    int code;
  } cases[] = {{"", 0},          {"0.2.0", 200},       {"1.2", 10200},  {"0.1.94", 194},   {"2.x.5", 20005},
               {" 3 . 4 ", 30400}, {"1..2", 10002},    {"1.2.3.4", 10203}, {"7", 70000},    {"-1.0.0", -10000},
               {"1.2.3x", 10200}, {"99999999999.0", 0}};
  for (const Case& c : cases) EXPECT_EQ(TarvelVrUpdater::ParseCodeFromVersion(c.version), c.code) << c.version;
}

TEST(VrUpdaterParse, FirstNonEmpty) {
  EXPECT_EQ(TarvelVrUpdater::FirstNonEmpty({"", "b", "c"}), "b");
  // All empty gives nullopt, not an empty string, so a caller can tell that there was no choice.
  EXPECT_EQ(TarvelVrUpdater::FirstNonEmpty({"", "", ""}), std::nullopt);
}

TEST_F(VrUpdaterTest, UpToDateReleaseDownloadsNothing) {
  Start();  // the back end's release is this build's own, 0.1.94 / 104
  Run(Updater()->CheckAndUpdateAsync(false));
  EXPECT_TRUE(Logged(LogLevel::Info, "[Tarvel Update] local=0.1.94/104 remote=0.1.94/104"));
  EXPECT_TRUE(Logged(LogLevel::Info, "[Tarvel Update] Up to date (0.1.94 / 104)"));
  EXPECT_EQ(BannerText("TQ_UpdateBanner"), "<none>");
  EXPECT_TRUE(RequestsTo("/download/").empty());
  auto latest = RequestsTo("/api/v1/qep/vr/latest");
  // Exactly one query, and the assertion also guards the access to latest[0] below.
  ASSERT_EQ(latest.size(), 1u);
  // The release query goes out without this header.
  for (auto& [name, value] : latest[0].headers) EXPECT_NE(name, "X-Tarvel-Token");
}

TEST_F(VrUpdaterTest, NewerReleaseIsDownloadedAndHandedToTheInstaller) {
  Start(Newer());
  Run(Updater()->CheckAndUpdateAsync(false));

  // This is also the smallest size the updater accepts; a package of 999,999 bytes is refused in a
  // later test.
  EXPECT_EQ(fs::file_size(Path(kApk)), 1'000'000u);
  EXPECT_EQ(BannerText("TQ_UpdateBanner"),
            "Update downloaded. Confirm Install on the headset card. That confirm is the same step the phone apps use.");
  EXPECT_EQ(CountNamed("TQ_UpdateBanner"), 1u);

  ASSERT_EQ(device().started.size(), 1u);
  const engine::android::Intent& intent = device().started[0];
  EXPECT_EQ(intent.action, "android.intent.action.VIEW");
  EXPECT_EQ(intent.className, "com.android.packageinstaller.InstallStart");
  EXPECT_EQ(intent.componentPackage, "com.android.packageinstaller");
  EXPECT_EQ(intent.type, "application/vnd.android.package-archive");
  // The installer gets a content address from the app's file provider and not the path of the
  // file.
  EXPECT_EQ(intent.data, "content://com.tarvel.vr.fileprovider/updates/tarvel-vr-update.apk");
  // The 0x10000000 that the settings page start carries as well, plus the 1 that appears as the
  // flags of the grant below.
  EXPECT_EQ(intent.flags, 0x10000001);
  // Only the installer the device has takes the grant; the other two fail quietly.
  ASSERT_EQ(device().grants.size(), 1u);
  EXPECT_EQ(device().grants[0].package, "com.android.packageinstaller");
  EXPECT_EQ(device().grants[0].flags, 1);

  std::vector<std::string> expected = {
      "[Tarvel Update] local=0.1.94/104 remote=0.1.95/105",
      "[Tarvel Update] New release 0.1.95 (code 105) — downloading…",
      "[Tarvel Update] downloaded 1000000 bytes → " + Path(kApk),
      "[Tarvel Update] Started installer com.android.packageinstaller/com.android.packageinstaller.InstallStart",
      "[Tarvel Update] Installer launched — confirm Install on headset",
  };
  std::vector<std::string> lines;
  // The payload line repeats the server's whole reply, so it is left out and the remaining lines
  // are compared in order.
  for (auto& line : Lines("[Tarvel Update] "))
    if (line.rfind("[Tarvel Update] latest payload: ", 0) != 0) lines.push_back(line);
  EXPECT_EQ(lines, expected);
}

TEST_F(VrUpdaterTest, RemoteCodeAndPackageAddressChoices) {
  // A release code above zero decides alone: 9.9.9 with code 104 is no update, whatever its
  // version text says. With code 0 the version texts are compared, so 0.1.95 gives 195 against
  // this build's 194. Setting a parsed 194 against the installed code 104 would offer the same
  // release again. The log line still shows 104 as the local code in both ways. The last three
  // rows vary the key that carries the package address; without one the check ends before any
  // download.
  struct Case {
    const char* name;
    std::string version;
    int code;
    std::string addressKey;
    bool downloads;
    const char* line;
  } cases[] = {
      {"code 104", "9.9.9", 104, "download_url", false, "[Tarvel Update] Up to date (0.1.94 / 104)"},
      {"code from 0.2.0", "0.2.0", 0, "download_url", true, "[Tarvel Update] local=0.1.94/104 remote=0.2.0/200"},
      // Without a code both sides are read from their version texts: this very release is no update.
      {"code from 0.1.94", "0.1.94", 0, "download_url", false, "[Tarvel Update] Up to date (0.1.94 / 104)"},
      {"code from 0.1.95", "0.1.95", 0, "download_url", true, "[Tarvel Update] local=0.1.94/104 remote=0.1.95/195"},
      {"only apk_url", "0.1.95", 105, "apk_url", true, "[Tarvel Update] Installer launched"},
      {"only latest_url", "0.1.95", 105, "latest_url", true, "[Tarvel Update] Installer launched"},
      {"no address", "0.1.95", 105, "", false, "[Tarvel Update] No APK URL in latest payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devserver::Options o;
    o.vrRelease = {c.version, c.code};
    o.vrRelease.addressKey = c.addressKey;
    Start(o);
    Run(Updater()->CheckAndUpdateAsync(false));
    EXPECT_TRUE(Logged(c.line));
    EXPECT_EQ(RequestsTo("/download/").size(), c.downloads ? 1u : 0u);
    EXPECT_EQ(device().started.size(), c.downloads ? 1u : 0u);
    if (!c.downloads) {
      EXPECT_EQ(BannerText("TQ_UpdateBanner"), "<none>");
    }
    // The next case calls Start again and expects its request and start counts to begin at zero.
    TearDown();
  }
}

TEST_F(VrUpdaterTest, InstallsNotAllowedOpensOnlyTheSettingsPage) {
  Start(Newer());
  device().canRequestPackageInstalls = false;
  Run(Updater()->CheckAndUpdateAsync(false));
  // The settings page takes the place of the installer, so one start is all there may be.
  ASSERT_EQ(device().started.size(), 1u);
  EXPECT_EQ(device().started[0].action, "android.settings.MANAGE_UNKNOWN_APP_SOURCES");
  EXPECT_EQ(device().started[0].data, "package:com.tarvel.vr");
  EXPECT_EQ(device().started[0].flags, 0x10000000);
  EXPECT_TRUE(device().grants.empty());
  EXPECT_TRUE(Logged(LogLevel::Warning,
                     "[Tarvel Update] Opened unknown-app-sources settings — enable installs, then relaunch"));
  EXPECT_TRUE(fs::exists(Path(kApk)));  // the next check downloads it again
  // Only the beginning is compared: the download itself succeeded, and the banner says so even
  // though no installer was started.
  EXPECT_EQ(BannerText("TQ_UpdateBanner").rfind("Update downloaded.", 0), 0u);
}

TEST_F(VrUpdaterTest, HandOverFallsBackThroughTheInstallerWays) {
  Start();
  fs::create_directories(Path("updates"));
  // A few bytes are enough, because InstallApk does not repeat the size and archive tests that the
  // check makes before it.
  std::ofstream(Path(kApk)) << "package";

  // The hand-over tries three explicit installer classes, then a VIEW bound to the installer
  // package, then INSTALL_PACKAGE, and each way that fails leaves one warning. So the third class
  // comes after 2 warnings, the bound VIEW after 3 and the last resort after 4. A failing
  // permission query adds a warning of its own but does not stop the install: there the first
  // class works, which leaves 1.
  struct Case {
    const char* name;
    std::set<std::string> packages;
    std::set<std::string> activities;
    bool permissionQueryFails;
    std::string started;  // action and, for an explicit start, its class
    int warnings;
  } cases[] = {
      {"third explicit row", {"com.google.android.packageinstaller"},
       {"com.google.android.packageinstaller/com.android.packageinstaller.InstallStart"}, false,
       "android.intent.action.VIEW com.android.packageinstaller.InstallStart", 2},
      {"package-bound view", {"com.android.packageinstaller"}, {}, false, "android.intent.action.VIEW ", 3},
      {"install intent", {}, {}, false, "android.intent.action.INSTALL_PACKAGE ", 4},
      {"permission query fails", {"com.android.packageinstaller"},
       {"com.android.packageinstaller/com.android.packageinstaller.InstallStart"}, true,
       "android.intent.action.VIEW com.android.packageinstaller.InstallStart", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same player serves all the cases, so the device's record of starts and the log have to
    // be emptied by hand.
    device() = {};
    device().installedPackages = c.packages;
    device().activities = c.activities;
    device().permissionQueryFails = c.permissionQueryFails;
    player->log().Clear();
    TarvelVrUpdater::InstallApk(Path(kApk));
    ASSERT_EQ(device().started.size(), 1u);
    // An implicit start has no class name, which is why those expected texts end in a space.
    EXPECT_EQ(device().started[0].action + " " + device().started[0].className, c.started);
    int warnings = 0;
    for (auto& line : player->log().lines()) warnings += line.level == LogLevel::Warning;
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_TRUE(Logged(LogLevel::Info, "[Tarvel Update] Installer launched — confirm Install on headset"));
  }
  // The last resort carries its extras; the VIEW way failed on the missing package.
  EXPECT_EQ(device().started.size(), 1u);
  device() = {};
  device().installedPackages.clear();
  device().activities.clear();
  player->log().Clear();
  TarvelVrUpdater::InstallApk(Path(kApk));
  // One line for each explicit class that could not be started.
  EXPECT_EQ(Lines("[Tarvel Update] installer ").size(), 3u);
  EXPECT_TRUE(Logged(LogLevel::Warning, "[Tarvel Update] VIEW packageinstaller failed: "));
  ASSERT_EQ(device().started.size(), 1u);
  // Using at() makes a missing extra fail the test, where a plain lookup could pass it off as
  // false.
  EXPECT_EQ(device().started[0].boolExtras.at("android.intent.extra.NOT_UNKNOWN_SOURCE"), true);
  EXPECT_EQ(device().started[0].boolExtras.at("android.intent.extra.RETURN_RESULT"), false);
  EXPECT_EQ(device().started[0].flags, 0x10000001);
}

TEST_F(VrUpdaterTest, PackageOutsideTheUpdatesFolderIsNeverShared) {
  Start();
  // The file really exists, so the refusal comes from where it lies and not from a missing file.
  std::string outside = Path("prefs.json");
  std::ofstream(outside) << "{}";
  // The second path starts with the updates folder but leads out of it again, so comparing the
  // beginning of the raw text would let it through.
  for (const std::string& path : {outside, Path("updates/../prefs.json")}) {
    player->log().Clear();
    TarvelVrUpdater::InstallApk(path);
    EXPECT_TRUE(device().started.empty());
    EXPECT_TRUE(Logged(LogLevel::Error, "[Tarvel Update] install intent failed: java.lang.IllegalArgumentException"));
  }
}

TEST_F(VrUpdaterTest, FailedFetchesRetryWithBackOff) {
  devserver::Options o = Newer();
  Start(o);
  // The closing 1 limits the fault to one request; the next attempt reaches the real release.
  server->AddFault({"GET", "/api/v1/qep/vr/latest", 404, "{}", 0, false, 1});
  auto* updater = Updater();
  double started = player->realtimeSinceStartup();
  Run(updater->CheckAndUpdateAsync(false));
  // One warning, one 1.5 s wait, then the good reply.
  EXPECT_EQ(Lines("[Tarvel Update] attempt ").size(), 1u);
  EXPECT_TRUE(Logged(LogLevel::Warning, "[Tarvel Update] attempt 1/4: latest HTTP 404: "));
  EXPECT_GE(player->realtimeSinceStartup() - started, 1.5);
  EXPECT_EQ(device().started.size(), 1u);

  TearDown();
  // A new back end forgets the earlier requests, so the count of four below belongs to this half
  // alone.
  Start(o);
  // With no limit given, the fault answers every attempt.
  server->AddFault({"GET", "/api/v1/qep/vr/latest", 500, "{}"});
  // Read again, because the second Start made a new player with its own clock.
  started = player->realtimeSinceStartup();
  Run(Updater()->CheckAndUpdateAsync(false));
  EXPECT_EQ(RequestsTo("/latest").size(), 4u);
  EXPECT_EQ(Lines("[Tarvel Update] attempt ").size(), 4u);
  // The waits grow from one attempt to the next: four equal waits of 1.5 s would take only 6 s,
  // while this check needs 15.
  EXPECT_GE(player->realtimeSinceStartup() - started, 15.0);
  EXPECT_LT(player->realtimeSinceStartup() - started, 16.0);
  EXPECT_TRUE(Logged(LogLevel::Warning, "[Tarvel Update] latest API unavailable: latest HTTP 500: "));
  EXPECT_EQ(BannerText("TQ_UpdateBanner"), "<none>");
}

TEST_F(VrUpdaterTest, NoAttemptsAndUnsuccessfulReplies) {
  devserver::Options o = Newer();
  o.vrRelease.success = false;
  Start(o);
  auto* updater = Updater();
  // The field counts the attempts altogether and not those after the first, so zero sends no
  // request at all.
  updater->networkRetries = 0;
  Run(updater->CheckAndUpdateAsync(false));
  EXPECT_TRUE(RequestsTo("/latest").empty());
  // No attempt was made, so there is no error text after the colon.
  EXPECT_EQ(Lines("[Tarvel Update] ").back(), "[Tarvel Update] latest API unavailable: ");

  // Every reply unsuccessful: four back to back, then the last one's release is used.
  updater->networkRetries = 4;
  // The same updater can check again, as a check that ended without a release does not leave it
  // busy.
  Run(updater->CheckAndUpdateAsync(false));
  // The zero-attempt check sent nothing, so all four requests come from this one.
  EXPECT_EQ(RequestsTo("/latest").size(), 4u);
  EXPECT_TRUE(Logged("[Tarvel Update] Installer launched"));
}

// The reply is logged whole up to 2,000 characters (not bytes), then cut with "…".
TEST_F(VrUpdaterTest, ALongReleaseReplyIsLoggedCut) {
  Start();
  auto* updater = Updater();
  // Each fault below answers one request, so a single attempt keeps the logged reply to the one
  // under test.
  updater->networkRetries = 1;
  auto reply = [](std::size_t nameChars) {
    std::string name;
    // Two-byte characters make a cut by bytes differ from a cut by characters.
    for (std::size_t i = 0; i < nameChars; ++i) name += "\xC3\xA9";  // é, two bytes each
    return "{\"success\":true,\"release\":{\"version\":\"0.1.94\",\"version_code\":104,\"name\":\"" + name + "\"}}";
  };
  const std::string shortReply = reply(100), longReply = reply(2100);
  server->AddFault({"GET", "/api/v1/qep/vr/latest", 200, shortReply, 0, false, 1});
  Run(updater->CheckAndUpdateAsync(false));
  EXPECT_TRUE(Logged("[Tarvel Update] latest payload: " + shortReply));
  server->AddFault({"GET", "/api/v1/qep/vr/latest", 200, longReply, 0, false, 1});
  Run(updater->CheckAndUpdateAsync(false));
  std::string logged;
  // Both checks logged a payload line; the loop ends with the later one.
  for (const std::string& line : Lines("[Tarvel Update] latest payload: ")) logged = line;
  const std::string shown = logged.substr(std::string("[Tarvel Update] latest payload: ").size());
  ASSERT_TRUE(shown.ends_with("…"));
  // The mark itself takes three bytes in UTF-8, so its length is measured and not assumed to be
  // one.
  const std::string kept = shown.substr(0, shown.size() - std::string("…").size());
  // A cut after 2,000 bytes would leave far fewer characters than this and might split one in
  // half.
  EXPECT_EQ(engine::CodePointCount(kept), 2000u);
  EXPECT_EQ(longReply.compare(0, kept.size(), kept), 0);
  EXPECT_TRUE(Logged("[Tarvel Update] Up to date (0.1.94 / 104)")) << "the reply itself is read whole";
}

TEST_F(VrUpdaterTest, ReplyWithoutReleaseOrNotJson) {
  devserver::Options o;
  // An empty version makes the back end answer without a release.
  o.vrRelease.version = "";
  Start(o);
  auto* updater = Updater();
  updater->networkRetries = 1;
  Run(updater->CheckAndUpdateAsync(false));
  EXPECT_TRUE(Logged(LogLevel::Warning, "[Tarvel Update] latest API unavailable: "));
  // The status is 200, so only the parsing can fail, and that uses up an attempt just as an HTTP
  // error does.
  server->AddFault({"GET", "/api/v1/qep/vr/latest", 200, "<html>", 0, false, 1});
  Run(updater->CheckAndUpdateAsync(false));
  EXPECT_TRUE(Logged(LogLevel::Warning, "[Tarvel Update] attempt 1/1: JSON parse error"));
}

TEST_F(VrUpdaterTest, TimeOuts) {
  Start(Newer());
  // The time-outs a device uses; the test shortens them, as the clock only waits in real time.
  EXPECT_EQ(Tarvel::Update::UpdateTimeouts().checkSeconds, 20);
  EXPECT_EQ(Tarvel::Update::UpdateTimeouts().downloadSeconds, 600);
  Tarvel::Update::UpdateTimeouts().checkSeconds = 0.3;
  Tarvel::Update::UpdateTimeouts().downloadSeconds = 0.3;
  auto* updater = Updater();
  updater->networkRetries = 1;

  // The request is left hanging with no reply, so it ends with status 0 and the time-out's text in
  // place of an HTTP error.
  server->AddFault({"GET", "/api/v1/qep/vr/latest", 0, "", 0, true, 1});
  Run(updater->CheckAndUpdateAsync(false));
  EXPECT_TRUE(Logged(LogLevel::Warning, "[Tarvel Update] latest API unavailable: latest HTTP 0: Timeout was reached"));

  // Only the download hangs now; the fault on the release query was used up by the check before.
  server->AddFault({"GET", "/api/v1/qep/vr/download/", 0, "", 0, true, 1});
  Run(updater->CheckAndUpdateAsync(false));
  EXPECT_TRUE(Logged(LogLevel::Error, "[Tarvel Update] download failed: 0 Timeout was reached"));
  EXPECT_EQ(BannerText("TQ_UpdateBanner"), FailedBanner());
  EXPECT_TRUE(device().started.empty());
}

TEST_F(VrUpdaterTest, BadDownloadsAreNeverHandedOver) {
  // The release function changes the options before the back end starts. The before function runs
  // after Start, because adding faults needs the server and making paths needs the player. Sizes
  // are picked so that each row fails at its own test: 1,000,000 bytes pass the minimum but not a
  // stated size of 1,000,001, and "MZ" plus a million bytes is large enough to reach the archive
  // test.
  struct Case {
    const char* name;
    std::function<void(devserver::Options&)> release;
    std::function<void(VrUpdaterTest&)> before;
    const char* error;
  } cases[] = {
      {"404", {}, [](VrUpdaterTest& t) { t.server->AddFault({"GET", "/api/v1/qep/vr/download/", 404, "{}"}); },
       "[Tarvel Update] download failed: 404 "},
      {"truncated", [](devserver::Options& o) { o.vrRelease.truncateAt = 400'000; }, {},
       "[Tarvel Update] download failed: 200 "},
      {"999,999 bytes", [](devserver::Options& o) { o.vrRelease.packageBytes = 999'999; }, {},
       "[Tarvel Update] download too small (999999 bytes)"},
      {"checksum differs", [](devserver::Options& o) { o.vrRelease.sha256Override = std::string(64, '0'); }, {},
       "[Tarvel Update] package check failed: checksum mismatch"},
      {"size differs", [](devserver::Options& o) { o.vrRelease.packageBytes = 1'000'001; },
       [](VrUpdaterTest& t) { t.server->AddFault({"GET", "/api/v1/qep/vr/download/", 200, std::string(1'000'000, 'x'), 0, false, 1}); },
       "[Tarvel Update] package check failed: size 1000000 bytes, release says 1000001"},
      {"not an archive, no checksum", [](devserver::Options& o) { o.vrRelease.sendChecksum = false; },
       [](VrUpdaterTest& t) { t.server->AddFault({"GET", "/api/v1/qep/vr/download/", 200, "MZ" + std::string(1'000'000, 'x'), 0, false, 1}); },
       "[Tarvel Update] package check failed: package is not an archive"},
      // An endless reply stops at the size the release gives.
      {"endless", {},
       [](VrUpdaterTest& t) {
         // The 65,536-byte body repeats without end. Fifteen rounds make 983,040 bytes, so the
         // release's 1,000,000 is passed during the sixteenth.
         t.server->AddFault({.method = "GET", .pathPrefix = "/api/v1/qep/vr/download/", .status = 200,
                             .body = std::string(65536, 'x'), .times = 1, .repeat = -1});
       },
       "[Tarvel Update] download failed: 200 Reply too large"},
      {"plain http from another host", {},
       [](VrUpdaterTest& t) {
         // The release reply itself is replaced, so the address is refused before any download
         // starts.
         t.server->AddFault({"GET", "/api/v1/qep/vr/latest", 200,
                             R"({"success":true,"release":{"version":"0.1.95","version_code":105,)"
                             R"("download_url":"http://downloads.example.invalid/tarvel-vr.apk"}})", 0, false, -1});
       },
       "[Tarvel Update] download refused: not an https address"},
      {"redirect to plain http", {},
       [](VrUpdaterTest& t) {
         // The release's own address is accepted here, and the refusal comes at the redirect.
         // Names under .invalid never resolve, so the test would reach no real host even if the
         // redirect were followed.
         t.server->AddFault({.method = "GET", .pathPrefix = "/api/v1/qep/vr/download/", .status = 302, .body = "",
                             .headers = {{"Location", "http://downloads.example.invalid/tarvel-vr.apk"}}});
       },
       "[Tarvel Update] download failed: 302 Redirect to an insecure address refused"},
      // The file cannot be written, as on a full disk.
      {"unwritable", {}, [](VrUpdaterTest& t) { fs::create_directories(t.Path(std::string(kApk) + ".part")); },
       "[Tarvel Update] download failed: 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devserver::Options o = Newer();
    // Calling an empty std::function throws, so rows without a step are skipped.
    if (c.release) c.release(o);
    Start(o);
    if (c.before) c.before(*this);
    Run(Updater()->CheckAndUpdateAsync(false));
    EXPECT_TRUE(Logged(LogLevel::Error, c.error));
    EXPECT_TRUE(device().started.empty());
    EXPECT_EQ(BannerText("TQ_UpdateBanner"), FailedBanner());
    EXPECT_FALSE(fs::exists(Path(kApk))) << "a failed or too small download leaves no file";
    // In the unwritable case the .part entry is the folder that the test made itself, so it may
    // remain.
    EXPECT_FALSE(fs::exists(Path(std::string(kApk) + ".part")) && std::string(c.name) != "unwritable");
    TearDown();
  }
}

TEST_F(VrUpdaterTest, UpdatesFolderThatCannotBeMadeEndsTheCheck) {
  Start(Newer());
  // A plain file under that name keeps the folder from being created.
  std::ofstream(Path("updates")) << "a file where the folder goes";
  Run(Updater()->CheckAndUpdateAsync(false));
  EXPECT_EQ(Lines("[Tarvel Update] ").back().rfind("[Tarvel Update] filesystem error", 0), 0u) << Lines("[Tarvel Update] ").back();
  EXPECT_TRUE(device().started.empty());
  // The progress text was set before the folder was needed, and this way of ending does not
  // replace it.
  EXPECT_EQ(BannerText("TQ_UpdateBanner"), "Updating Tarvel VR to 0.1.95…");
}

TEST_F(VrUpdaterTest, CheckWhileOneRunsDoesNothing) {
  Start(Newer());
  auto* updater = Updater();
  // The check runs up to its first wait inside this call, so the updater is busy before any frame
  // has passed.
  auto first = updater->CheckAndUpdateAsync(false);
  EXPECT_TRUE(updater->busy());
  auto second = updater->CheckAndUpdateAsync(false);
  // The second call comes back already finished and sends nothing; the counts below show that one
  // check did all the work.
  EXPECT_TRUE(second.IsCompleted());
  Run(std::move(first));
  EXPECT_FALSE(updater->busy());
  EXPECT_EQ(RequestsTo("/latest").size(), 1u);
  EXPECT_EQ(RequestsTo("/download/").size(), 1u);
}

TEST_F(VrUpdaterTest, CheckOutlivesItsUpdater) {
  Start(Newer());
  auto* updater = Updater();
  auto check = updater->CheckAndUpdateAsync(false);
  // The check is still under way here, so the rest of it must not depend on the component or its
  // object.
  player->Destroy(&updater->gameObject());
  Run(std::move(check));
  EXPECT_TRUE(Logged("[Tarvel Update] Installer launched — confirm Install on headset"));
}

TEST_F(VrUpdaterTest, AutomaticChecks) {
  // The first check comes 6 s after the start, or 8 s with the start check off, and the next one a
  // whole interval later: 6 + 21,600 s by default. An interval below one hour is raised to one, so
  // 0.25 gives 6 + 3,600 s.
  struct Case {
    const char* name;
    bool checkOnStart;
    float hours;
    double first, next;  // seconds after the start
  } cases[] = {
      {"defaults", true, 6, 6, 6 + 6 * 3600},
      {"no start check", false, 6, 8, 8 + 6 * 3600},
      {"quarter hour counts as one", true, 0.25f, 6, 6 + 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = testing_support::TestOptions("auto");
    // Larger steps keep the six simulated hours short: 21,600 s take 216,000 steps.
    o.simStep = 0.1;
    Start({}, o);
    // Active, unlike the object from Updater(), because here the component's own timer has to
    // start the checks.
    auto* updater = engine::GameObject::Create("TarvelVrUpdater")->AddComponent<TarvelVrUpdater>();
    // Both fields are set before the first frame runs, so the timer starts out with the values of
    // the case.
    updater->checkOnStart = c.checkOnStart;
    updater->checkIntervalHours = c.hours;
    player->RunFrames(1);
    double start = player->realtimeSinceStartup();
    // Seconds count from the start and not from the previous call. The predicate is never true, so
    // the player runs for exactly the time that remains.
    auto checksBy = [&](double seconds) {
      player->RunUntil([] { return false; }, start + seconds - player->realtimeSinceStartup());
      return RequestsTo("/latest").size();
    };
    EXPECT_EQ(checksBy(c.first - 0.2), 0u);
    EXPECT_EQ(checksBy(c.first + 0.2), 1u);
    EXPECT_EQ(checksBy(c.next - 60), 1u);
    EXPECT_EQ(checksBy(c.next + 60), 2u);
    TearDown();
  }
}

}  // namespace
