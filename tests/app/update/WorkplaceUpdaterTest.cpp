/*
 * Checks the workplace updater, which finds, downloads and hands over its own package with far
 * fewer log lines than the headset one. A test starts the back end with a Release, runs one check
 * on an inactive updater and compares the tagged lines, the banner, the file and the started
 * intents. Boot is used where the updater's own timer or its place in the scenes matters. Exact
 * line counts are part of what is tested, so a new log message under this tag breaks several
 * tests.
 */
#include <filesystem>

#include "app/update/TarvelWorkplaceUpdater.h"
#include "tests/app/update/UpdateFixture.h"

using Tarvel::Update::TarvelWorkplaceUpdater;
using engine::LogLevel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kApk = "updates/tarvel-workplace-update.apk";
constexpr const char* kTag = "[Tarvel Workplace Update] ";

struct WorkplaceUpdaterTest : UpdateFixture {
  // Takes the version code first and the build number second; zero means that the release has
  // none.
  static devserver::Options Release(int code, int build = 0, std::size_t bytes = 1'000'000) {
    devserver::Options o;
    o.workplaceRelease = {"1.5.0", code, build};
    o.workplaceRelease.packageBytes = bytes;
    return o;
  }
  TarvelWorkplaceUpdater* Updater() {
    auto* go = engine::GameObject::Create("TarvelWorkplaceUpdater");
    go->SetActive(false);  // only the test starts checks
    return go->AddComponent<TarvelWorkplaceUpdater>();
  }
};

TEST_F(WorkplaceUpdaterTest, BootMakesOneKeptUpdater) {
  Start();
  TarvelWorkplaceUpdater::Boot();
  TarvelWorkplaceUpdater::Boot();
  // Passing true counts inactive objects as well, so a hidden second updater would be noticed.
  EXPECT_EQ(player->FindObjectsOfType<TarvelWorkplaceUpdater>(true).size(), 1u);
  auto* updater = player->FindObjectOfType<TarvelWorkplaceUpdater>();
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->gameObject().name(), "TarvelWorkplaceUpdater");
  // The kept scene is where Boot puts the updater, apart from the scenes that the app loads and
  // leaves.
  EXPECT_EQ(updater->gameObject().scene(), player->keptScene());

  // A scene that already holds one, even inactive, gets no second.
  TearDown();
  Start();
  Updater();
  TarvelWorkplaceUpdater::Boot();
  EXPECT_EQ(player->FindObjectsOfType<TarvelWorkplaceUpdater>(true).size(), 1u);
}

TEST_F(WorkplaceUpdaterTest, NewerReleaseIsDownloadedAndHandedOver) {
  // With no version code the build number takes its place, so 300 is compared with 104. A reply
  // marked unsuccessful is still used when it carries a release, unlike the headset updater, which
  // first asks again.
  struct Case {
    const char* name;
    int code, build;
    bool success;
    const char* line;
  } cases[] = {
      {"version code", 105, 0, true, "[Tarvel Workplace Update] local=104 remote=105"},
      {"build number", 0, 300, true, "[Tarvel Workplace Update] local=104 remote=300"},
      {"unsuccessful reply", 106, 0, false, "[Tarvel Workplace Update] local=104 remote=106"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devserver::Options o = Release(c.code, c.build);
    o.workplaceRelease.success = c.success;
    Start(o);
    Run(Updater()->CheckAndUpdateAsync());
    EXPECT_TRUE(Logged(LogLevel::Info, c.line));
    EXPECT_EQ(fs::file_size(Path(kApk)), 1'000'000u);
    EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), "Update downloaded. Confirm Install. Then open Tarvel Workplace again.");
    ASSERT_EQ(device().started.size(), 1u);
    const engine::android::Intent& intent = device().started[0];
    EXPECT_EQ(intent.action, "android.intent.action.VIEW");
    // No class and no package: this updater makes one open VIEW start and does not go through a
    // list of installers.
    EXPECT_EQ(intent.className, "");
    EXPECT_EQ(intent.package, "");
    EXPECT_EQ(intent.data, "content://com.tarvel.vr.fileprovider/updates/tarvel-workplace-update.apk");
    EXPECT_EQ(intent.flags, 0x10000001);
    ASSERT_EQ(device().grants.size(), 1u);
    // Quiet: the local/remote line and nothing else on success.
    EXPECT_EQ(Lines(kTag).size(), 1u);
    EXPECT_TRUE(RequestsTo("/api/v1/qep/workplace/latest").size() == 1u);
    TearDown();
  }
}

TEST_F(WorkplaceUpdaterTest, SilentStops) {
  // The lines are the complete tagged log of the check. An unreadable version gives a local code
  // of 0, and the check stops there, although 105 is greater than 0: without a known local version
  // nothing is installed.
  struct Case {
    const char* name;
    devserver::Options release;
    bool versionReadable;
    std::vector<std::string> lines;
  } cases[] = {
      {"same code", Release(104), true, {"[Tarvel Workplace Update] local=104 remote=104"}},
      {"no release", Release(0), true, {}},
      {"version unreadable", Release(105), false,
       {"[Tarvel Workplace Update] version read: java.lang.NoSuchFieldError: versionCode",
        "[Tarvel Workplace Update] local=0 remote=105"}},
      {"no address", [] {
         auto o = Release(105);
         o.workplaceRelease.addressKey = "";
         return o;
       }(), true, {"[Tarvel Workplace Update] local=104 remote=105"}},
  };
  // Release fills in a version text each time, so the row that stands for no release has to blank
  // it here.
  cases[1].release.workplaceRelease.version = "";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.release);
    device().versionCodeReadable = c.versionReadable;
    Run(Updater()->CheckAndUpdateAsync());
    EXPECT_EQ(Lines(kTag), c.lines);
    EXPECT_TRUE(RequestsTo("/download/").empty());
    EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), "<none>");
    TearDown();
  }
}

TEST_F(WorkplaceUpdaterTest, FailedDownloads) {
  const std::string failed = "Workplace update did not download. Open Tarvel and try Join a workplace again.";
  // One byte below the smallest size accepted.
  Start(Release(105, 0, 999'999));
  auto* updater = Updater();
  Run(updater->CheckAndUpdateAsync());
  EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), failed);
  // A download that is too small shows on the banner but logs no error, unlike the HTTP and
  // package failures below.
  for (auto& line : player->log().lines()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
  EXPECT_FALSE(fs::exists(Path(kApk))) << "a too small download is deleted at once";

  // The same updater checks again, so the failure before must have left it ready for another run.
  server->AddFault({"GET", "/api/v1/qep/workplace/download/", 404, "{}", 0, false, 1});
  Run(updater->CheckAndUpdateAsync());
  EXPECT_TRUE(Logged(LogLevel::Error, "[Tarvel Workplace Update] download failed: 404 "));
  EXPECT_TRUE(device().started.empty());
  // The second failure reuses the banner of the first.
  EXPECT_EQ(CountNamed("TQ_WorkplaceUpdateBanner"), 1u);

  TearDown();
  auto o = Release(105);
  // A well-formed checksum that does not belong to the package, so the download completes and only
  // the comparison fails.
  o.workplaceRelease.sha256Override = std::string(64, 'f');
  Start(o);
  Run(Updater()->CheckAndUpdateAsync());
  EXPECT_TRUE(Logged(LogLevel::Error, "[Tarvel Workplace Update] package check failed: checksum mismatch"));
  EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), failed);
  EXPECT_TRUE(device().started.empty());
  EXPECT_FALSE(fs::exists(Path(kApk)));

  // A release without size or checksum whose file is no package archive.
  TearDown();
  o = Release(105);
  o.workplaceRelease.sendChecksum = false;
  Start(o);
  // At 1,200,002 bytes the body passes the minimum size, and with no checksum to compare, only the
  // archive test can refuse it.
  server->AddFault({"GET", "/api/v1/qep/workplace/download/", 200, "MZ" + std::string(1'200'000, '\x90'), 0, false, 1});
  Run(Updater()->CheckAndUpdateAsync());
  EXPECT_TRUE(Logged(LogLevel::Error, "[Tarvel Workplace Update] package check failed: package is not an archive"));
  EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), failed);
  EXPECT_TRUE(device().started.empty());
  EXPECT_FALSE(fs::exists(Path(kApk)));
}

TEST_F(WorkplaceUpdaterTest, FailedFetchWarnsOnceAndWaitsForTheRegularTime) {
  auto o = testing_support::TestOptions("wp");
  o.simStep = 0.1;
  Start(Release(105), o);
  // No limit is given, so the later check fails too.
  server->AddFault({"GET", "/api/v1/qep/workplace/latest", 404, "{}"});
  TarvelWorkplaceUpdater::Boot();
  player->RunFrames(1);
  double start = player->realtimeSinceStartup();
  auto checksBy = [&](double seconds) {
    // Runs only for what is left up to the given second after the start, so the calls must come in
    // rising order.
    player->RunUntil([] { return false; }, start + seconds - player->realtimeSinceStartup());
    return RequestsTo("/latest").size();
  };
  EXPECT_EQ(checksBy(7.8), 0u);
  // The first check comes 8 s after the start.
  EXPECT_EQ(checksBy(8.2), 1u);
  EXPECT_EQ(Lines(kTag), std::vector<std::string>{"[Tarvel Workplace Update] latest HTTP 404: HTTP/1.1 404 Not Found"});
  // No retry follows the failure: the next request waits the full six hours, 21,600 s, after the
  // first.
  EXPECT_EQ(checksBy(8 + 21600 - 60), 1u);
  EXPECT_EQ(checksBy(8 + 21600 + 60), 2u);
  EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), "<none>");
}

TEST_F(WorkplaceUpdaterTest, InstallsNotAllowedOpensTheSettingsPageSilently) {
  Start(Release(105));
  // Differs from the usual name to show that the settings address is built from the installed
  // package and not from a fixed text.
  device().packageName = "com.tarvel.vr.beta";
  // Below the release's 105, so the check goes on to the install step.
  device().versionCode = 104;
  device().canRequestPackageInstalls = false;
  Run(Updater()->CheckAndUpdateAsync());
  ASSERT_EQ(device().started.size(), 1u);
  EXPECT_EQ(device().started[0].action, "android.settings.MANAGE_UNKNOWN_APP_SOURCES");
  EXPECT_EQ(device().started[0].data, "package:com.tarvel.vr.beta");
  EXPECT_EQ(Lines(kTag).size(), 1u);

  // A failing permission query warns and installs.
  device() = {};
  device().permissionQueryFails = true;
  // Hands over the file that the check above downloaded; the device was reset but the data folder
  // was not.
  TarvelWorkplaceUpdater::InstallApk(Path(kApk));
  EXPECT_TRUE(Logged(LogLevel::Warning, "[Tarvel Workplace Update] install permission: java.lang.SecurityException"));
  ASSERT_EQ(device().started.size(), 1u);
  EXPECT_EQ(device().started[0].action, "android.intent.action.VIEW");
}

}  // namespace
