#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "devserver/lib/HttpLimits.h"

namespace devserver {

// One application's latest release, as the release routes answer it.
struct ReleaseOptions {
  std::string version;          // "" = the reply carries no release
  int versionCode = 0;
  int buildNumber = 0;
  bool success = true;
  // Which address key carries the package link: "download_url", "apk_url", "latest_url"; "" = none.
  std::string addressKey = "download_url";
  std::size_t packageBytes = 1'000'000;
  bool sendChecksum = true;     // "sha256" and "size_bytes" of the package
  std::string sha256Override;   // a wrong checksum, for tests
  std::size_t truncateAt = 0;   // > 0: the download promises the whole package and closes after this many bytes
};

struct Options {
  int port = 0;                       // 0 = any free port
  int autoApprove = 2;                // approve a device code at its N-th poll; 0 = never by itself
  double codeLifetimeSeconds = 900;   // a device code expires this long after it was handed out
  int expireAfterPolls = 0;           // expire a device code at its N-th poll; 0 = off
  int interval = 3;                   // the poll interval the server asks for, in seconds
  // Who an approved device code signs in.
  std::string clientId = "dev-learner-1";
  std::string learnerName = "Dev Learner";
  std::string role = "worker";
  // Each approved code signs in a learner of its own: the n-th is "dev-learner-n", "Dev Learner n"
  // (for several app instances against one back end).
  bool learnerPerCode = false;
  // Sync tokens that count as handed out from the start, with the client id each signs in (for
  // tests that skip the device sign-in). Every other token must come from an approved poll.
  std::map<std::string, std::string> issuedTokens;
  // Progress lines ("user code ABC123 approved"); called on a server thread. Never given a device
  // code or a token.
  std::function<void(const std::string&)> log;
  // Every request, as it arrives: method and path (never the query, which may hold a token).
  std::function<void(const std::string& method, const std::string& path)> journal;
  // The multiplayer services: relay and voice ports (0 = any free port), how long an allocation
  // waits for its connection, and how long a silent client is kept before it counts as dropped.
  int relayPort = 0;
  int voicePort = 0;
  int mediaRoomPort = 0;  // the media-room server's UDP port (voice and headset video of casts)
  double allocationSeconds = 30;
  unsigned peerTimeoutMinMs = 3000;
  unsigned peerTimeoutMaxMs = 10000;
  // Where the scenario media set is made when it is first asked for (a set made there before is
  // used as it is); empty: a folder of the server's own, removed with the server.
  std::filesystem::path mediaDir;
  // More files under /media/, by name (tests and benchmarks serve files of their own).
  std::map<std::string, std::string> extraMedia;
  // The HTTP server's limits (tests shorten the deadlines).
  HttpLimits http;
  // The latest releases of the VR app and of the workplace app.
  ReleaseOptions vrRelease{"0.1.94", 104};
  ReleaseOptions workplaceRelease{"1.4.0", 104};
};

}  // namespace devserver
