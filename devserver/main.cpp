// tarvel-devserver: the dev back end on loopback, for demos and manual runs.
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "devserver/lib/ApprovalPage.h"
#include "devserver/lib/DevServer.h"
#include "devserver/lib/MediaRoomServer.h"
#include "devserver/lib/MultiplayerService.h"

namespace {

constexpr const char* kUsage =
    "usage: tarvel-devserver [--port N] [--auto-approve N] [--relay-port N] [--voice-port N] [--media-port N] [--journal FILE] [--help]\n"
    "  --port N          listen on 127.0.0.1:N (default: any free port)\n"
    "  --auto-approve N  approve a device code at its N-th poll (default 2; 0 = only by command)\n"
    "  --relay-port N    the multiplayer relay's UDP port on 127.0.0.1 (default: any free port)\n"
    "  --voice-port N    the voice server's UDP port on 127.0.0.1 (default: any free port)\n"
    "  --media-port N    the media-room server's UDP port on 127.0.0.1 (default: any free port)\n"
    "  --journal FILE    append every request's method and path to FILE, one a line\n"
    "Commands on stdin: approve CODE, expire CODE. A person approves a code on the page at\n"
    "the listening address + /xr/device.\n";

// Accepts a whole decimal number from 0 to 65535, and leaves `out` alone otherwise. Empty text and
// "80x" are refused; a value too big for long is clamped by strtol and then fails the range check.
bool ReadNumber(const char* text, int& out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  out = static_cast<int>(value);
  return true;
}

// Reads "approve CODE" / "expire CODE" lines until `stop` is set or stdin ends.
void ServeCommands(devserver::DevServer& server, const std::atomic<bool>& stop) {
  // Holds the bytes after the last newline, since one read may end in the middle of a command. A
  // last line without a newline is never run.
  std::string pending;
  while (!stop) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The 200 ms limit lets the loop notice `stop` while nobody types; a timeout or an interrupted
    // poll just goes round again.
    if (poll(&input, 1, 200) <= 0) continue;
    char buffer[256];
    ssize_t length = read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input or a read error ends only the command loop; the server runs on until a signal
    // comes.
    if (length <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(length));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::istringstream line(pending.substr(0, end));
      std::string command, code;
      // A blank line leaves both words empty and gets no answer; anything after the second word is
      // ignored.
      line >> command >> code;
      if (command == "approve") {
        std::cout << (server.Approve(code) ? "approved " : "no live code ") << code << std::endl;
      } else if (command == "expire") {
        std::cout << (server.Expire(code) ? "expired " : "no pending code ") << code << std::endl;
      } else if (!command.empty()) {
        std::cout << "commands: approve CODE, expire CODE" << std::endl;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  devserver::Options options;
  std::string journalPath;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--journal" && i + 1 < argc) {
      journalPath = argv[++i];
      continue;
    }
    // Maps an option to the field it fills. An unknown option gives null, and so does --journal
    // without a file name, which falls through to here.
    int* target = arg == "--port"           ? &options.port
                  : arg == "--auto-approve" ? &options.autoApprove
                  : arg == "--relay-port"   ? &options.relayPort
                  : arg == "--voice-port"   ? &options.voicePort
                  : arg == "--media-port"   ? &options.mediaRoomPort
                                            : nullptr;
    // The order matters: argv is advanced and read only once the option is known and a value
    // follows it.
    if (!target || i + 1 >= argc || !ReadNumber(argv[++i], *target)) {
      std::cerr << kUsage;
      return 2;
    }
  }
  options.log = [](const std::string& line) { std::cout << line << std::endl; };
  // Declared before the server, and so destroyed after it, because the journal callback holds
  // references to both the mutex and the stream.
  std::mutex journalMutex;
  std::ofstream journal;
  if (!journalPath.empty()) {
    journal.open(journalPath, std::ios::app);
    if (!journal) {
      std::cerr << "tarvel-devserver: cannot write " << journalPath << std::endl;
      return 2;
    }
    options.journal = [&](const std::string& method, const std::string& path) {
      // Keeps each entry whole when requests on different threads are logged at once.
      std::lock_guard lock(journalMutex);
      journal << method << ' ' << path << std::endl;
    };
  }

  // The server's threads inherit this mask, so the signals reach only the sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  devserver::DevServer server(options);
  try {
    // Runs before the command thread exists, so a failed start can return without anything to
    // join. Status 1 means the start failed, 2 a bad command line or journal.
    server.Start();
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }
  server.PrepareMedia();
  // Printed after the start, when ports left to the system have been chosen.
  std::cout << "tarvel-devserver listening on " << server.hostUrl() << " (relay udp " << server.multiplayer().relayPort()
            << ", voice udp " << server.multiplayer().voicePort()
            << ", media rooms udp " << server.mediaRooms().port() << ")" << std::endl;
  std::cout << "approve device codes at " << server.hostUrl() << devserver::ApprovalPage::Path << std::endl;

  std::atomic<bool> stop = false;
  // Borrows `server` and `stop`, so it must be joined before either goes out of scope.
  std::thread commands([&] { ServeCommands(server, stop); });
  int received = 0;
  // Holds the main thread until SIGINT or SIGTERM arrives; both were blocked above, as sigwait
  // requires.
  sigwait(&signals, &received);
  stop = true;
  // Joined before the server stops, so no command reaches a stopped server. An idle command thread
  // takes up to about 200 ms to see the flag.
  commands.join();
  server.Stop();
  std::cout << "tarvel-devserver stopped" << std::endl;
  return 0;
}
