// `tarvel` against a back end that misbehaves. Each row runs the app as its own process until its
// log shows the app's failure text for the fault; the log stays small, and the process's peak
// memory stays near that of a run against a back end that behaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "devserver/lib/DevServer.h"
#include "tests/support/Files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Fault = devserver::DevServer::Fault;

constexpr const char* kStart = "/xr/api/v1/xr/auth/device";
constexpr const char* kPackage = "/api/v1/qep/vr/download/";

struct Row {
  const char* name;
  std::function<void(devserver::Options&)> options;
  std::vector<Fault> faults;
  std::string awaited;  // the log line the app ends the fault with
  double thenSeconds = 4;  // how long the run goes on after it
  bool keepsPolling = false;
};

// Signed in (the updater checks from the lobby) and a release newer than the app, so the updater
// fetches its package.
void NewerRelease(devserver::Options& o) {
  o.autoApprove = 2;
  o.vrRelease.version = "0.1.95";
  o.vrRelease.versionCode = 105;
}

// One row: its back end, its `tarvel` process and the folder both write to.
struct AppRun {
  const Row* row = nullptr;
  fs::path dir;
  std::unique_ptr<devserver::DevServer> server;
  pid_t pid = -1;
  int exitCode = -1;
  long peakKiB = 0;
  std::size_t polls = 0;  // sign-in polls the back end saw

  void Start(const Row& r, const std::string& tag) {
    row = &r;
    dir = testing_support::FreshDir("hostile-" + tag);
    devserver::Options options;
    options.autoApprove = 0;
    if (r.options) r.options(options);
    server = std::make_unique<devserver::DevServer>(options);
    server->Start();
    for (const Fault& fault : r.faults) server->AddFault(fault);
    // The awaited line, then a few more seconds in which a repeating fault comes back.
    std::ofstream(dir / "script.txt") << "wait-log " << r.awaited << " 90\nwait " << r.thenSeconds << "\nquit\n";
    const std::vector<std::string> argv = {TARVEL_EXECUTABLE,   "--headless",
                                           "--backend-host",    server->hostUrl(),
                                           "--data-dir",        (dir / "data").string(),
                                           "--log",             (dir / "log.txt").string(),
                                           "--script",          (dir / "script.txt").string()};
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The log file has it all; the test's own output stays readable.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&quiet);
  }

  // Waits for the process (killing it after `limit`) and takes its peak memory.
  void Finish(std::chrono::seconds limit) {
    if (pid <= 0) return;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peakKiB = usage.ru_maxrss;
    for (const auto& request : server->Requests())
      polls += request.method == "GET" && request.path.rfind(std::string(kStart) + "/", 0) == 0;
    server.reset();
  }
};

TEST(HostileBackEnd, EachFaultEndsInTheAppsTextWithABoundedLogAndBoundedMemory) {
  const std::string mebibyte(1 << 20, 'z');
  const Row calm{"calm", {}, {}, "[Tarvel Login] YOUR CODE"};
  const std::vector<Row> rows = {
      // 200 MiB, streamed: the app stops reading at its reply bound.
      {"huge reply",
       {},
       {{.method = "POST", .pathPrefix = kStart, .status = 200, .body = mebibyte, .repeat = 200}},
       "Login error: POST /api/v1/xr/auth/device failed: 200 Reply too large"},
      // A package download that never ends stops at the size its release gives.
      {"endless download",
       NewerRelease,
       {{.method = "GET", .pathPrefix = kPackage, .status = 200, .body = mebibyte, .repeat = -1}},
       "[Tarvel Update] download failed: 200 Reply too large"},
      // Every poll fails with 20 MiB: each failure is quoted as an excerpt, and the polls go on.
      {"500 with a huge body on every poll",
       {},
       {{.method = "GET", .pathPrefix = std::string(kStart) + "/", .status = 500, .body = mebibyte, .repeat = 20}},
       "Waiting… (GET /api/v1/xr/auth/device/… failed: 500 Reply too large zzz",
       15,
       true},
      // The sign-in's own time-outs (30 s in all) end a start that never answers.
      {"hang",
       {},
       {{.method = "POST", .pathPrefix = kStart, .hang = true}},
       "Login error: POST /api/v1/xr/auth/device failed: 0 Timeout was reached"},
      {"slow drip",
       {},
       {{.method = "POST", .pathPrefix = kStart, .status = 200, .body = " ", .repeat = -1, .dripSeconds = 0.5}},
       "Login error: POST /api/v1/xr/auth/device failed: 200 Timeout was reached"},
      {"non-archive package without checksum",
       [](devserver::Options& o) {
         NewerRelease(o);
         o.vrRelease.sendChecksum = false;
       },
       {{.method = "GET", .pathPrefix = kPackage, .status = 200, .body = "MZ" + std::string(1'500'000, 'x'), .times = 1}},
       "[Tarvel Update] package check failed: package is not an archive"},
  };

  // All rows at once: the slowest (the time-outs) bound the test, not their sum.
  AppRun baseline;
  baseline.Start(calm, "calm");
  std::vector<AppRun> runs(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) runs[i].Start(rows[i], std::to_string(i));
  baseline.Finish(std::chrono::seconds(120));
  for (AppRun& run : runs) run.Finish(std::chrono::seconds(120));

  ASSERT_EQ(baseline.exitCode, 0) << testing_support::ReadAll(baseline.dir / "log.txt").substr(0, 4000);
  // The address sanitizer keeps freed blocks in a quarantine of up to 256 MiB, so a build under
  // it holds replies it has let go of for a while; a reply held whole still shows over that.
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kHeadroomKiB = 320L << 10;
#else
  constexpr long kHeadroomKiB = 64L << 10;
#endif
  for (const AppRun& run : runs) {
    SCOPED_TRACE(run.row->name);
    const std::string log = testing_support::ReadAll(run.dir / "log.txt");
    EXPECT_EQ(run.exitCode, 0) << "the awaited line never came:\n" << log.substr(0, 4000);
    EXPECT_NE(log.find(run.row->awaited), std::string::npos);
    if (run.row->keepsPolling) {
      EXPECT_GE(run.polls, 3u) << "the sign-in goes on polling";
    }
    EXPECT_LT(log.size(), 256u << 10) << "the log holds excerpts, never the replies";
    // A reply held whole would add hundreds of MiB; what the app buffers stays well below that.
    std::cout << "[ row      ] " << run.row->name << ": log " << log.size() << " bytes, peak " << (run.peakKiB >> 10)
              << " MiB (calm run " << (baseline.peakKiB >> 10) << " MiB)\n";
    EXPECT_LT(run.peakKiB, baseline.peakKiB + kHeadroomKiB) << "peak " << (run.peakKiB >> 10) << " MiB, calm run "
                                                          << (baseline.peakKiB >> 10) << " MiB";
  }
}

}  // namespace
