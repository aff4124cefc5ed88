#pragma once
#include <functional>
#include <string>

namespace devserver {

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
  // Progress lines ("user code ABC123 approved"); called on a server thread. Never given a device
  // code or a token.
  std::function<void(const std::string&)> log;
};

}  // namespace devserver
